#pragma once

// The history in the desktop program: the store the room keeps its lines in, the window that
// searches it, and the main window's ways to open it, made and wired in one place. When the
// store cannot be used the chat goes on without keeping, and the status panel says why once.

#include <QString>
#include <memory>

#include "framework/Skin.h"
#include "history/HistoryRecorder.h"

namespace lanchat {

class ChatSession;
class HistoryReader;
class PictureTables;
class TfrmHistory;
class TfrmMain;

class DesktopHistory {
  public:
    // What the settings ask: whether to keep lines, for how many days (0: for ever), and in
    // how large a file.
    struct Settings {
        bool keep = true;
        int keepDays = 0;
        qint64 maxBytes = KeepLimits().storeBytes;
    };

    // The file is the user's history file unless given.
    DesktopHistory(ChatSession& session, TfrmMain& main, const Skin& skin,
                   const PictureTables& pictures, Settings settings, QString path = {});
    ~DesktopHistory();

    // Opens the store and hands the room its recorder; older lines go on the reader's
    // thread. A line for the status panel when the store cannot be used.
    QString Start();
    // Writes what is pending, within two seconds, and stops keeping, as the program quits.
    void Shutdown();

    // Made when first asked for.
    TfrmHistory& Window();
    bool Keeping() const { return recorder_ != nullptr; }

    // What the status panel says of a store that cannot be used.
    static QString OffNote(const QString& reason);
    // What it says, once for each reason, when lines are counted instead of kept.
    static QString ShortfallNote(HistoryRecorder::Shortfall why);

  private:
    ChatSession& session_;
    TfrmMain& main_;
    const Skin& skin_;
    const PictureTables& pictures_;
    const Settings settings_;
    const QString path_;
    std::unique_ptr<HistoryReader> reader_;
    std::unique_ptr<HistoryRecorder> recorder_;
    std::unique_ptr<TfrmHistory> window_;
};

}  // namespace lanchat
