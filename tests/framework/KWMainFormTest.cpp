/*
 * Tests the main form built on the skinned form: its title composed from version information, the
 * tray icon and its tip taken once, global hot keys, the ways a hidden window comes back, and the
 * status panel that shows hints. The MainFormTest fixture hands the form a fake tray and a fake
 * hot-key host and keeps raw pointers to them. Through those pointers, tests script the fakes'
 * answers (available, refuse, stuck), fire their callbacks and read back what the form asked of
 * them. A case table pins which tray activations ask for the window under each tray protocol.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "chat/Cp936Text.h"
#include "framework/FileVerInfo.h"
#include "framework/Hints.h"
#include "framework/KWMainForm.h"
#include "framework/QtTrayHost.h"
#include "support/FakeDesktopHosts.h"
#include "support/TestSkins.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::SkinOff;
using testing::SkinOn;

class MainFormTest : public ::testing::Test {
  protected:
    MainFormTest() {
        auto tray = std::make_unique<testing::FakeTray>();
        auto hotKeys = std::make_unique<testing::FakeHotKeys>();
        // The raw pointers are taken before ownership moves into the form; they stay valid as long
        // as form_ does.
        tray_ = tray.get();
        hotKeys_ = hotKeys.get();
        form_ = std::make_unique<TKWAppMainFormA>(SkinOn(), nullptr, std::move(tray),
                                                  std::move(hotKeys));
        // The title is set before FormCreate; the tray tip checks below expect this text.
        form_->setWindowTitle(u"局域网聊天室 v1.3.8"_s);
        form_->FormCreate();
    }

    testing::FakeTray* tray_;
    testing::FakeHotKeys* hotKeys_;
    std::unique_ptr<TKWAppMainFormA> form_;
};

TEST(ApplicationTitle, GainsTheVersionWhenThereIsOne) {
    // With no version numbers, the name comes back unchanged.
    TFileVerInfo version(QString{});
    EXPECT_EQ(TKWMainForm::ComposeApplicationTitle(u"局域网聊天室"_s, version), u"局域网聊天室"_s);
    version.Major = 1;
    version.Minor = 3;
    version.Release = 8;
    // The build number 1650 never shows; the title carries only major.minor.release.
    version.Build = 1650;
    version.FileDescription = Cp936FromUtf8(u8"说明");
    EXPECT_EQ(TKWMainForm::ComposeApplicationTitle(u"局域网聊天室"_s, version),
              u"局域网聊天室 v1.3.8"_s);
    // An empty name falls back to the file description, stored as CP936 bytes and decoded for the
    // title.
    EXPECT_EQ(TKWMainForm::ComposeApplicationTitle(QString(), version), u"说明 v1.3.8"_s);
}

TEST_F(MainFormTest, TrayIconIsShownOnceWithATipTakenOnce) {
    form_->SetTrayShown(true);
    // The second show is ignored, so exactly one show is recorded.
    form_->SetTrayShown(true);
    EXPECT_TRUE(form_->TrayShown());
    EXPECT_EQ(tray_->shows, std::vector<QString>{u"局域网聊天室 v1.3.8"_s});

    // The tip is taken only at the first show: after the caption changes, two hides count once,
    // and showing again still uses the old tip.
    form_->setWindowTitle(u"another caption"_s);
    form_->SetTrayShown(false);
    form_->SetTrayShown(false);
    EXPECT_EQ(tray_->hides, 1);
    form_->SetTrayShown(true);
    EXPECT_EQ(tray_->shows.back(), u"局域网聊天室 v1.3.8"_s);
}

TEST_F(MainFormTest, TipIsTheCaptionsFirst63Bytes) {
    // "ab" and 31 two-byte characters make 64 bytes: the cut falls inside the last one.
    form_->setWindowTitle(u"ab"_s + QString(31, QChar(0x804A)));
    form_->SetTrayShown(true);
    EXPECT_EQ(form_->TrayTip().size(), 63);
    EXPECT_EQ(form_->TrayTip(), EncodeCp936(form_->windowTitle()).left(63));
    // The half character left at byte 63 is dropped when the tip reaches the tray, leaving "ab"
    // and 30 whole characters.
    EXPECT_EQ(tray_->shows.back(), u"ab"_s + QString(30, QChar(0x804A)));
}

TEST_F(MainFormTest, WithoutANotificationAreaTheIconStaysAbsent) {
    // A fake tray that reports no notification area makes the show fail, so TrayShown stays false.
    tray_->available = false;
    form_->SetTrayShown(true);
    EXPECT_FALSE(form_->TrayShown());
}

TEST_F(MainFormTest, ChangingThePictureShowsTheIconFirst) {
    const QIcon other(QPixmap(16, 16));
    // Setting a picture on a hidden icon shows the icon once and passes it the given picture,
    // compared by cache key.
    form_->SetTrayIcon(other);
    EXPECT_TRUE(form_->TrayShown());
    EXPECT_EQ(tray_->shows.size(), 1u);
    ASSERT_EQ(tray_->icons.size(), 1u);
    EXPECT_EQ(tray_->icons[0].cacheKey(), other.cacheKey());
}

TEST_F(MainFormTest, HotKeyBookkeeping) {
    form_->AddHotKey('C', MOD_WIN, 6300);
    form_->AddHotKey('D', MOD_WIN, 6300);  // the id is taken: nothing happens
    form_->RemoveHotKey(1234);             // never registered: nothing happens
    EXPECT_EQ(form_->HotKeys(), QList<int>{6300});
    // MOD_WIN reaches the host as modifier 8, and only the first registration for id 6300 is made.
    EXPECT_EQ(hotKeys_->registered, (std::vector<std::array<int, 3>>{{6300, 'C', 8}}));
    EXPECT_TRUE(hotKeys_->unregistered.empty());

    hotKeys_->refuse = true;
    // A refused registration adds nothing to the list.
    form_->AddHotKey('E', MOD_WIN, 7);
    EXPECT_EQ(form_->HotKeys(), QList<int>{6300});

    hotKeys_->stuck = true;
    // When unregistering fails, the id stays in the list.
    form_->RemoveHotKey(6300);
    EXPECT_EQ(form_->HotKeys(), QList<int>{6300});
    hotKeys_->stuck = false;
    // FormDestroy empties the hot-key list and hides the tray icon.
    form_->FormDestroy();
    EXPECT_TRUE(form_->HotKeys().isEmpty());
    EXPECT_FALSE(form_->TrayShown());
}

TEST_F(MainFormTest, HotKeyAndDoubleClickBringAHiddenWindowBack) {
    form_->show();
    form_->SetTrayShown(true);
    // With the tray icon shown, minimising hides the window.
    form_->MinimizeClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }));

    // Hot key 6300 brings the window back visible and not minimised; the tray's restore does the
    // same for a plain hide.
    hotKeys_->onPressed(6300);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(form_->isMinimized());

    form_->hide();
    tray_->onRestore();
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainFormTest, TheMinimiseButtonLeavesTheIconsWindowAndTooltipsAlone) {
    QWidget iconWindow(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QLabel tooltip(u"tip"_s, nullptr, Qt::ToolTip);
    form_->show();
    iconWindow.show();
    tooltip.show();
    // The minimise button acts only on this form, not on the application's other top-level windows
    // or tooltips.
    form_->MinimizeClick();
    EXPECT_TRUE(form_->isMinimized());
    EXPECT_FALSE(iconWindow.isMinimized());
    EXPECT_FALSE(tooltip.isMinimized());
}

TEST(QtTrayHost, TheDesktopsOwnGestureAsksForTheWindow) {
    using Reason = QSystemTrayIcon::ActivationReason;
    // Under XEmbed only a double-click asks for the window; under StatusNotifierItem a single
    // trigger does too; context and middle clicks do not under either.
    const struct {
        Reason reason;
        TrayProtocol protocol;
        bool asks;
    } cases[] = {
        {Reason::DoubleClick, TrayProtocol::XEmbed, true},
        {Reason::Trigger, TrayProtocol::XEmbed, false},
        {Reason::Context, TrayProtocol::XEmbed, false},
        {Reason::MiddleClick, TrayProtocol::XEmbed, false},
        {Reason::Trigger, TrayProtocol::StatusNotifierItem, true},
        {Reason::DoubleClick, TrayProtocol::StatusNotifierItem, true},
        {Reason::Context, TrayProtocol::StatusNotifierItem, false},
        {Reason::MiddleClick, TrayProtocol::StatusNotifierItem, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtTrayHost::AsksForWindow(c.reason, c.protocol), c.asks)
            << c.reason << " " << static_cast<int>(c.protocol);
    }
}

TEST_F(MainFormTest, EscapeAndEnterDoNotCloseTheMainWindow) {
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // Neither key closes or hides the main window.
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QTest::keyClick(form_.get(), Qt::Key_Return);
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainFormTest, MinimisingWithoutTheIconKeepsTheWindow) {
    form_->show();
    // With no tray icon, minimising leaves the window visible; the short wait gives a delayed hide
    // time to show up.
    form_->showMinimized();
    QTest::qWait(20);
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainFormTest, StatusPanelShowsTheHintUnderTheMouse) {
    auto* labelled = new QLabel(form_->ClientPanel());
    SetHint(labelled, u"tip|status of the label"_s);
    auto* inner = new QLabel(labelled);
    auto* bare = new QLabel(form_->ClientPanel());

    QEvent enter(QEvent::Enter);
    // Entering a hinted label shows its status part, and a child without a hint shows its nearest
    // hinted ancestor's. A control with none shows the ready text, and the status panel itself
    // shows its own fixed text.
    QApplication::sendEvent(labelled, &enter);
    EXPECT_EQ(form_->StatusBar()->text(), u"status of the label"_s);
    QApplication::sendEvent(inner, &enter);
    EXPECT_EQ(form_->StatusBar()->text(), u"status of the label"_s);
    QApplication::sendEvent(bare, &enter);
    EXPECT_EQ(form_->StatusBar()->text(), u"就绪."_s);
    QApplication::sendEvent(form_->StatusBar(), &enter);
    EXPECT_EQ(form_->StatusBar()->text(), u"☆ Zorvex制作 ☆"_s);
}

TEST_F(MainFormTest, StatusPanelSitsAtTheBottomOfTheClientArea) {
    form_->resize(800, 600);
    const QRect client = form_->ClientPanel()->geometry();
    // The panel is 23 pixels high, spans the full client width and sits at its bottom.
    EXPECT_EQ(form_->StatusBar()->geometry(), QRect(0, client.height() - 23, client.width(), 23));
}

}  // namespace
}  // namespace lanchat
