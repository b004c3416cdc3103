/*
 * Tests the participant details dialog: masking of the network address, what the boxes show for a
 * peer, whether the block box can change, how OK writes Blocked back to a peer still in the table,
 * the tab order, and the key safety-number section fed by a fake trust source. Each dialog test
 * opens the dialog through ShowPeer and acts from a zero-delay timer that fires while the dialog
 * is open and must close it. The local user lives in a separate table so peers_ holds only the
 * peers under test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "support/DeleteEntry.h"
#include "support/FakeClock.h"
#include "support/PrintQString.h"
#include "support/TestSkins.h"
#include "ui/ParticipantTestData.h"
#include "ui/main/UserInfoDialog.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::SkinOff;
using testing::SkinOn;

using testing::AddPeer;
using testing::FakeTrust;
using testing::LoadedPictures;

// Twelve five-digit groups, enough for three rows of four.
const QString kNumber =
    u"12345 67890 11111 22222 33333 44444 55555 66666 77777 88888 99999 00000"_s;

TEST(UserInfoDialog, MaskedNetworkHidesTheLastPart) {
    // The part after the last dot becomes "*"; with no dot at all ".*" is appended, so even an
    // empty address gives ".*".
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"192.168.0.15", "192.168.0.*"},
        {"10.0.0.", "10.0.0.*"},
        {"1.2.3.4.5", "1.2.3.4.*"},
        {"host", "host.*"},
        {"", ".*"},
    };
    for (const auto& [address, masked] : cases) {
        EXPECT_EQ(TfrmUserInfo::MaskedNetwork(address), masked) << address.constData();
    }
}

class UserInfoDialogTest : public ::testing::Test {
  protected:
    UserInfoDialogTest()
        : local_(AddPeer(localTable_, clock_, "192.168.0.2", u8"我", "PC0\\me", 1)),
          dialog_(SkinOn(), LoadedPictures()) {}

    // Shows the peer at the address; while the dialog is open, runs the action, which ends
    // the dialog.
    void ShowWhileOpen(const QByteArray& address, const std::function<void()>& whileOpen) {
        // Queued before ShowPeer because ShowPeer does not return while the dialog is open; the
        // zero-delay timer fires from that open dialog's event loop.
        QTimer::singleShot(0, &dialog_, [this, whileOpen] {
            EXPECT_TRUE(dialog_.isVisible());
            whileOpen();
        });
        dialog_.ShowPeer(peers_, local_, address);
    }

    lanchat::testing::FakeClock clock_;
    PeerTable localTable_;
    const TChatUser& local_;
    PeerTable peers_;
    TfrmUserInfo dialog_;
};

TEST_F(UserInfoDialogTest, ShowsThePeersDetails) {
    TChatUser& peer = AddPeer(peers_, clock_, "192.168.0.15", u8"<b>张三</b>", "PC2\\alice", 7);
    // A CRLF comment in CP936, shown with a plain line break.
    peer.Comment = Cp936FromUtf8(u8"第一行\r\n第二行");
    peer.Blocked = true;
    // An avatar number one past the table, so the dialog has no picture to show.
    AddPeer(peers_, clock_, "192.168.0.16", u8"李四", "PC3\\li", PictureTables::kAvatarCount + 1);

    QStringList texts;
    QImage avatar;
    bool checked = false;
    ShowWhileOpen("192.168.0.15", [&] {
        texts = {dialog_.txtID->text(), dialog_.txtNetwork->text(), dialog_.txtNickname->text(),
                 dialog_.txtComment->toPlainText()};
        avatar = dialog_.imgIcon->pixmap().toImage();
        checked = dialog_.chkBaddy->isChecked();
        dialog_.btnCancel->click();
    });
    EXPECT_EQ(texts, (QStringList{u"PC2\\alice"_s, u"192.168.0.*"_s, u"<b>张三</b>"_s,
                                  u"第一行\n第二行"_s}));
    // The picture is compared after converting the table's image to the label's format, since
    // pixmaps may store another one.
    EXPECT_EQ(avatar, LoadedPictures().Avatar(7)->convertToFormat(avatar.format()));
    EXPECT_TRUE(checked);

    bool noPicture = false;
    ShowWhileOpen("192.168.0.16", [&] {
        noPicture = dialog_.imgIcon->pixmap().isNull();
        checked = dialog_.chkBaddy->isChecked();
        dialog_.btnCancel->click();
    });
    EXPECT_TRUE(noPicture);
    EXPECT_FALSE(checked);
}

TEST_F(UserInfoDialogTest, ShowsTheNicknameAsShownElsewhere) {
    TChatUser& peer = AddPeer(peers_, clock_, "192.168.0.15", u8"", "PC2\\alice", 7);
    const std::pair<QByteArray, QString> cases[] = {
        {Cp936FromUtf8(u8"张三\r\n系统消息"), u"张三^M^J系统消息"_s},
        {QByteArray(400, ' ') + 'Z', QString(31, u' ') + u'…'},
    };
    for (const auto& [nickname, shown] : cases) {
        peer.Nickname = nickname;
        QString text;
        ShowWhileOpen("192.168.0.15", [&] {
            text = dialog_.txtNickname->text();
            dialog_.btnCancel->click();
        });
        EXPECT_EQ(text, shown);
    }
}

TEST_F(UserInfoDialogTest, OnlyTheLocalInstancesOwnEntryCannotBeBlocked) {
    struct Case {
        QByteArray address;
        QByteArray machineId;
        bool enabled;
    };
    const Case cases[] = {
        {"192.168.0.2", "PC9\\other", false},  // the local address
        {"192.168.0.9", "PC0\\me", true},      // a copy of the local machine id
        {"192.168.0.9", "PC9\\other", true},
    };
    for (const Case& c : cases) {
        TChatUser& peer = AddPeer(peers_, clock_, c.address, u8"某人", c.machineId, 3);
        // Starts opposite to the expected value so a lambda that never ran cannot pass.
        bool enabled = !c.enabled;
        ShowWhileOpen(c.address, [&] {
            enabled = dialog_.chkBaddy->isEnabled();
            // Confirming with the box disabled writes Blocked back unchanged.
            dialog_.btnOK->click();
        });
        EXPECT_EQ(enabled, c.enabled) << c.address.constData() << ' ' << c.machineId.constData();
        EXPECT_FALSE(peer.Blocked);
        // Removes the peer just added so the next case starts afresh.
        testing::DeleteEntry(peers_, 1);
    }
}

TEST_F(UserInfoDialogTest, OkAppliesBlockedToThePeerStillPresent) {
    TChatUser& kept = AddPeer(peers_, clock_, "192.168.0.15", u8"张三", "PC2\\alice", 7);
    AddPeer(peers_, clock_, "192.168.0.16", u8"李四", "PC3\\li", 8);
    struct Case {
        const char* name;
        bool ok;
        bool expireFirst;  // the peer at 192.168.0.16 expires while the dialog is open
        QByteArray address;
        bool keptBlocked;
        int changes;
    };
    const Case cases[] = {
        {"cancel", false, false, "192.168.0.15", false, 0},
        {"ok", true, false, "192.168.0.15", true, 1},
        {"ok unblocks", true, false, "192.168.0.15", false, 1},
        {"expired", true, true, "192.168.0.16", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy changed(&peers_, &PeerTable::dataChanged);
        ShowWhileOpen(c.address, [&] {
            if (c.expireFirst) {
                testing::DeleteEntry(peers_, peers_.IndexOf(c.address));
            }
            dialog_.chkBaddy->toggle();
            (c.ok ? dialog_.btnOK : dialog_.btnCancel)->click();
        });
        EXPECT_EQ(kept.Blocked, c.keptBlocked);
        ASSERT_EQ(changed.count(), c.changes);
        if (c.changes > 0) {
            // The first argument of the first signal is the top-left index, whose row must be the
            // changed peer's.
            EXPECT_EQ(changed.first().first().toModelIndex().row(), peers_.IndexOf(c.address));
        }
    }
    // The expired peer stays gone after OK.
    EXPECT_EQ(peers_.Count(), 2);
}

TEST_F(UserInfoDialogTest, TabVisitsTheBoxesInOrderWithoutSelectingText) {
    AddPeer(peers_, clock_, "192.168.0.15", u8"张三", "PC2\\alice", 7);
    std::vector<QWidget*> visited;
    bool selected = false;
    ShowWhileOpen("192.168.0.15", [&] {
        // The window must be active before focus and key clicks reach its widgets.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog_));
        dialog_.txtID->setFocus();
        for (int step = 0; step < 4; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(QApplication::focusWidget());
            // Text selected on entry into a box on any step counts.
            selected = selected || dialog_.txtNetwork->hasSelectedText() ||
                       dialog_.txtNickname->hasSelectedText();
        }
        dialog_.btnCancel->click();
    });
    EXPECT_EQ(visited, (std::vector<QWidget*>{dialog_.txtNetwork, dialog_.txtNickname,
                                              dialog_.txtComment, dialog_.chkBaddy}));
    EXPECT_FALSE(selected);
}

// What the dialog shows of the key, as a person reads it.
struct KeyView {
    bool numberShown = false;
    QString number;
    QString state;
    bool stateInRed = false;
    QString checkButton;  // empty when hidden or disabled
    bool acceptShown = false;
    // Defaulted equality lets whole views be compared with EXPECT_EQ.
    friend bool operator==(const KeyView&, const KeyView&) = default;
};

// Lets gtest print a KeyView when a comparison fails.
void PrintTo(const KeyView& view, std::ostream* out) {
    *out << '{' << view.numberShown << ' ' << view.number.toStdString() << " | "
         << view.state.toStdString() << ' ' << view.stateInRed << " | "
         << view.checkButton.toStdString() << ' ' << view.acceptShown << '}';
}

KeyView ViewOf(const TfrmUserInfo& dialog) {
    // A hidden or disabled check button is reported as an empty string.
    const bool checkUsable = dialog.btnKeyChecked->isVisible() && dialog.btnKeyChecked->isEnabled();
    return {dialog.txtSafetyNumber->isVisible(),
            dialog.txtSafetyNumber->toPlainText(),
            dialog.lblKeyState->text(),
            dialog.lblKeyState->palette().color(QPalette::WindowText) == Qt::red,
            checkUsable ? dialog.btnKeyChecked->text() : QString(),
            dialog.btnAcceptKey->isVisible()};
}

TEST(UserInfoDialog, NumberInRowsPutsFourGroupsOnEachRow) {
    // After every fourth group the space becomes a line break.
    EXPECT_EQ(TfrmUserInfo::NumberInRows(kNumber),
              u"12345 67890 11111 22222\n33333 44444 55555 66666\n77777 88888 99999 00000"_s);
}

TEST_F(UserInfoDialogTest, TheKeysSafetyNumberAndButtonsThatCallThrough) {
    AddPeer(peers_, clock_, "192.168.0.15", u8"张三", "PC2\\alice", 7);
    FakeTrust trust;
    trust.keys["192.168.0.15"] = {.safetyNumber = kNumber};
    dialog_.SetTrustSource(&trust);
    const QString rows = TfrmUserInfo::NumberInRows(kNumber);
    const QString unchecked = u"私聊加密发送。请与对方当面核对安全码，两边一样才是对方本人。"_s;
    const QString checked = u"您已与对方核对过安全码，私聊加密发送。"_s;

    std::vector<KeyView> seen;
    // Checking and unchecking flip the state text and the button label, and each click reaches the
    // trust source.
    ShowWhileOpen("192.168.0.15", [&] {
        seen.push_back(ViewOf(dialog_));
        dialog_.btnKeyChecked->click();
        seen.push_back(ViewOf(dialog_));
        dialog_.btnKeyChecked->click();
        seen.push_back(ViewOf(dialog_));
        dialog_.btnCancel->click();
    });
    EXPECT_EQ(seen, (std::vector<KeyView>{
                        {true, rows, unchecked, false, u"我已核对"_s, false},
                        {true, rows, checked, false, u"取消已核对"_s, false},
                        {true, rows, unchecked, false, u"我已核对"_s, false},
                    }));

    // The key changed after the old one was checked: it is accepted before it can be checked.
    trust.keys["192.168.0.15"] = {
        .safetyNumber = kNumber, .checked = true, .changed = true, .held = true};
    seen.clear();
    ShowWhileOpen("192.168.0.15", [&] {
        seen.push_back(ViewOf(dialog_));
        dialog_.btnAcceptKey->click();
        seen.push_back(ViewOf(dialog_));
        dialog_.btnCancel->click();
    });
    EXPECT_EQ(seen,
              (std::vector<KeyView>{
                  {true, rows, u"对方的密钥变了，与您核对过的不同。接受之前不发送加密私聊。"_s,
                   true, QString(), true},
                  {true, rows, checked, false, u"取消已核对"_s, false},
              }));
    // Two calls from the first open and one from Accept; opening the dialog itself makes none.
    EXPECT_EQ(trust.calls,
              (std::vector<QByteArray>{"checked 192.168.0.15", "unchecked 192.168.0.15",
                                       "accepted 192.168.0.15"}));
}

TEST_F(UserInfoDialogTest, LinesToAParticipantWithoutAProvenKeyAreNotSealed) {
    AddPeer(peers_, clock_, "192.168.0.16", u8"李四", "PC3\\li", 8);
    FakeTrust trust;
    trust.keys["192.168.0.15"] = {.safetyNumber = kNumber};
    const KeyView notSealed{
        false, QString(), u"发给此人的私聊不加密：对方的程序没有证明自己的密钥。"_s,
        false, QString(), false};
    // A source without the peer's key and no source at all give the same unsealed view.
    for (PeerTrustSource* source :
         {static_cast<PeerTrustSource*>(&trust), static_cast<PeerTrustSource*>(nullptr)}) {
        dialog_.SetTrustSource(source);
        KeyView seen;
        ShowWhileOpen("192.168.0.16", [&] {
            seen = ViewOf(dialog_);
            dialog_.btnCancel->click();
        });
        EXPECT_EQ(seen, notSealed);
    }
    EXPECT_TRUE(trust.calls.empty());
}

}  // namespace
}  // namespace lanchat
