/*
 * Tests the chat history as it is wired into the main window. Each test builds a session on a fake
 * endpoint, a main window on a fake tray, fake hot keys and fake notifications, and a
 * DesktopHistory on a store file in a temporary folder. Lines are fed through the fake endpoint as
 * if they came from 10.0.0.2. Start and Stop must come in pairs, and several tests run more than
 * one pair on the same file. Kept opens the store on its own after Stop to read what was written.
 * The fake clock is moved between starts to test the keep-days setting.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "history/HistoryStore.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopHosts.h"
#include "support/FakeEndpoint.h"
#include "support/PrintQString.h"
#include "support/SharedPictures.h"
#include "support/TestSkins.h"
#include "support/WaitUntil.h"
#include "ui/history/DesktopHistory.h"
#include "ui/history/HistoryResultModel.h"
#include "ui/history/HistoryWindow.h"
#include "ui/main/ChatArea.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessagePane.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::Pictures;
using testing::WaitUntil;

// The main window on fake hosts with the history wired in, on a store in a temporary folder.
class HistoryDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        path_ = folder_.filePath(u"lanchat/history.sqlite3"_s);
        localUser_.Address = "10.0.0.1";
        localUser_.Nickname = "me";
    }

    // Builds the parts in the order they depend on each other. The endpoint is kept as a raw
    // pointer before the session takes ownership of it, the window is made from the session, and
    // the history is made from both. Start's return value is kept in note_, which is empty when
    // the store opened and holds the message shown to the user when it could not.
    void Start(DesktopHistory::Settings settings) {
        auto endpoint = std::make_unique<testing::FakeEndpoint>();
        endpoint_ = endpoint.get();
        session_ = std::make_unique<ChatSession>(localUser_, clock_, std::move(endpoint));
        main_ = std::make_unique<TfrmMain>(
            TfrmMain::Parts{testing::SkinOff(),
                            *session_,
                            Pictures(),
                            random_,
                            {u"lanchat"_s},
                            std::make_unique<testing::FakeTray>(),
                            std::make_unique<testing::FakeHotKeys>(),
                            std::make_unique<testing::FakeNotifications>()});
        history_ = std::make_unique<DesktopHistory>(*session_, *main_, testing::SkinOff(),
                                                    Pictures(), settings, path_);
        note_ = history_->Start();
        main_->FormCreate();
    }

    // Tears down in the reverse of Start. FormDestroy comes first, then Shutdown, which the first
    // test needs in order to find every line said before it in the store. The resets then go
    // history, window, session, because each of these was built from the one after it.
    void Stop() {
        main_->FormDestroy();
        history_->Shutdown();
        history_.reset();
        main_.reset();
        session_.reset();
    }

    // Uses a throwaway sender with a fixed seed and the nickname Ann. It sends a public line to
    // the broadcast address with face 3, the text in CP936, delivered as if from 10.0.0.2.
    void Say(const QString& text) {
        QRandomGenerator random(1);
        TChatUser sender(MachineNames{}, random, clock_);
        sender.Nickname = "Ann";
        endpoint_->Deliver(sender.BuildPacket("255.255.255.255", mkPublic, 3, EncodeCp936(text)),
                           "10.0.0.2");
    }

    // The texts the store holds from 10.0.0.2, oldest first.
    QStringList Kept() {
        HistoryFailure failure;
        const std::unique_ptr<HistoryStore> store = HistoryStore::Open(path_, &failure);
        EXPECT_TRUE(store) << failure.reason.toStdString();
        HistoryQuery query;
        query.participant = u"10.0.0.2"_s;
        query.order = HistoryQuery::Order::OldestFirst;
        std::vector<HistoryLine> found;
        EXPECT_FALSE(store->Search(query, &found));
        QStringList texts;
        for (const HistoryLine& line : found) {
            EXPECT_EQ(line.localAddress, "10.0.0.1") << "kept with the local user's address";
            texts.append(line.unicodeText);
        }
        return texts;
    }

    QTemporaryDir folder_;
    QString path_;
    testing::FakeClock clock_;
    QRandomGenerator random_{3};
    TChatUser localUser_{MachineNames{u"DESK"_s, u"me"_s}, random_, clock_};
    std::unique_ptr<ChatSession> session_;
    testing::FakeEndpoint* endpoint_ = nullptr;  // the session's
    std::unique_ptr<TfrmMain> main_;
    std::unique_ptr<DesktopHistory> history_;
    QString note_;
};

// An empty note and Keeping() show that the store opened. Both lines are said just before Stop, so
// finding them afterwards shows that shutdown writes out whatever was still pending.
TEST_F(HistoryDesktopTest, KeepsWhatTheRoomShowsAndWritesItAllOnShutdown) {
    Start({});
    EXPECT_EQ(note_, QString());
    EXPECT_TRUE(history_->Keeping());
    Say(u"会议室在三楼"_s);
    Say(u"就在关闭之前"_s);
    Stop();
    EXPECT_EQ(Kept(), QStringList({u"会议室在三楼"_s, u"就在关闭之前"_s}));
}

TEST_F(HistoryDesktopTest, TurnedOffKeepsNothingButSearchingStillWorks) {
    Start({});
    Say(u"kept before"_s);
    Stop();
    // The second run keeps nothing. "not kept" never reaches the file, yet searching through the
    // window still finds the line kept by the first run.
    Start({.keep = false});
    EXPECT_FALSE(history_->Keeping());
    Say(u"not kept"_s);
    // This is the signal the main window emits to ask for the history. The search runs in the
    // background, so the test waits until the result model stops searching before it reads the
    // rows.
    emit main_->historyRequested();
    TfrmHistory& window = history_->Window();
    EXPECT_TRUE(window.isVisible());
    window.txtParticipant->setText(u"10.0.0.2"_s);
    window.btnSearchClick();
    ASSERT_TRUE(WaitUntil([&] { return !window.Results()->Searching(); }));
    ASSERT_EQ(window.Results()->rowCount(), 1);
    EXPECT_EQ(window.Results()->index(0).data().toString(), u"kept before"_s);
    Stop();
    EXPECT_EQ(Kept(), QStringList({u"kept before"_s}));
}

TEST_F(HistoryDesktopTest, KeepDaysDropsOlderLinesAtStart) {
    Start({});
    Say(u"ten days ago"_s);
    Stop();
    // "ten days ago" was said at the first clock time and "today" ten days later. The third start
    // is one more minute later with keepDays 5, so the first line is ten days and a minute old and
    // is dropped, while "today" is a minute old and stays. The drop may finish after Start
    // returns, so Kept is polled.
    clock_.Set(clock_.Now().addDays(10));
    Start({});
    Say(u"today"_s);
    Stop();
    clock_.Set(clock_.Now().addSecs(60));
    Start({.keep = true, .keepDays = 5});
    ASSERT_TRUE(WaitUntil([&] { return Kept() == QStringList({u"today"_s}); }));
    Stop();
}

TEST_F(HistoryDesktopTest, AStoreThatCannotBeUsedIsSaidAndTheChatGoesOn) {
    // A file where the store's folder should be.
    QFile blocker(folder_.filePath(u"lanchat"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Start itself does not fail. The history turns Keeping off, and the note names the store path
    // it could not use.
    Start({});
    EXPECT_FALSE(history_->Keeping());
    EXPECT_TRUE(note_.startsWith(u"聊天记录未保存："_s)) << note_.toStdString();
    EXPECT_TRUE(note_.contains(path_)) << note_.toStdString();
    Say(u"still shown"_s);
    EXPECT_EQ(main_->ChatPanes()->AllMessages()->LineCount(), 3);  // welcome, joined, the line
    Stop();
}

}  // namespace
}  // namespace lanchat
