/*
 * Exercises the file-transfer pieces the main window shows: the rate estimator and figure
 * formatting on their own, then a main window on fake hosts with the desktop transfer wiring
 * attached. The fixture brings up three peers, greets the one that runs lanchat and records its
 * capability answer, then clears the sent datagrams so each test sees only what it causes. Tests
 * act through menus, drops and buttons, and read results back from the transfer list model, the
 * private-message pane and the decoded kinds of sent datagrams.
 */
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "resources/PictureTables.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopHosts.h"
#include "support/FakeEndpoint.h"
#include "support/PrintQString.h"
#include "support/SharedPictures.h"
#include "support/WaitUntil.h"
#include "transfer/ExtensionDatagrams.h"
#include "ui/main/ChatArea.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessagePane.h"
#include "ui/main/ParticipantList.h"
#include "ui/main/SendBar.h"
#include "ui/transfer/DesktopFileTransfers.h"
#include "ui/transfer/MainWindowTransfers.h"
#include "ui/transfer/TransferFigures.h"
#include "ui/transfer/TransferListModel.h"
#include "ui/transfer/TransferRate.h"
#include "ui/transfer/TransfersWindow.h"

using namespace Qt::StringLiterals;

namespace lanchat::transfer {
namespace {

// Samples are (milliseconds, bytes done); the rate comes from recent samples only, so a stall or a
// restart shows up quickly.
TEST(TransferRate, SpeedAndTimeLeftFollowTheLastSecondsOnly) {
    TransferRate rate;
    EXPECT_FALSE(rate.BytesPerSecond());
    rate.Sample(0, 0);
    rate.Sample(200, 100'000);
    // 200 ms of history is not enough for an estimate, so the optional stays empty.
    EXPECT_FALSE(rate.BytesPerSecond()) << "too short to tell";
    rate.Sample(1000, 1'000'000);
    // 1,000,000 bytes over the 1000 ms since the first sample gives exactly 1,000,000 B/s.
    EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 1'000'000.0);
    // SecondsLeft takes the total: 2,500,000 − 1,000,000 leaves 1,500,000 bytes at 1,000,000 B/s.
    EXPECT_EQ(rate.SecondsLeft(2'500'000), 2);  // 1.5 s, rounded up
    // A stall: three seconds later the window holds no progress.
    rate.Sample(2000, 1'000'000);
    rate.Sample(4100, 1'000'000);
    rate.Sample(5000, 1'000'000);
    // The samples at 2000, 4100 and 5000 ms all sit at 1,000,000 bytes, so the recent window shows
    // zero speed and no time left can be given.
    EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 0.0);
    EXPECT_FALSE(rate.SecondsLeft(2'500'000));
    // A resume from an earlier offset starts measuring afresh.
    rate.Sample(5100, 10);
    EXPECT_FALSE(rate.BytesPerSecond());
}

// Units step at 1024, and fewer decimals show as the number grows: 1536 reads 1.50 KB but 20 << 20
// reads 20.0 MB.
TEST(TransferFigures, SizesSpeedsAndDurationsRead) {
    const std::vector<std::pair<quint64, QString>> sizes = {
        {0, u"0 B"_s},
        {1023, u"1023 B"_s},
        {1024, u"1.00 KB"_s},
        {1536, u"1.50 KB"_s},
        {20 << 20, u"20.0 MB"_s},
        {1000u << 20, u"0.98 GB"_s},
        {1ull << 30, u"1.00 GB"_s},
        {5ull << 40, u"5.00 TB"_s},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(SizeText(bytes), text) << bytes;
    }
    EXPECT_EQ(RateText(1.5 * 1024 * 1024), u"1.50 MB/s"_s);
    // Durations are m:ss; hours appear only once reached, so 3 h 2 min reads 3:02:00.
    EXPECT_EQ(DurationText(7), u"0:07"_s);
    EXPECT_EQ(DurationText(725), u"12:05"_s);
    EXPECT_EQ(DurationText(3 * 3600 + 120), u"3:02:00"_s);
}

// Addresses the fake endpoint sees datagrams come from; kMe is also the destination of every
// Receive.
const QByteArray kMe = "10.0.0.1";
const QByteArray kAnn = "10.0.0.2";  // runs lanchat: answers the hello
const QByteArray kBob = "10.0.0.3";  // runs a program that knows no transfers

// The main window on fake hosts with file transfer wired in by the program's own wiring.
class TransfersWindowTest : public ::testing::Test {
  protected:
    // Members are built in declaration order before this body runs, so greetings_, main_ and
    // desktop_ all exist here.
    TransfersWindowTest() {
        localUser_.Address = kMe;
        localUser_.Nickname = "Me";
        session_.Room().AddExtension(greetings_);
        main_.SetErrorReporter([this](const QString& message) { errors_.push_back(message); });
        // Presence from oneself and two peers fills the participant list that RowOf, CentreOfRow
        // and MenuFor read.
        main_.FormCreate();
        Receive(kMe, "Me", mkPresence);
        Receive(kAnn, "Ann", mkPresence);
        Receive(kBob, "Bob", mkPresence);
        Receive(kAnn, "Ann", mkPresence);  // heard twice: greeted
        // Waits for the hello sent in reply to Ann's second presence, since Ann must be greeted
        // before her capability answer counts.
        EXPECT_TRUE(lanchat::testing::WaitUntil([this] { return !endpoint_.sent.empty(); }));
        // Ann's answer is what makes her a peer that can take files; Bob never answers and stays
        // without the send actions.
        Receive(kAnn, "Ann", kKindCapabilities, EncodeCapabilities({6299}));
        // Clearing the greeting traffic lets each test compare Sent() against only the datagrams
        // it caused.
        endpoint_.sent.clear();
        EXPECT_TRUE(folder_.isValid());
        // A twelve-byte file that later tests drop; its size shows as 12 B once listed, and the
        // QFile closes as the constructor ends.
        QFile file(folder_.filePath(u"report.txt"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("twelve bytes");
    }

    // Builds a packet as a peer with the given nickname would and delivers it as coming from the
    // given address; the fixed seed keeps packets alike run after run.
    void Receive(const QByteArray& from, const QByteArray& nickname, quint8 kind,
                 const QByteArray& text = {}) {
        QRandomGenerator random(1);
        TChatUser sender(MachineNames{}, random, clock_);
        sender.Nickname = nickname;
        endpoint_.Deliver(sender.BuildPacket(kMe, kind, 0, text), from);
    }

    int RowOf(const QByteArray& address) { return session_.Peers().IndexOf(address); }

    // The kinds of the datagrams sent, with their destinations.
    std::vector<QByteArray> Sent() const {
        std::vector<QByteArray> sent;
        for (const lanchat::testing::SentDatagram& datagram : endpoint_.sent) {
            TChatMessage message;
            EXPECT_TRUE(message.ReadPacket(datagram.data));
            // Each entry reads "host kind", so whole sequences compare as plain strings.
            sent.push_back(datagram.host + ' ' + QByteArray::number(message.Kind));
        }
        return sent;
    }

    // A drag of these files over a widget and its drop there; whether the drop was taken.
    bool DropOn(QWidget* widget, QPoint point, const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls.append(path.startsWith(u'/') ? QUrl::fromLocalFile(path) : QUrl(path));
        }
        data.setUrls(urls);
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &drop);
        // Counts as taken only if both the drag entry and the drop were accepted.
        return enter.isAccepted() && drop.isAccepted();
    }

    QPoint CentreOfRow(int row) {
        ParticipantList* list = main_.UserList();
        return list->visualRect(list->model()->index(row, 0)).center();
    }

    // fromEnd counts back from the pane's last line: 1 is the newest.
    QString ForMeBody(int fromEnd) {
        MessagePane* pane = main_.ChatPanes()->ForMe();
        return pane->model()->index(pane->LineCount() - fromEnd, 0).data().toString();
    }

    QString StateOf(int row) {
        return window_.Model()->index(row, TransferListModel::kState).data().toString();
    }

    lanchat::testing::FakeClock clock_;
    QRandomGenerator random_{3};
    Skin skin_ = Skin::Load({u"lanchat"_s});
    TChatUser localUser_{MachineNames{u"DESK"_s, u"me"_s}, random_, clock_};
    // The endpoint is created here so a reference can be kept before the session takes ownership
    // of it.
    std::unique_ptr<lanchat::testing::FakeEndpoint> ownedEndpoint_ =
        std::make_unique<lanchat::testing::FakeEndpoint>();
    // Bound before the move below, and stays valid because the session now owns the same object.
    lanchat::testing::FakeEndpoint& endpoint_ = *ownedEndpoint_;  // the session's
    ChatSession session_{localUser_, clock_, std::move(ownedEndpoint_)};
    TfrmMain main_{{skin_,
                    session_,
                    lanchat::testing::Pictures(),
                    random_,
                    {u"lanchat"_s},
                    std::make_unique<lanchat::testing::FakeTray>(),
                    std::make_unique<lanchat::testing::FakeHotKeys>(),
                    std::make_unique<lanchat::testing::FakeNotifications>()}};
    // Folders passed to the open-folder callback.
    QStringList opened_;
    // What the folder picker returns; empty stands for a cancelled "save as".
    QString chosen_;
    Greetings greetings_{localUser_, endpoint_, clock_};
    // The 0 and the nonexistent download folder are passed as they stand; the two lambdas replace
    // the folder picker and the folder opener.
    DesktopFileTransfers desktop_{session_,
                                  greetings_,
                                  main_,
                                  skin_,
                                  0,
                                  u"/nonexistent/downloads"_s,
                                  {[this](QWidget*, const QString&) { return chosen_; },
                                   [this](const QString& folder) { opened_.append(folder); }}};
    TransfersWindow& window_ = desktop_.Window();
    MainWindowTransfers& glue_ = desktop_.MainWindowPart();
    std::vector<QString> errors_;
    QTemporaryDir folder_;
};

TEST_F(TransfersWindowTest, OnlyPeersThatAnsweredTheHelloGetTheSendActions) {
    // MenuFor returns an owned menu or null; unique_ptr frees it at the end of the test.
    std::unique_ptr<QMenu> ann(glue_.MenuFor(RowOf(kAnn)));
    ASSERT_TRUE(ann);
    ASSERT_EQ(ann->actions().size(), 2);
    EXPECT_EQ(ann->actions()[0]->text(), u"发送文件…"_s);
    EXPECT_EQ(ann->actions()[1]->text(), u"发送文件夹…"_s);
    EXPECT_TRUE(ann->actions()[0]->isEnabled() && ann->actions()[1]->isEnabled());

    std::unique_ptr<QMenu> bob(glue_.MenuFor(RowOf(kBob)));
    ASSERT_TRUE(bob);
    // Bob's menu keeps both send actions, disabled, and adds a third entry with the hint why.
    ASSERT_EQ(bob->actions().size(), 3);
    EXPECT_FALSE(bob->actions()[0]->isEnabled() || bob->actions()[1]->isEnabled());
    EXPECT_EQ(bob->actions()[2]->text(), MainWindowTransfers::CannotReceiveHint());

    // Row 0 is the everyone entry; neither it nor one's own row gets a menu.
    EXPECT_EQ(glue_.MenuFor(0), nullptr) << "everyone";
    EXPECT_EQ(glue_.MenuFor(RowOf(kMe)), nullptr) << "oneself";
}

TEST_F(TransfersWindowTest, FilesDroppedOnAPeerOrTheEntryLineAreOfferedToIt) {
    QWidget* viewport = main_.UserList()->viewport();
    const QString file = folder_.filePath(u"report.txt"_s);
    // Bob's row refuses the drop, and so does Ann's for a non-file URL; neither sends anything.
    EXPECT_FALSE(DropOn(viewport, CentreOfRow(RowOf(kBob)), {file})) << "Bob cannot take files";
    EXPECT_FALSE(DropOn(viewport, CentreOfRow(RowOf(kAnn)), {u"https://example.invalid/x"_s}));
    EXPECT_TRUE(Sent().empty());

    EXPECT_FALSE(window_.isVisible());
    EXPECT_TRUE(DropOn(viewport, CentreOfRow(RowOf(kAnn)), {file}));
    EXPECT_TRUE(window_.isVisible()) << "to follow the transfer";
    ASSERT_EQ(window_.Model()->rowCount(), 1);
    EXPECT_EQ(window_.Model()->index(0, TransferListModel::kName).data().toString(),
              u"report.txt"_s);
    // Right after the drop the file is still being listed, so the state shows that and the size
    // column stays empty.
    EXPECT_EQ(StateOf(0), u"正在列出文件"_s);
    EXPECT_EQ(window_.Model()->index(0, TransferListModel::kSize).data().toString(), QString());
    // The offer goes out only after listing finishes, on another turn of the event loop.
    ASSERT_TRUE(testing::WaitUntil([&] { return !Sent().empty(); })) << "once it is listed";
    EXPECT_EQ(Sent(), std::vector<QByteArray>{kAnn + " 42"});
    // Listing fills in the size from the file's twelve bytes.
    EXPECT_EQ(window_.Model()->index(0, TransferListModel::kSize).data().toString(), u"12 B"_s);
    EXPECT_EQ(StateOf(0), u"等待对方接收"_s);

    // The entry line sends to the selected participant, and only if it can take files.
    QLineEdit* entry = main_.Entry()->MessageEdit();
    session_.Peers().Select(RowOf(kBob));
    // A drop on the entry line uses the selected participant, so it fails with Bob selected and
    // succeeds with Ann.
    EXPECT_FALSE(DropOn(entry, {5, 5}, {file}));
    session_.Peers().Select(RowOf(kAnn));
    EXPECT_TRUE(DropOn(entry, {5, 5}, {file}));
    EXPECT_TRUE(testing::WaitUntil([&] { return Sent().size() == 2u; }));
    EXPECT_EQ(window_.Model()->rowCount(), 2);

    // Rows are newest first, so row 0 is the entry-line transfer; an outgoing transfer can be
    // cancelled but not accepted.
    window_.List()->selectRow(0);
    EXPECT_TRUE(window_.CancelButton()->isEnabled());
    EXPECT_FALSE(window_.AcceptButton()->isEnabled());
    window_.CancelButton()->click();
    EXPECT_EQ(StateOf(0), u"已取消"_s);
    // Cancelling tells Ann with one more datagram and disables Cancel for the finished row.
    EXPECT_EQ(Sent().back(), kAnn + " 43");
    EXPECT_FALSE(window_.CancelButton()->isEnabled());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(TransfersWindowTest, AnOfferShowsInTheForMePaneAndTheWindowWhereItIsDeclinedOrKept) {
    const int linesBefore = main_.ChatPanes()->ForMe()->LineCount();
    // An offer of three files totalling 3 << 20 = 3,145,728 bytes, whose name carries markup to
    // check it is shown as text.
    Receive(kAnn, "Ann", kKindOffer,
            EncodeOffer({QByteArray(kTokenSize, '\x05'), 6299, 3, 3 << 20, u"<b>照片</b>.jpg"_s},
                        1900));
    EXPECT_EQ(main_.ChatPanes()->ForMe()->LineCount(), linesBefore + 1);
    EXPECT_TRUE(ForMeBody(1).contains(u"<b>照片</b>.jpg"_s)) << ForMeBody(1).toStdString();
    EXPECT_TRUE(window_.isVisible()) << "the window opens with the offer";
    ASSERT_EQ(window_.Model()->rowCount(), 1);
    EXPECT_EQ(window_.Model()->index(0, TransferListModel::kName).data().toString(),
              u"<b>照片</b>.jpg 等 3 个文件"_s);
    EXPECT_EQ(StateOf(0), u"等待接收"_s);
    // The size reads alike in the pane and the window.
    EXPECT_EQ(window_.Model()->index(0, TransferListModel::kSize).data().toString(), u"3.00 MB"_s);
    // Both places format the size through the same figure, 3.00 MB.
    EXPECT_TRUE(ForMeBody(1).contains(u"（3.00 MB）"_s)) << ForMeBody(1).toStdString();
    // A waiting incoming offer can be accepted, saved elsewhere, declined or cancelled; there is
    // no folder to open yet.
    for (QPushButton* button : {window_.AcceptButton(), window_.SaveAsButton(),
                                window_.DeclineButton(), window_.CancelButton()}) {
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    }
    EXPECT_FALSE(window_.OpenFolderButton()->isEnabled());

    chosen_.clear();  // "save as" cancelled: nothing happens
    // With chosen_ empty the picker counts as cancelled, so the state stays put and no reply is
    // sent.
    window_.SaveAsButton()->click();
    EXPECT_EQ(StateOf(0), u"等待接收"_s);
    EXPECT_TRUE(Sent().empty());

    // Declining sends one reply to Ann and leaves neither Accept nor Decline usable.
    window_.DeclineButton()->click();
    EXPECT_EQ(StateOf(0), u"已拒绝"_s);
    EXPECT_EQ(Sent(), std::vector<QByteArray>{kAnn + " 43"});
    EXPECT_FALSE(window_.AcceptButton()->isEnabled() || window_.DeclineButton()->isEnabled());
}

TEST_F(TransfersWindowTest, TheEntryLinesMenuSendsToTheSelectedPeerAndOpensTheWindow) {
    // Lets the send bar fill a fresh menu, then renders each entry as its text, "-" for a
    // separator and " (off)" when disabled; the menu is returned too so its actions outlive the
    // lambda.
    const auto entryMenu = [this] {
        auto menu = std::make_unique<QMenu>();
        emit main_.Entry()->entryMenuOpening(menu.get());
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            texts.append(action->isSeparator()
                             ? u"-"_s
                             : action->text() + (action->isEnabled() ? u""_s : u" (off)"_s));
        }
        return std::pair{std::move(menu), texts};
    };
    // With everyone selected only the separator and the item that opens the transfers window
    // appear.
    EXPECT_EQ(entryMenu().second, (QStringList{u"-"_s, u"文件传输…"_s})) << "everyone selected";
    session_.Peers().Select(RowOf(kBob));
    EXPECT_EQ(
        entryMenu().second,
        (QStringList{u"-"_s, u"发送文件… (off)"_s, u"发送文件夹… (off)"_s,
                     MainWindowTransfers::CannotReceiveHint() + u" (off)"_s, u"文件传输…"_s}));
    session_.Peers().Select(RowOf(kAnn));
    auto [menu, texts] = entryMenu();
    EXPECT_EQ(texts, (QStringList{u"-"_s, u"发送文件…"_s, u"发送文件夹…"_s, u"文件传输…"_s}));
    EXPECT_FALSE(window_.isVisible());
    // The last entry opens the transfers window.
    menu->actions().back()->trigger();
    EXPECT_TRUE(window_.isVisible());
}

TEST_F(TransfersWindowTest, TheWindowKeepsTheNewestFinishedTransfers) {
    // Three more offers than the window keeps finished, so the three oldest must be dropped.
    const int offers = static_cast<int>(TransferBook::kFinishedKept) + 3;
    for (int n = 0; n < offers; ++n) {
        clock_.AdvanceMs(6'000);  // within the offers a sender may make each minute
        // Tokens differ in their first byte so each offer is a separate transfer.
        QByteArray token(kTokenSize, '\0');
        token[0] = static_cast<char>(n);
        Receive(kAnn, "Ann", kKindOffer, EncodeOffer({token, 6299, 1, 10, u"f%1"_s.arg(n)}, 1900));
        // The newest offer lands in row 0, waiting, and is declined at once to make it finished.
        ASSERT_EQ(StateOf(0), u"等待接收"_s) << n;
        window_.DeclineButton()->click();
    }
    const auto nameAt = [this](int row) {
        return window_.Model()->index(row, TransferListModel::kName).data().toString();
    };
    ASSERT_EQ(window_.Model()->rowCount(), static_cast<int>(TransferBook::kFinishedKept));
    // Newest first: the top row is the last offer and the bottom is f3, since f0 to f2 were
    // dropped.
    EXPECT_EQ(nameAt(0), u"f%1"_s.arg(offers - 1));
    EXPECT_EQ(nameAt(window_.Model()->rowCount() - 1), u"f3"_s);
    EXPECT_EQ(StateOf(window_.Model()->rowCount() - 1), u"已拒绝"_s);
}

}  // namespace
}  // namespace lanchat::transfer
