/*
 * Wires the history into the desktop program. The reader and its window exist from the start,
 * while the recorder that keeps the room's lines is made only by Start, and only when the settings
 * ask for keeping and the store opens. Failures of the store, and lines counted instead of kept,
 * reach the user as status texts built by OffNote and ShortfallNote.
 */
#include "ui/history/DesktopHistory.h"

#include "common/XdgFolders.h"
#include "conversation/ChatSession.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "ui/history/HistoryWindow.h"
#include "ui/main/MainWindow.h"

using namespace Qt::StringLiterals;

namespace lanchat {

DesktopHistory::DesktopHistory(ChatSession& session, TfrmMain& main, const Skin& skin,
                               const PictureTables& pictures, Settings settings, QString path)
    : session_(session),
      main_(main),
      skin_(skin),
      pictures_(pictures),
      settings_(settings),
      path_(path.isEmpty() ? XdgFolders().HistoryFile() : std::move(path)),
      reader_(std::make_unique<HistoryReader>(path_)) {
    QObject::connect(&main_, &TfrmMain::historyRequested, reader_.get(),
                     [this] { Window().Open(); });
    QObject::connect(reader_.get(), &HistoryReader::deleted, &main_,
                     [this](const QString& failure) {
                         // An empty failure means the deletion went through, so nothing is shown.
                         if (!failure.isEmpty()) {
                             main_.ShowStatusText(OffNote(failure));
                         }
                     });
}

DesktopHistory::~DesktopHistory() = default;

QString DesktopHistory::OffNote(const QString& reason) {
    return u"聊天记录未保存：%1"_s.arg(reason);
}

QString DesktopHistory::ShortfallNote(HistoryRecorder::Shortfall why) {
    switch (why) {
        case HistoryRecorder::Shortfall::WriterBehind:
            return u"聊天记录：磁盘写入跟不上，部分消息只计数、未保存"_s;
        case HistoryRecorder::Shortfall::SentTooFast:
            return u"聊天记录：有人发言过快，超出的消息只计数、未保存"_s;
    }
    // Any value outside the two cases gives an empty text.
    return {};
}

QString DesktopHistory::Start() {
    // Keeping switched off is not a failure, so no status line is returned and no recorder is
    // made, leaving Keeping() false.
    if (!settings_.keep) {
        return {};
    }
    HistoryFailure failure;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(path_, &failure);
    if (store == nullptr) {
        return OffNote(failure.reason);
    }
    recorder_ = std::make_unique<HistoryRecorder>(std::move(store), session_.SessionClock(),
                                                  KeepLimits{.storeBytes = settings_.maxBytes});
    // So that lanchat-peer history can name the user's own lines as the panes do.
    recorder_->SetLocalAddress(session_.Room().LocalAddress());
    QObject::connect(
        recorder_.get(), &HistoryRecorder::Failed, &main_,
        [this](const HistoryFailure& failed) { main_.ShowStatusText(OffNote(failed.reason)); });
    QObject::connect(
        recorder_.get(), &HistoryRecorder::LinesNotKept, &main_,
        [this](HistoryRecorder::Shortfall why) { main_.ShowStatusText(ShortfallNote(why)); });
    session_.Room().AddLineLog(*recorder_);
    // A keepDays of 0 keeps lines for ever, so nothing is deleted; the cut-off is measured from
    // the session's clock, the same one the recorder was given.
    if (settings_.keepDays > 0) {
        reader_->DeleteOlderThan(settings_.keepDays, session_.SessionClock().Now());
    }
    return {};
}

void DesktopHistory::Shutdown() {
    // Without a recorder, as when keeping was off or the store failed to open, there is nothing to
    // close.
    if (recorder_ != nullptr) {
        recorder_->Unhook();
        recorder_->Close();
    }
}

TfrmHistory& DesktopHistory::Window() {
    if (window_ == nullptr) {
        // Parented to the main window and built on the same reader the constructor made.
        window_ = std::make_unique<TfrmHistory>(skin_, pictures_, *reader_, &main_);
    }
    return *window_;
}

}  // namespace lanchat
