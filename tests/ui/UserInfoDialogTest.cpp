#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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
using testing::LoadedPictures;

TEST(UserInfoDialog, MaskedNetworkHidesTheLastPart) {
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
    peer.Comment = Cp936FromUtf8(u8"第一行\r\n第二行");
    peer.Blocked = true;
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
        bool enabled = !c.enabled;
        ShowWhileOpen(c.address, [&] {
            enabled = dialog_.chkBaddy->isEnabled();
            // Confirming with the box disabled writes Blocked back unchanged.
            dialog_.btnOK->click();
        });
        EXPECT_EQ(enabled, c.enabled) << c.address.constData() << ' ' << c.machineId.constData();
        EXPECT_FALSE(peer.Blocked);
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
            EXPECT_EQ(changed.first().first().toModelIndex().row(), peers_.IndexOf(c.address));
        }
    }
    EXPECT_EQ(peers_.Count(), 2);
}

TEST_F(UserInfoDialogTest, TabVisitsTheBoxesInOrderWithoutSelectingText) {
    AddPeer(peers_, clock_, "192.168.0.15", u8"张三", "PC2\\alice", 7);
    std::vector<QWidget*> visited;
    bool selected = false;
    ShowWhileOpen("192.168.0.15", [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog_));
        dialog_.txtID->setFocus();
        for (int step = 0; step < 4; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(QApplication::focusWidget());
            selected = selected || dialog_.txtNetwork->hasSelectedText() ||
                       dialog_.txtNickname->hasSelectedText();
        }
        dialog_.btnCancel->click();
    });
    EXPECT_EQ(visited, (std::vector<QWidget*>{dialog_.txtNetwork, dialog_.txtNickname,
                                              dialog_.txtComment, dialog_.chkBaddy}));
    EXPECT_FALSE(selected);
}

}  // namespace
}  // namespace lanchat
