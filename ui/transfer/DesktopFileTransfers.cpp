/*
 * Owns the file transfer service and builds the transfers window and the main window's part around
 * it, in that order, because each later piece holds references to the earlier ones. The members
 * are declared in the same order, so they are destroyed in reverse: the main window's part goes
 * first and the service goes last.
 */
#include "ui/transfer/DesktopFileTransfers.h"

#include "chat/Cp936Text.h"
#include "chat/ShownName.h"
#include "conversation/ChatSession.h"
#include "ui/transfer/MainWindowTransfers.h"

using namespace Qt::StringLiterals;

namespace lanchat::transfer {

DesktopFileTransfers::DesktopFileTransfers(ChatSession& session, Greetings& greetings,
                                           TfrmMain& main, const Skin& skin, quint16 port,
                                           QString downloadFolder, TransfersWindow::Choices choices)
    : transfers_(session.LocalUser(), session.Endpoint(), greetings, session.SessionClock(), port) {
    // The name is looked up when asked for, through the captured table. Entry 0 and unknown
    // addresses give an empty name.
    const auto nameOf = [&peers = session.Peers()](const QByteArray& address) {
        const int index = peers.IndexOf(address);
        return index >= 1 ? DecodeCp936(ShownName(peers.RecordAt(index).Nickname)) : QString();
    };
    window_ = std::make_unique<TransfersWindow>(skin, transfers_, session.SessionClock(), nameOf,
                                                std::move(downloadFolder), std::move(choices));
    glue_ = std::make_unique<MainWindowTransfers>(session, main, transfers_, *window_);
    session.Room().AddExtension(transfers_);
}

DesktopFileTransfers::~DesktopFileTransfers() = default;

QString DesktopFileTransfers::Start() {
    QString error;
    // An empty result means the service started.
    return transfers_.Start(&error) ? QString() : u"文件传输不可用：%1"_s.arg(error);
}

void DesktopFileTransfers::Shutdown() {
    transfers_.Shutdown();
}

}  // namespace lanchat::transfer
