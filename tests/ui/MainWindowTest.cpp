/*
 * Tests the main window on a fake endpoint, a fake tray, fake hot keys and fake notifications,
 * with a fake clock and a seeded random generator. Create rebuilds the whole set from command-line
 * arguments, optionally with a bind error that the endpoint reports on activation. Errors either
 * collect in errors_ through the window's error reporter or, after ShowWithErrorBoxes, appear as
 * real message boxes. Receive delivers a packet built by a throwaway sender, which drives the
 * session, the room and the panes as network traffic would. The application title set in the
 * constructor is the title the error boxes are expected to carry.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "framework/ApplicationTitle.h"
#include "framework/Hints.h"
#include "framework/KWAuthorFrame.h"
#include "resources/PictureTables.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopHosts.h"
#include "support/FakeEndpoint.h"
#include "support/PrintQString.h"
#include "support/SharedPictures.h"
#include "ui/main/ChatArea.h"
#include "ui/main/LineLabels.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageLineModel.h"
#include "ui/main/MessagePane.h"
#include "ui/main/SendBar.h"
#include "ui/main/TrayFlasher.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::Pictures;

// The local user's address: the endpoint binds to it, and lines aimed at the local user target it.
const QByteArray kMe = "10.0.0.1";

// An error box on screen: its title and its text.
using ErrorBox = std::pair<QString, QString>;

// Every visible QMessageBox among the top-level widgets.
std::vector<QMessageBox*> VisibleMessageBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// Sorted so that comparisons do not depend on the order in which Qt lists top-level widgets.
std::vector<ErrorBox> ErrorBoxesOnScreen() {
    std::vector<ErrorBox> boxes;
    for (const QMessageBox* box : VisibleMessageBoxes()) {
        boxes.emplace_back(box->windowTitle(), box->text());
    }
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

// Without running the event loop, which would let the fixture's clicker in.
void ClickOk(QMessageBox* box) {
    box->button(QMessageBox::Ok)->click();
}

// The main window on fake network and desktop hosts.
class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() { SetApplicationTitle(u"局域网聊天室"_s); }
    ~MainWindowTest() override { SetApplicationTitle({}); }

    void Create(const QStringList& arguments, std::optional<QString> bindError = std::nullopt) {
        // The window of an earlier call goes before the session and the user it was made from.
        window_.reset();
        session_.reset();
        // The skin depends on the arguments, so -NoSkin gives the plain look.
        skin_ = Skin::Load(arguments);
        localUser_ = std::make_unique<TChatUser>(MachineNames{u"DESK"_s, u"me"_s}, random_, clock_);
        localUser_->Address = kMe;
        localUser_->Nickname = Cp936FromUtf8(u8"小明");
        localUser_->IconIndex = 7;
        auto endpoint = std::make_unique<testing::FakeEndpoint>();
        endpoint_ = endpoint.get();
        // The error the fake endpoint reports when the session activates it. With nullopt the bind
        // succeeds.
        endpoint_->activateError = bindError;
        auto tray = std::make_unique<testing::FakeTray>();
        auto hotKeys = std::make_unique<testing::FakeHotKeys>();
        auto notifications = std::make_unique<testing::FakeNotifications>();
        // The raw pointers are taken before ownership moves into the window, so tests can drive
        // and inspect the fakes afterwards.
        tray_ = tray.get();
        hotKeys_ = hotKeys.get();
        notifications_ = notifications.get();
        session_ = std::make_unique<ChatSession>(*localUser_, clock_, std::move(endpoint));
        window_ = std::make_unique<TfrmMain>(
            TfrmMain::Parts{skin_, *session_, Pictures(), random_, arguments, std::move(tray),
                            std::move(hotKeys), std::move(notifications)});
        // With errorBoxes_ set, no reporter is installed and the window shows its own message
        // boxes. The flag must therefore be set before Create.
        if (!errorBoxes_) {
            window_->SetErrorReporter(
                [this](const QString& message) { errors_.push_back(message); });
        }
        window_->FormCreate();
    }

    // The window on screen with real error boxes. A box that held up its caller is clicked
    // away after a while, so that a test fails rather than hangs.
    void ShowWithErrorBoxes() {
        errorBoxes_ = true;
        Create({u"lanchat"_s});
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QObject::connect(&boxClicker_, &QTimer::timeout, [] {
            for (QMessageBox* box : VisibleMessageBoxes()) {
                ClickOk(box);
            }
        });
        // The clicker clicks OK on every box every two seconds. This is what keeps a modal box
        // from blocking a test forever.
        boxClicker_.start(2000);
    }

    // The sender's machine id is built from the nickname. Icon 3 and face 12 are the defaults
    // unless a test passes others.
    void Receive(const QByteArray& from, const QByteArray& nickname, quint8 kind,
                 const QByteArray& target, const QByteArray& text, qint32 icon = 3,
                 qint32 face = 12) {
        QRandomGenerator random(1);
        TChatUser sender(MachineNames{}, random, clock_);
        sender.Nickname = nickname;
        sender.MachineId = nickname + "-PC\\" + nickname.toLower();
        sender.IconIndex = icon;
        endpoint_->Deliver(sender.BuildPacket(target, kind, face, text), from);
    }

    void FillWithAFewParticipantsAndLines() {
        Receive(kMe, localUser_->Nickname, mkPresence, {}, {}, 7);
        Receive("10.0.0.2", Cp936FromUtf8(u8"李雷"), mkPresence, {}, {}, 14);
        Receive("10.0.0.3", "Ann & Co", mkPresence, {}, {}, 200);
        Receive("10.0.0.2", Cp936FromUtf8(u8"李雷"), mkPublic, "255.255.255.255",
                Cp936FromUtf8(u8"大家好！今天下午三点在三楼会议室开会，别忘了带上周的报告。"));
        Receive("10.0.0.3", "Ann & Co", mkPublic, kMe, "/wave <b>not bold</b> A&B");
        Receive("10.0.0.2", Cp936FromUtf8(u8"李雷"), mkPrivate, kMe, Cp936FromUtf8(u8"/nod"));
        session_->Peers().RecordAt(session_->Peers().IndexOf("10.0.0.3")).Blocked = true;
    }

    testing::FakeNotifications* notifications_ = nullptr;
    testing::FakeClock clock_;
    QRandomGenerator random_{11};
    Skin skin_;
    std::unique_ptr<TChatUser> localUser_;
    std::unique_ptr<ChatSession> session_;
    testing::FakeEndpoint* endpoint_ = nullptr;  // the session's
    testing::FakeTray* tray_ = nullptr;
    testing::FakeHotKeys* hotKeys_ = nullptr;
    std::unique_ptr<TfrmMain> window_;
    std::vector<QString> errors_;
    bool errorBoxes_ = false;  // the real message boxes rather than errors_
    QTimer boxClicker_;
};

// Right after Create only the first peer row is present, the all-messages pane holds one line, and
// nothing has been sent. The face drawn at random lies between 1 and 96, and the emote tables hold
// 130 and 129 rows.
TEST_F(MainWindowTest, AfterStartOnlyEveryoneAndTheWelcomeLineAndNothingSent) {
    Create({u"lanchat"_s});
    EXPECT_EQ(session_->Peers().Count(), 1);
    EXPECT_EQ(window_->ChatPanes()->AllMessages()->LineCount(), 1);
    EXPECT_EQ(window_->ChatPanes()->ForMe()->LineCount(), 0);
    EXPECT_GE(window_->CurrentFace(), 1);
    EXPECT_LE(window_->CurrentFace(), 96);
    EXPECT_TRUE(endpoint_->sent.empty());
    EXPECT_EQ(endpoint_->binding, kMe);
    EXPECT_TRUE(session_->Room().PresenceTimerActive());
    EXPECT_TRUE(window_->TrayShown());
    EXPECT_EQ(window_->HotKeys(), QList<int>{6300});
    EXPECT_EQ(session_->SoloEmotes().Rows().size(), 130u);
    EXPECT_EQ(session_->TargetedEmotes().Rows().size(), 129u);
    EXPECT_FALSE(window_->ShowMachineIds());
    EXPECT_TRUE(errors_.empty());
}

// The switch is accepted in any case after either "-" or "/". It is refused without a prefix or
// with extra letters.
TEST_F(MainWindowTest, ShowMidSwitchInAnyCaseWithAPrefix) {
    for (const QString& argument : {u"-ShowMID"_s, u"/SHOWMID"_s, u"/showmid"_s}) {
        Create({u"lanchat"_s, argument});
        EXPECT_TRUE(window_->ShowMachineIds()) << argument.toStdString();
    }
    for (const QString& argument : {u"ShowMID"_s, u"/ShowMIDs"_s}) {
        Create({u"lanchat"_s, argument});
        EXPECT_FALSE(window_->ShowMachineIds()) << argument.toStdString();
    }
}

// The endpoint's text has a period appended once. There is then no presence timer and no welcome
// line, and -ShowMID has no effect when the bind fails.
TEST_F(MainWindowTest, AFailedBindIsShownAndTheWindowOpensWithoutTimerOrWelcome) {
    Create({u"lanchat"_s, u"-ShowMID"_s},
           u"Could not bind socket. Address and port are already in use"_s);
    EXPECT_EQ(errors_, std::vector<QString>{
                           u"Could not bind socket. Address and port are already in use."_s});
    EXPECT_FALSE(session_->Room().PresenceTimerActive());
    EXPECT_EQ(window_->ChatPanes()->AllMessages()->LineCount(), 0);
    EXPECT_FALSE(window_->ShowMachineIds());
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

// The zero-delay timer runs inside the modal box's own event loop while Create is still inside
// FormCreate. It records the boxes and whether the window is visible, then clicks them away. The
// text already ends with a period, and the box shows it without adding another.
TEST_F(MainWindowTest, ABindErrorAtStartIsReadInItsBoxBeforeTheWindowOpens) {
    std::vector<ErrorBox> seen;
    bool windowShown = true;
    QTimer::singleShot(0, [&] {
        seen = ErrorBoxesOnScreen();
        windowShown = window_ != nullptr && window_->isVisible();
        for (QMessageBox* box : VisibleMessageBoxes()) {
            ClickOk(box);
        }
    });
    errorBoxes_ = true;
    Create({u"lanchat"_s}, u"Could not bind socket. Address and port are already in use."_s);
    // Start-up waited for the click.
    EXPECT_EQ(seen, (std::vector<ErrorBox>{
                        {u"局域网聊天室"_s,
                         u"Could not bind socket. Address and port are already in use."_s}}));
    EXPECT_FALSE(windowShown);
    EXPECT_TRUE(ErrorBoxesOnScreen().empty());
}

// The presence timer fires again only once its handler has returned: a box that waited
// for its click inside a failed tick silenced the room until someone clicked it.
TEST_F(MainWindowTest, AFailedTickLeavesOneBoxOpenAndTheTicksAfterItGoOn) {
    // Calling tmrUpdateTimer directly stands in for timer ticks. Three failing ticks with the same
    // text leave a single box, whose text ends with an added period.
    ShowWithErrorBoxes();

    const QString gone = u"Socket Error # 99\r\nCannot assign requested address"_s;
    const std::vector<ErrorBox> oneBox{{u"局域网聊天室"_s, gone + u'.'}};
    endpoint_->sendError = gone;
    for (int tick = 0; tick < 3; ++tick) {
        session_->Room().tmrUpdateTimer();
        EXPECT_EQ(ErrorBoxesOnScreen(), oneBox) << "tick " << tick;
    }
    // The address is back: the next tick announces, while the box still waits.
    endpoint_->sendError.reset();
    // The send succeeds while the earlier box is still open, so the box did not hold up the tick.
    // The one packet sent reads back as presence.
    session_->Room().tmrUpdateTimer();
    ASSERT_EQ(endpoint_->sent.size(), 1u);
    TChatMessage presence;
    ASSERT_TRUE(presence.ReadPacket(endpoint_->sent[0].data));
    EXPECT_EQ(presence.Kind, mkPresence);
    EXPECT_EQ(ErrorBoxesOnScreen(), oneBox);
}

// Two different texts give two boxes. tooBig ends with a period, so it is shown as it is. A second
// failed send of the same line adds no box.
TEST_F(MainWindowTest, EachErrorTextHasOneBoxAndComesBackAfterItsClick) {
    ShowWithErrorBoxes();
    const QString gone = u"Socket Error # 101\r\nNetwork is unreachable."_s;
    const QString tooBig = u"Package Size Too Big."_s;
    endpoint_->sendError = gone;
    session_->Room().tmrUpdateTimer();
    // A typed line that fails otherwise gets a box of its own and keeps its text.
    endpoint_->sendError = tooBig;
    window_->SetEntryText("typed");
    session_->Room().btnSendClick();
    EXPECT_EQ(window_->EntryText(), "typed");
    session_->Room().btnSendClick();
    EXPECT_EQ(ErrorBoxesOnScreen(),
              (std::vector<ErrorBox>{{u"局域网聊天室"_s, tooBig}, {u"局域网聊天室"_s, gone}}));

    // Once the box for gone is clicked, the same error raises a fresh box next to the still-open
    // tooBig one.
    for (QMessageBox* box : VisibleMessageBoxes()) {
        if (box->text() == gone) {
            ClickOk(box);
        }
    }
    EXPECT_EQ(ErrorBoxesOnScreen(), (std::vector<ErrorBox>{{u"局域网聊天室"_s, tooBig}}));
    endpoint_->sendError = gone;
    session_->Room().tmrUpdateTimer();
    EXPECT_EQ(ErrorBoxesOnScreen().size(), 2u);
}

// Return sends exactly one packet carrying the CP936 text and the window's current face. The entry
// is then emptied and the line appears in the for-me pane.
TEST_F(MainWindowTest, EnterInTheEntryLineSendsThroughTheRoom) {
    Create({u"lanchat"_s});
    window_->show();
    window_->Entry()->MessageEdit()->setText(u"你好"_s);
    QTest::keyClick(window_->Entry()->MessageEdit(), Qt::Key_Return);
    ASSERT_EQ(endpoint_->sent.size(), 1u);
    TChatMessage sent;
    ASSERT_TRUE(sent.ReadPacket(endpoint_->sent[0].data));
    EXPECT_EQ(sent.Text, Cp936FromUtf8(u8"你好"));
    EXPECT_EQ(sent.FaceIndex, window_->CurrentFace());
    EXPECT_TRUE(window_->Entry()->MessageEdit()->text().isEmpty());
    EXPECT_EQ(window_->ChatPanes()->ForMe()->LineCount(), 1);
}

// The window must be active before Ctrl+F reaches the shortcut. The entry's context menu keeps its
// editing actions and adds actHistory last; triggering it emits the same signal a second time.
TEST_F(MainWindowTest, CtrlFAndTheEntryLinesMenuAskForTheHistory) {
    Create({u"lanchat"_s});
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QSignalSpy asked(window_.get(), &TfrmMain::historyRequested);
    QLineEdit* entry = window_->Entry()->MessageEdit();
    QTest::keyClick(entry, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(asked.count(), 1);

    emit entry->customContextMenuRequested({5, 5});
    QMenu* menu = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* shown = qobject_cast<QMenu*>(window); shown != nullptr && shown->isVisible()) {
            menu = shown;
        }
    }
    ASSERT_NE(menu, nullptr);
    auto* history = menu->findChild<QAction*>(u"actHistory"_s);
    ASSERT_NE(history, nullptr);
    // The editing entries stay, the history comes last.
    EXPECT_GT(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().back(), history);
    EXPECT_EQ(history->text(), u"聊天记录..."_s);
    history->trigger();
    EXPECT_EQ(asked.count(), 2);
    menu->close();
}

// The public line to everyone never flashes the icon. For the private line, the expectation
// follows the actual application state, because flashing happens only while the application is not
// active.
TEST_F(MainWindowTest, ALineForMeWhileInactiveFlashesTheIcon) {
    Create({u"lanchat"_s});
    Receive("10.0.0.2", "Lei", mkPublic, "255.255.255.255", "to all");
    EXPECT_FALSE(window_->Flasher()->Flashing());
    Receive("10.0.0.2", "Lei", mkPrivate, kMe, "psst");
    EXPECT_EQ(window_->Flasher()->Flashing(),
              QGuiApplication::applicationState() != Qt::ApplicationActive);
}

// The public line to everyone raises no notification. The CR in the nickname appears as ^M, and
// the private body's CR becomes a newline while the markup is left as it is. The emote line is
// notified with the text the for-me pane shows for it. Activating the notification shows the
// window again; after SetNotificationsOn(false) the count stays at two.
TEST_F(MainWindowTest, ALineForMeWhileTheWindowIsAwayIsANotificationThatBringsItBack) {
    Create({u"lanchat"_s});
    window_->hide();
    Receive("10.0.0.2", Cp936FromUtf8(u8"李雷\r系统"), mkPublic, "255.255.255.255", "to all");
    Receive("10.0.0.2", Cp936FromUtf8(u8"李雷\r系统"), mkPrivate, kMe, "<b>x</b> & y\r2");
    Receive("10.0.0.2", Cp936FromUtf8(u8"李雷\r系统"), mkPublic, kMe, "/nod");
    // The body as the for-me pane shows it: the emote expanded.
    const MessagePane* forMe = window_->ChatPanes()->ForMe();
    const QString emote = forMe->model()->index(forMe->LineCount() - 1, 0).data().toString();
    EXPECT_TRUE(emote.startsWith(u"[李雷^M系统]"_s)) << emote.toStdString();
    using Shown = testing::FakeNotifications::Shown;
    EXPECT_EQ(notifications_->shown,
              (std::vector<Shown>{{u"10.0.0.2"_s, u"李雷^M系统"_s, u"<b>x</b> & y\n2"_s},
                                  {u"10.0.0.2"_s, u"李雷^M系统"_s, emote}}));

    notifications_->onActivated();
    EXPECT_TRUE(window_->isVisible());

    window_->SetNotificationsOn(false);
    window_->hide();
    Receive("10.0.0.2", "Lei", mkPrivate, kMe, "psst");
    EXPECT_EQ(notifications_->shown.size(), 2u);
}

// Closing adds one notice line for each of the three participants removed, leaving one peer row.
// It sends nothing, deactivates the endpoint, hides the tray icon and releases the hot keys.
TEST_F(MainWindowTest, ClosingRemovesEveryoneWithNoticesAndSendsNothing) {
    Create({u"lanchat"_s});
    FillWithAFewParticipantsAndLines();
    endpoint_->sent.clear();
    const int before = window_->ChatPanes()->AllMessages()->LineCount();
    window_->FormDestroy();
    EXPECT_EQ(session_->Peers().Count(), 1);
    EXPECT_EQ(window_->ChatPanes()->AllMessages()->LineCount(), before + 3);
    EXPECT_TRUE(endpoint_->sent.empty());
    EXPECT_FALSE(endpoint_->active);
    EXPECT_FALSE(window_->TrayShown());
    EXPECT_TRUE(window_->HotKeys().isEmpty());
}

// More than ten controls carry hints, but only the three caption buttons have tooltips. An Enter
// event on the entry puts its hint into the status bar.
TEST_F(MainWindowTest, HintsFeedTheStatusPanelAndOnlyTheCaptionButtonsPopUp) {
    Create({u"lanchat"_s});
    int hinted = 0;
    QStringList tooltips;
    for (const QWidget* control : window_->findChildren<QWidget*>()) {
        hinted += HintOf(control).isEmpty() ? 0 : 1;
        if (!control->toolTip().isEmpty()) {
            tooltips << control->toolTip();
        }
    }
    EXPECT_GT(hinted, 10);
    tooltips.sort();
    EXPECT_EQ(tooltips, (QStringList{u"关闭"_s, u"最大化"_s, u"最小化"_s}));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window_->Entry()->MessageEdit(), &enter);
    EXPECT_EQ(window_->StatusBar()->text(), u"聊天文字内容(按回车发送)"_s);
}

// For both looks and both widths, the credits frame is 228 by 12 pixels and sits 6 pixels from the
// status bar's right edge and 6 from its top.
TEST_F(MainWindowTest, CreditsSitAtTheRightEndOfTheStatusLine) {
    for (const QStringList& arguments :
         {QStringList{u"lanchat"_s}, QStringList{u"lanchat"_s, u"-NoSkin"_s}}) {
        Create(arguments);
        for (const int width : {700, 1000}) {
            window_->resize(width, 600);
            const TKWAuthorFrame* author = window_->Author();
            ASSERT_EQ(author->parentWidget(), window_->StatusBar());
            EXPECT_EQ(author->geometry(),
                      QRect(window_->StatusBar()->width() - 6 - 228, 6, 228, 12));
            EXPECT_TRUE(author->isVisibleTo(window_.get()));
        }
    }
}

TEST_F(MainWindowTest, IsANormalWindowWithTheProgramIcon) {
    for (const QStringList& arguments :
         {QStringList{u"lanchat"_s}, QStringList{u"lanchat"_s, u"-NoSkin"_s}}) {
        Create(arguments);
        EXPECT_EQ(window_->windowType(), Qt::Window);
        EXPECT_FALSE(window_->windowIcon().isNull());
        // The window's icon must offer the same sizes as the program icon, and that list must not
        // be empty.
        EXPECT_EQ(window_->windowIcon().availableSizes(), TKWForm::ProgramIcon().availableSizes());
        EXPECT_FALSE(TKWForm::ProgramIcon().availableSizes().isEmpty());
    }
}

// Saves a screenshot of each look to a folder named by the environment or a default. The short
// wait lets painting settle before the grab.
TEST_F(MainWindowTest, RendersSkinnedAndPlainForALook) {
    const QString folder =
        qEnvironmentVariable("LANCHAT_SCREENSHOTS", u"/tmp/lanchat-screenshots"_s);
    QDir().mkpath(folder);
    for (const QStringList& arguments :
         {QStringList{u"lanchat"_s}, QStringList{u"lanchat"_s, u"-NoSkin"_s}}) {
        Create(arguments);
        FillWithAFewParticipantsAndLines();
        window_->show();
        window_->resize(820, 560);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QTest::qWait(50);
        const QString name =
            arguments.size() == 1 ? u"main-window-skinned.png"_s : u"main-window-noskin.png"_s;
        EXPECT_TRUE(window_->grab().save(folder + u'/' + name));
    }
}

// Carries every private line as line 5, and takes plain private lines from one address for
// forgeries.
class FakeCourier final : public PrivateCourier {
  public:
    // Each private line is reported as Carried with the number 5, and a plain private line counts
    // as suspect only when it comes from 10.0.0.9.
    CourierAnswer TakePrivateLine(const QByteArray&, qint32, const QByteArray&) override {
        return {CourierAnswer::Route::Carried, 5};
    }
    bool IsSuspect(const TChatMessage&, const QByteArray& source) override {
        return source == "10.0.0.9";
    }
};

TEST_F(MainWindowTest, SealedSuspectAndOwnLinesShowTheirLabelsInTheForMePane) {
    Create({u"lanchat"_s});
    FakeCourier courier;
    session_->Room().SetPrivateCourier(&courier);
    Receive("10.0.0.2", Cp936FromUtf8(u8"李雷"), mkPresence, {}, {});
    Receive("10.0.0.9", Cp936FromUtf8(u8"李雷"), mkPresence, {}, {});
    const MessagePane* forMe = window_->ChatPanes()->ForMe();
    const auto& lines = dynamic_cast<const MessageLineModel&>(*forMe->model());
    const auto lastLabels = [&] { return lines.Labels(forMe->LineCount() - 1); };
    const LineLabel sealed{u"［加密］"_s, kSealedColour};

    session_->Peers().Select(session_->Peers().IndexOf("10.0.0.2"));
    window_->Entry()->chkPrivate->setChecked(true);
    window_->SetEntryText("psst");
    session_->Room().btnSendClick();
    EXPECT_EQ(lastLabels(), (LineLabels{sealed, {u"发送中…"_s, kSendingColour}}));
    session_->Room().ShowOwnLineState(5, OwnLineState::Delivered, {});
    EXPECT_EQ(lastLabels(), (LineLabels{sealed, {u"已送达"_s, kDeliveredColour}}));

    session_->Room().ShowSealedLine("10.0.0.2", 3, "hi");
    EXPECT_EQ(lastLabels(), (LineLabels{sealed, {}}));
    Receive("10.0.0.9", Cp936FromUtf8(u8"李雷"), mkPrivate, kMe, "hi");
    EXPECT_EQ(lastLabels(), (LineLabels{{u"［可疑：可能是冒充的］"_s, kSuspectColour}, {}}));
    session_->Room().SetPrivateCourier(nullptr);
}

}  // namespace
}  // namespace lanchat
