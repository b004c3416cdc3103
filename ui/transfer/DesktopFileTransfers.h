#pragma once

// File transfer in the desktop program: the extension the room hands its kinds to, the
// transfers window, and the main window's part, made and wired in one place.

#include <QString>
#include <memory>

#include "common/XdgFolders.h"
#include "framework/Skin.h"
#include "transfer/FileTransfers.h"
#include "ui/transfer/TransfersWindow.h"

namespace lanchat {
class ChatSession;
class TfrmMain;
}  // namespace lanchat

namespace lanchat::transfer {

class MainWindowTransfers;

class DesktopFileTransfers {
  public:
    // Before the main window's FormCreate, so that the room knows the extension from the
    // first participant on. Files are served on the port, accepted ones go into the folder,
    // and the choices stand in for the dialogs where a test needs them to.
    DesktopFileTransfers(ChatSession& session, Greetings& greetings, TfrmMain& main,
                         const Skin& skin, quint16 port = ChatEndpoint::kDefaultPort,
                         QString downloadFolder = XdgFolders::DownloadFolder(),
                         TransfersWindow::Choices choices = {});
    ~DesktopFileTransfers();

    // The programs that name a key are reached through the channel alone, which must outlive
    // this; before Start.
    void UseSealedChannel(SealedChannel& channel) { transfers_.SetSealedChannel(channel); }

    // Serves this side's offers on the local user's address; a line for the status panel
    // when it cannot.
    QString Start();
    // Cancels what is live and tells the other sides, as the program quits.
    void Shutdown();

    TransfersWindow& Window() { return *window_; }
    MainWindowTransfers& MainWindowPart() { return *glue_; }

  private:
    FileTransfers transfers_;
    std::unique_ptr<TransfersWindow> window_;
    std::unique_ptr<MainWindowTransfers> glue_;
};

}  // namespace lanchat::transfer
