/*
 * Drives TfrmLogin with a real settings file in a temporary folder, a fixed user, a seeded random
 * generator and a fixed address list. The tests check what the dialog reads into the user and its
 * fields when made, what OK takes into the user and writes to the file, that every way of
 * cancelling writes nothing, how addresses are filtered, the focus order, the typing limits, the
 * random logo and the avatar list. Modal steps go through RunWhileOpen, which runs an action once
 * exec has started.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "app/LoginDialog.h"
#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"
#include "framework/HitLabel.h"
#include "framework/KWAuthorFrame.h"
#include "resources/PictureTables.h"
#include "support/FakeClock.h"
#include "support/FileBytes.h"
#include "support/PrintQString.h"
#include "support/SharedPictures.h"
#include "support/TestSkins.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::Pictures;

using testing::SkinOff;
using testing::SkinOn;

const QList<QByteArray> kAddresses{"127.0.1.1", "192.168.0.5", "127.0.0.1", "10.0.0.2"};

class LoginDialogTest : public ::testing::Test {
  protected:
    // Members start in declaration order, so folder_ exists before path_ uses it, and clock_
    // before user_.
    LoginDialogTest() : path_(folder_.filePath(u"lanchat.ini"_s)), user_(NewUser(clock_)) {}

    static TChatUser NewUser(const Clock& clock) {
        // A fixed seed makes the user the same on every run.
        QRandomGenerator random(1);
        TChatUser user({u"PC1"_s, u"bob"_s}, random, clock);
        user.IconIndex = 7;
        return user;
    }

    std::unique_ptr<TfrmLogin> MakeDialog(const QList<QByteArray>& addresses = kAddresses,
                                          const Skin& skin = SkinOn()) {
        // Tests read user_ afterwards to see what the dialog took in, and the seed 42 of random_
        // lets the logo test predict its draws.
        return std::make_unique<TfrmLogin>(skin, user_, Pictures(), random_, path_, nullptr,
                                           addresses);
    }

    // Shows the dialog modally and runs the action, which is to end it, while it is open.
    static int RunWhileOpen(TfrmLogin& dialog, const std::function<void()>& whileOpen) {
        // With the dialog as context, the zero-delay timer fires only once exec's event loop runs;
        // waiting for the window to be active lets key clicks reach it. If the action does not end
        // the dialog, exec never returns.
        QTimer::singleShot(0, &dialog, [&dialog, whileOpen] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            whileOpen();
        });
        return dialog.exec();
    }

    void WriteFile(const QByteArray& content) const {
        ASSERT_TRUE(testing::WriteFileBytes(path_, content));
    }
    QByteArray FileContent() const { return testing::FileBytes(path_); }

    testing::FakeClock clock_;
    QTemporaryDir folder_;
    QString path_;
    TChatUser user_;
    QRandomGenerator random_{42};
};

TEST_F(LoginDialogTest, ShowsTheSettingsAndTheNetworksToChatOn) {
    // $1A is hex, so IconIndex becomes 26 and the avatar list shows item 25, one less; {CR} in the
    // comment shows as a line break.
    WriteFile("[Config]\nIconIndex=$1A\nNickname=" + Cp936FromUtf8(u8"张三") +
              "\nComment=" + Cp936FromUtf8(u8"第一行{CR}<b>第二行</b>") + '\n');
    const auto dialog = MakeDialog();
    EXPECT_EQ(dialog->windowTitle(), u"用户登录"_s);
    // The settings are in the local user as soon as the dialog exists.
    EXPECT_EQ(user_.IconIndex, 26);
    EXPECT_EQ(user_.Nickname, Cp936FromUtf8(u8"张三"));
    // The ID joins the two names given to the user in NewUser with a backslash.
    EXPECT_EQ(dialog->txtID->text(), u"PC1\\bob"_s);
    EXPECT_TRUE(dialog->txtID->isReadOnly());
    EXPECT_EQ(dialog->txtNickname->text(), u"张三"_s);
    EXPECT_EQ(dialog->txtComment->toPlainText(), u"第一行\n<b>第二行</b>"_s);
    EXPECT_EQ(dialog->cboIcon->count(), PictureTables::kAvatarCount);
    EXPECT_EQ(dialog->cboIcon->currentIndex(), 25);

    QStringList networks;
    for (int item = 0; item < dialog->cboNetwork->count(); ++item) {
        networks.append(dialog->cboNetwork->itemText(item));
    }
    EXPECT_EQ(networks, (QStringList{u"192.168.0.5"_s, u"10.0.0.2"_s}));
    EXPECT_EQ(dialog->cboNetwork->currentIndex(), 0);
    EXPECT_TRUE(dialog->btnOK->isEnabled());
    EXPECT_TRUE(dialog->lblNoNetwork->isHidden());
    EXPECT_TRUE(dialog->SettingsRead());
}

TEST_F(LoginDialogTest, ASettingsFileTooLargeToReadGivesTheDefaultsAndSaysSo) {
    // Nickname plus kSizeLimit newlines is over the limit, so nothing is taken and the nickname
    // falls back to the user's first name, PC1.
    WriteFile("[Config]\nNickname=Bob\n" + QByteArray(SettingsFile::kSizeLimit, '\n'));
    const auto dialog = MakeDialog();
    EXPECT_FALSE(dialog->SettingsRead());
    EXPECT_EQ(dialog->txtNickname->text(), u"PC1"_s);
}

TEST_F(LoginDialogTest, OkTakesTheEditsIntoTheUserAndTheFile) {
    struct Case {
        QString typedNickname;
        QByteArray nickname;
    };
    // Spaces and tabs around the nickname are removed and all blanks give an empty nickname, while
    // U+3000 is kept even where the plain space after it is dropped.
    const Case cases[] = {
        {u" \t王五  "_s, Cp936FromUtf8(u8"王五")},
        {u"   "_s, ""},
        // The ideographic space is no blank to remove.
        {u"\u3000李 四\u3000 "_s, Cp936FromUtf8(u8"\u3000李 四\u3000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedNickname.toStdString());
        const auto dialog = MakeDialog();
        const int result = RunWhileOpen(*dialog, [&] {
            dialog->cboNetwork->setCurrentIndex(1);
            dialog->cboIcon->setCurrentIndex(84);
            dialog->txtNickname->setText(c.typedNickname);
            dialog->txtComment->setPlainText(u" 你好\n\n再见 "_s);
            // Enter confirms even from inside the introduction.
            QTest::keyClick(dialog->txtComment, Qt::Key_Return);
        });
        EXPECT_EQ(result, TfrmLogin::kModalResultOK);
        EXPECT_EQ(user_.Address, "10.0.0.2");
        EXPECT_EQ(user_.IconIndex, 85);
        EXPECT_EQ(user_.Nickname, c.nickname);
        // The comment keeps its outer spaces; line breaks become CRLF in the user and {CR} in the
        // file, which is written with CRLF lines and a decimal IconIndex.
        EXPECT_EQ(user_.Comment, Cp936FromUtf8(u8" 你好\r\n\r\n再见 "));
        EXPECT_TRUE(dialog->SettingsSaved());
        EXPECT_EQ(FileContent(), "[Config]\r\nIconIndex=85\r\nNickname=" + c.nickname +
                                     "\r\nComment=" + Cp936FromUtf8(u8" 你好{CR}{CR}再见 ") +
                                     "\r\n");
    }
}

TEST_F(LoginDialogTest, CancelWritesNothing) {
    // 0x10 is read as 16, and the lowercase key with spaces around '=' still gives the nickname
    // Old.
    const QByteArray stored = "[Config]\r\nIconIndex=0x10\r\nnickname = Old\r\n";
    struct Way {
        const char* name;
        std::function<void(TfrmLogin&)> cancel;
    };
    const Way ways[] = {
        {"button", [](TfrmLogin& dialog) { dialog.btnCancel->click(); }},
        {"Esc", [](TfrmLogin& dialog) { QTest::keyClick(dialog.txtComment, Qt::Key_Escape); }},
        {"close", [](TfrmLogin& dialog) { dialog.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The file is written again before each way so each one starts from the same content.
        WriteFile(stored);
        const auto dialog = MakeDialog();
        const int result = RunWhileOpen(*dialog, [&] {
            dialog->txtNickname->setText(u"New"_s);
            dialog->cboIcon->setCurrentIndex(3);
            way.cancel(*dialog);
        });
        EXPECT_EQ(result, TfrmLogin::kModalResultCancel);
        EXPECT_EQ(FileContent(), stored);
        // The user keeps what was read, not what was typed.
        EXPECT_EQ(user_.Nickname, "Old");
        EXPECT_EQ(user_.IconIndex, 16);
        EXPECT_TRUE(user_.Address.isEmpty());
    }
}

TEST_F(LoginDialogTest, WithoutANetworkItSaysWhyAndOnlyCancelEndsTheDialog) {
    // Only loopback addresses are given, so the network list is empty.
    const auto dialog = MakeDialog({"127.0.0.1", "127.0.1.1"});
    bool stillOpen = false;
    const int result = RunWhileOpen(*dialog, [&] {
        EXPECT_EQ(dialog->cboNetwork->count(), 0);
        EXPECT_FALSE(dialog->btnOK->isEnabled());
        // The bottom strip says why, in place of the credits, and all of it shows.
        EXPECT_TRUE(dialog->lblNoNetwork->isVisible());
        EXPECT_EQ(dialog->lblNoNetwork->text(), u"未找到网络地址：请连接网络后重新启动。"_s);
        EXPECT_FALSE(dialog->Author->isVisible());
        EXPECT_TRUE(dialog->pnlBottom->contentsRect().contains(dialog->lblNoNetwork->geometry()));
        // Return, Enter and Alt+O are each tried; none of them may end the dialog.
        QTest::keyClick(dialog->txtNickname, Qt::Key_Return);
        QTest::keyClick(dialog->txtComment, Qt::Key_Enter);
        QTest::keyClick(dialog->txtNickname, Qt::Key_O, Qt::AltModifier);
        stillOpen = dialog->isVisible();
        dialog->btnCancel->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, TfrmLogin::kModalResultCancel);
    // No file existed before and none is made.
    EXPECT_FALSE(QFile::exists(path_));
}

// The superuser can make files in any folder.
bool CanCreateIn(const QString& folder) {
    QFile probe(folder + u"/probe"_s);
    // True only when the probe is both created and removed.
    return probe.open(QIODevice::WriteOnly) && probe.remove();
}

TEST_F(LoginDialogTest, AFailedWriteStillLogsIn) {
    QFile file(folder_.filePath(u"file"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A path under a plain file can never be created.
    QStringList places{folder_.filePath(u"file/lanchat.ini"_s)};
    const QString readOnly = folder_.filePath(u"read-only"_s);
    QDir().mkdir(readOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    // The read-only folder is tried only when this process cannot create files in it.
    if (!CanCreateIn(readOnly)) {
        places.append(readOnly + u"/lanchat.ini"_s);
    }
    for (const QString& place : places) {
        SCOPED_TRACE(place.toStdString());
        path_ = place;
        const auto dialog = MakeDialog();
        const int result = RunWhileOpen(*dialog, [&] {
            dialog->txtNickname->setText(u"Bob"_s);
            dialog->btnOK->click();
        });
        EXPECT_EQ(result, TfrmLogin::kModalResultOK);
        EXPECT_EQ(user_.Nickname, "Bob");
        EXPECT_EQ(user_.Address, "192.168.0.5");
        EXPECT_FALSE(QFile::exists(place));
        EXPECT_FALSE(dialog->SettingsSaved());
    }
}

TEST_F(LoginDialogTest, FocusStartsInTheNicknameAndTabGoesRound) {
    const auto dialog = MakeDialog();
    QWidget* first = nullptr;
    std::vector<QWidget*> visited;
    RunWhileOpen(*dialog, [&] {
        first = QApplication::focusWidget();
        // From txtID, five Tabs must pass through every field once and come back to it.
        dialog->txtID->setFocus();
        for (int step = 0; step < 5; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(QApplication::focusWidget());
        }
        dialog->btnCancel->click();
    });
    EXPECT_EQ(first, dialog->txtNickname);
    EXPECT_EQ(visited,
              (std::vector<QWidget*>{dialog->cboNetwork, dialog->cboIcon, dialog->txtNickname,
                                     dialog->txtComment, dialog->txtID}));
}

TEST_F(LoginDialogTest, TypingStopsAtTheLimits) {
    // 300 characters are more than the comment allows, yet the file's text is shown whole.
    const QString longComment = QString(300, u'长');
    WriteFile("[Config]\nComment=" + EncodeCp936(longComment) + '\n');
    const auto dialog = MakeDialog();
    // What the file holds is shown whole; it can only get shorter.
    EXPECT_EQ(dialog->txtComment->toPlainText(), longComment);
    dialog->txtComment->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog->txtComment, u"x"_s);
    EXPECT_EQ(dialog->txtComment->toPlainText(), longComment);
    QTest::keyClick(dialog->txtComment, Qt::Key_Backspace);
    // Typing at the end added nothing, and one Backspace leaves 299.
    EXPECT_EQ(dialog->txtComment->toPlainText(), longComment.first(299));

    dialog->txtComment->clear();
    dialog->txtComment->insertPlainText(u"开头"_s);
    dialog->txtComment->moveCursor(QTextCursor::Start);
    dialog->txtComment->insertPlainText(QString(300, u'中'));
    // Of the 300 inserted before the 2 existing characters only 254 are kept, so the comment holds
    // 256 at most.
    EXPECT_EQ(dialog->txtComment->toPlainText(), QString(254, u'中') + u"开头"_s);

    dialog->txtNickname->clear();
    QTest::keyClicks(dialog->txtNickname, QString(40, u'n'));
    // 40 characters typed, kNicknameLimit kept.
    EXPECT_EQ(dialog->txtNickname->text(), QString(TfrmLogin::kNicknameLimit, u'n'));
}

TEST_F(LoginDialogTest, DoubleClickShowsAnotherRandomLogo) {
    // Same seed as random_, so these draws match the dialog's: one logo when it is made, then one
    // per double click, each numbered 1 to 25.
    QRandomGenerator expected(42);
    const auto dialog = MakeDialog();
    for (int shown = 0; shown < 6; ++shown) {
        const std::optional<QImage> logo = PictureTables::LoadLogo(expected.bounded(1, 26));
        ASSERT_TRUE(logo.has_value());
        const QImage onScreen = dialog->imgLogo->pixmap().toImage();
        // Converting to the format on screen leaves only the pixels to compare.
        EXPECT_EQ(onScreen, logo->convertToFormat(onScreen.format())) << shown;
        QTest::mouseDClick(dialog->imgLogo, Qt::LeftButton);
    }
}

// The avatar 2 pixels in from the corner of an item filled with the background.
QImage AvatarItem(qint32 avatar, QSize size, const QColor& background) {
    QImage item(size, QImage::Format_RGB32);
    item.fill(background);
    QPainter painter(&item);
    painter.drawImage(2, 2, *Pictures().Avatar(avatar));
    return item;
}

TEST_F(LoginDialogTest, TheAvatarListShowsAvatarsOnly) {
    const auto dialog = MakeDialog();
    dialog->cboIcon->setCurrentIndex(40);
    dialog->show();
    dialog->cboIcon->showPopup();
    QAbstractItemView* view = dialog->cboIcon->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    // Network rows are 14 pixels high; avatar rows are checked below at 36.
    EXPECT_EQ(dialog->cboNetwork->view()->sizeHintForRow(0), 14);

    // Rows around the current item 40: row r shows avatar r + 1, and only the current row has the
    // highlight background.
    for (const int row : {39, 40, 41}) {
        SCOPED_TRACE(row);
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        const QRect item = view->visualRect(index);
        const QImage shot =
            view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(item.height(), 36);
        const QColor background =
            view->palette().color(row == 40 ? QPalette::Highlight : QPalette::Base);
        EXPECT_EQ(shot.copy(item), AvatarItem(row + 1, item.size(), background));
    }

    // With LANCHAT_SCREENSHOTS set, pictures of both lists and of the skinned, plain and
    // no-network dialogs are saved there; otherwise nothing is written.
    const QString folder = qEnvironmentVariable("LANCHAT_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        view->window()->grab().save(folder + u"/login-avatar-list.png"_s);
        dialog->cboIcon->hidePopup();
        dialog->cboNetwork->showPopup();
        dialog->cboNetwork->view()->window()->grab().save(folder + u"/login-network-list.png"_s);
        dialog->cboNetwork->hidePopup();
        dialog->grab().save(folder + u"/login-skinned.png"_s);
        const auto plain = MakeDialog(kAddresses, SkinOff());
        plain->show();
        plain->grab().save(folder + u"/login-plain.png"_s);
        // An empty address list gives the no-network strip.
        const auto noNetwork = MakeDialog({}, SkinOff());
        noNetwork->show();
        noNetwork->grab().save(folder + u"/login-no-network.png"_s);
    }
}

}  // namespace
}  // namespace lanchat
