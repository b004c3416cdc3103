#include "ui/history/DesktopHistory.h"

#include "common/XdgFolders.h"
#include "conversation/ChatSession.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "ui/history/HistoryReader.h"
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
    QObject::connect(reader_.get(), &HistoryReader::removed, &main_,
                     [this](const QString& failure) {
                         if (!failure.isEmpty()) {
                             main_.ShowStatusText(OffNote(failure));
                         }
                     });
}

DesktopHistory::~DesktopHistory() = default;

QString DesktopHistory::OffNote(const QString& reason) {
    return u"聊天记录未保存：%1"_s.arg(reason);
}

QString DesktopHistory::Start() {
    if (!settings_.keep) {
        return {};
    }
    HistoryFailure failure;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(path_, &failure);
    if (store == nullptr) {
        return OffNote(failure.reason);
    }
    recorder_ = std::make_unique<HistoryRecorder>(std::move(store), session_.SessionClock());
    // So that lanchat-peer history can name the user's own lines as the panes do.
    recorder_->SetLocalAddress(session_.Room().LocalAddress());
    // Said on the recorder's thread; the status panel hears it on the window's.
    QObject::connect(
        recorder_.get(), &HistoryRecorder::Failed, recorder_.get(),
        [this](const HistoryFailure& failed) {
            QMetaObject::invokeMethod(
                &main_, [this, note = OffNote(failed.reason)] { main_.ShowStatusText(note); });
        },
        Qt::DirectConnection);
    session_.Room().AddLineLog(*recorder_);
    if (settings_.keepDays > 0) {
        reader_->DropOlderThan(settings_.keepDays, session_.SessionClock().Now());
    }
    return {};
}

void DesktopHistory::Shutdown() {
    if (recorder_ != nullptr) {
        recorder_->Unhook();
        recorder_->Flush();
    }
}

TfrmHistory& DesktopHistory::Window() {
    if (window_ == nullptr) {
        window_ = std::make_unique<TfrmHistory>(skin_, pictures_, *reader_, &main_);
    }
    return *window_;
}

}  // namespace lanchat
