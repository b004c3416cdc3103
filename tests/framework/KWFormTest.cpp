/*
 * Checks the skinned top-level form: how it grows around its client panel, which caption buttons
 * and hints it shows, how mouse zones on its frame and caption move, resize, maximise and fit it,
 * and which colours and pictures it paints. Each test builds a DesignedForm, which puts a line
 * edit in the client panel and sets a title before it calls FormCreate. Mouse input is sent as
 * synthetic QMouseEvents straight to the form or its caption label through MoveMouse and Press. A
 * drag is therefore a press, one or more moves with the left button held, and a release.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include "framework/Hints.h"
#include "framework/KWForm.h"
#include "support/TestSkins.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::SkinOff;
using testing::SkinOn;

// A form with one designed control at (5, 5) of its client area.
struct DesignedForm {
    // The edit and the title are in place before FormCreate, so the form is built around a client
    // area that already holds its control.
    explicit DesignedForm(const Skin& skin,
                          TKWForm::BorderStyle style = TKWForm::BorderStyle::Sizeable)
        : form(skin, style), edit(new QLineEdit(form.ClientPanel())) {
        edit->setGeometry(5, 5, 100, 20);
        form.setWindowTitle(u"测试窗口"_s);
        form.FormCreate();
    }
    TKWForm form;
    QLineEdit* edit;
};

// Collects the form's direct HitLabel children other than the caption label and skips hidden ones,
// so the count covers only the buttons the frame style shows.
std::vector<HitLabel*> VisibleCaptionButtons(const TKWForm& form) {
    std::vector<HitLabel*> buttons;
    for (HitLabel* label : form.findChildren<HitLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label != form.CaptionLabel() && !label->isHidden()) {
            buttons.push_back(label);
        }
    }
    return buttons;
}

void MoveMouse(QWidget& widget, QPoint local, Qt::MouseButtons buttons = Qt::NoButton) {
    // For a move, the changed button is Qt::NoButton; buttons is the set held down, so passing
    // Qt::LeftButton makes this a drag step.
    QMouseEvent move(QEvent::MouseMove, local, widget.mapToGlobal(local), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

// One left-button event serves for both press and release by passing the type; a release still
// names LeftButton in both fields.
void Press(QWidget& widget, QPoint local, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent press(type, local, widget.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

TEST(KWForm, SkinnedFormGrowsByBorderAndCaptionAndKeepsItsControlsInPlace) {
    DesignedForm designed(SkinOn());
    TKWForm& form = designed.form;
    ASSERT_TRUE(form.SkinActive());
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    // Skinned, the 512x360 client panel gains a 10-pixel border on each side and a 36-pixel top:
    // 10+512+10 = 532 wide and 36+360+10 = 406 high.
    EXPECT_EQ(form.size(), QSize(532, 406));
    EXPECT_GE(form.minimumWidth(), 240);
    EXPECT_GE(form.minimumHeight(), 46);
    EXPECT_EQ(form.ClientPanel()->geometry(), QRect(10, 36, 512, 360));
    // The edit designed at (5, 5) lands at (10+5, 36+5) = (15, 41), so the panel moves and its
    // controls keep their place in it.
    EXPECT_EQ(designed.edit->mapTo(&form, QPoint(0, 0)), QPoint(15, 41));
    EXPECT_EQ(VisibleCaptionButtons(form).size(), 3u);
    // A hint is a tooltip part and a status part joined by '|'; the caption label's tooltip part
    // is empty.
    EXPECT_EQ(HintOf(form.CaptionLabel()), u"|标题栏"_s);

    form.show();
    form.resize(700, 500);
    // Once shown, the new size may arrive later, so the test waits for the panel to reach 700-20 =
    // 680 wide; its height becomes 500-46 = 454.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ClientPanel()->width() == 680; }));
    EXPECT_EQ(form.ClientPanel()->geometry(), QRect(10, 36, 680, 454));
    // At 700 wide, the caption label runs from x=100 to x=600 and is 16 pixels high at y=6.
    EXPECT_EQ(form.CaptionLabel()->geometry(), QRect(100, 6, 500, 16));
}

TEST(KWForm, WithoutTheSkinItIsAPlainFramedWindow) {
    DesignedForm designed(SkinOff());
    EXPECT_FALSE(designed.form.SkinActive());
    EXPECT_FALSE(designed.form.windowFlags() & Qt::FramelessWindowHint);
    // Unskinned, the form is just its client area: 512x360, with no caption label and the edit
    // still at (5, 5).
    EXPECT_EQ(designed.form.size(), QSize(512, 360));
    EXPECT_EQ(designed.form.CaptionLabel(), nullptr);
    EXPECT_EQ(designed.edit->mapTo(&designed.form, QPoint(0, 0)), QPoint(5, 5));
}

TEST(KWForm, DialogFrameHasOnlyCloseAndNeitherResizesNorFits) {
    DesignedForm designed(SkinOn(), TKWForm::BorderStyle::Dialog);
    TKWForm& form = designed.form;
    form.move(200, 150);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.FixedFrame());
    // A dialog frame pins both minimum and maximum to its created size and shows one caption
    // button.
    EXPECT_EQ(form.minimumSize(), QSize(532, 406));
    EXPECT_EQ(form.maximumSize(), QSize(532, 406));
    EXPECT_EQ(VisibleCaptionButtons(form).size(), 1u);

    // On a sizeable form, a point this near the corner is a grip (SizeMode 4 at (3, 3) below), but
    // here it gives 0.
    MoveMouse(form, QPoint(2, 2));
    EXPECT_EQ(form.SizeMode(), 0);
    const QRect before = form.geometry();
    form.MaximizeClick();
    form.MinimizeClick();
    form.CaptionDblClick();
    // Maximise, minimise and the caption double-click, which fits a sizeable form to the work
    // area, all leave a dialog's geometry and state unchanged.
    EXPECT_EQ(form.geometry(), before);
    EXPECT_FALSE(form.isMaximized());
    EXPECT_FALSE(form.isMinimized());

    // The caption still moves it.
    Press(*form.CaptionLabel(), QPoint(50, 5));
    MoveMouse(*form.CaptionLabel(), QPoint(80, 25), Qt::LeftButton);
    Press(*form.CaptionLabel(), QPoint(80, 25), QEvent::MouseButtonRelease);
    // The drag from (50, 5) to (80, 25) on the caption moves the window by (30, 20).
    EXPECT_EQ(form.pos(), before.topLeft() + QPoint(30, 20));
}

TEST(KWForm, AClickOnTheCaptionMovesNothingAndOnlyADragMoves) {
    DesignedForm designed(SkinOn());
    TKWForm& form = designed.form;
    form.move(200, 150);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint before = form.pos();
    // This distance is one pixel short of the platform's drag threshold, so a move this far still
    // counts as a click.
    const int below = QApplication::startDragDistance() - 1;

    // A press, a tremble under the drag distance and a release: the window stays, and is
    // not glued to the pointer afterwards.
    Press(*form.CaptionLabel(), QPoint(50, 5));
    MoveMouse(*form.CaptionLabel(), QPoint(50 + below, 5), Qt::LeftButton);
    Press(*form.CaptionLabel(), QPoint(50 + below, 5), QEvent::MouseButtonRelease);
    // A move with no button after the release must not carry the window along.
    MoveMouse(*form.CaptionLabel(), QPoint(150, 40));
    EXPECT_EQ(form.pos(), before);

    // A drag moves it by the whole way from the press.
    Press(*form.CaptionLabel(), QPoint(50, 5));
    MoveMouse(*form.CaptionLabel(), QPoint(50, 5 + below + 1), Qt::LeftButton);
    // Once the threshold is crossed, the window moves by the full below+1 pixels from the press
    // point, not just by the part beyond the threshold.
    EXPECT_EQ(form.pos(), before + QPoint(0, below + 1));
    Press(*form.CaptionLabel(), QPoint(50, 5 + below + 1), QEvent::MouseButtonRelease);
}

TEST(KWForm, OnlyTheCaptionButtonsShowTooltips) {
    DesignedForm designed(SkinOn());
    for (const HitLabel* button : VisibleCaptionButtons(designed.form)) {
        EXPECT_FALSE(button->toolTip().isEmpty());
    }
    EXPECT_TRUE(designed.form.CaptionLabel()->toolTip().isEmpty());
    auto* labelled = new QLabel(designed.form.ClientPanel());
    SetHint(labelled, u"tip|status"_s);
    // A hinted control in the client area gets no tooltip; only its status part, after the '|', is
    // reported.
    EXPECT_TRUE(labelled->toolTip().isEmpty());
    EXPECT_EQ(StatusTextAt(labelled), u"status"_s);
}

TEST(KWForm, SizeableFormsAreWindowsAndDialogsStayDialogsAllWithTheProgramIcon) {
    // Both skin states must agree on window type and icon.
    for (const bool skinned : {true, false}) {
        DesignedForm window(skinned ? SkinOn() : SkinOff());
        DesignedForm dialog(skinned ? SkinOn() : SkinOff(), TKWForm::BorderStyle::Dialog);
        EXPECT_EQ(window.form.windowType(), Qt::Window);
        EXPECT_EQ(dialog.form.windowType(), Qt::Dialog);
        for (const TKWForm* form : {&window.form, &dialog.form}) {
            EXPECT_EQ(form->windowIcon().availableSizes(), TKWForm::ProgramIcon().availableSizes());
        }
    }
    EXPECT_TRUE(TKWForm::ProgramIcon().availableSizes().contains(QSize(32, 32)));
}

TEST(KWForm, ZonesSetTheSizeModeAndCursorAndAPressResizes) {
    DesignedForm designed(SkinOn());
    TKWForm& form = designed.form;
    form.setGeometry(100, 100, 532, 406);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    MoveMouse(form, QPoint(3, 3));
    // SizeMode numbers the grips: (3, 3) in the top-left corner gives 4 with the diagonal cursor.
    // (7, 200) lies inside the 10-pixel left border yet gives 0 and the arrow, so not all of the
    // border is a grip there.
    EXPECT_EQ(form.SizeMode(), 4);
    EXPECT_EQ(form.cursor().shape(), Qt::SizeFDiagCursor);
    MoveMouse(form, QPoint(7, 200));
    EXPECT_EQ(form.SizeMode(), 0);
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);

    // Without a window manager the form resizes itself.
    MoveMouse(form, QPoint(529, 403));
    EXPECT_EQ(form.SizeMode(), 8);
    // The bottom-right grip at (529, 403), three pixels in from each edge, gives 8; dragging it by
    // (40, 20) grows 532x406 to 572x426.
    Press(form, QPoint(529, 403));
    MoveMouse(form, QPoint(569, 423), Qt::LeftButton);
    Press(form, QPoint(569, 423), QEvent::MouseButtonRelease);
    EXPECT_EQ(form.size(), QSize(572, 426));
}

TEST(KWForm, MaximiseButtonSwapsPictureHintAndState) {
    DesignedForm designed(SkinOn());
    TKWForm& form = designed.form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Each hint is read after grab has rendered the form.
    form.grab();
    EXPECT_EQ(HintOf(form.MaxButton()), u"最大化|将窗口最大化以占满桌面"_s);
    form.MaximizeClick();
    // The state change may arrive later, so the test waits for it before it reads the hint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isMaximized(); }));
    form.grab();
    EXPECT_EQ(HintOf(form.MaxButton()), u"还原|将窗口还原到默认大小"_s);
    form.MaximizeClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isMaximized(); }));
    form.grab();
    EXPECT_EQ(HintOf(form.MaxButton()), u"最大化|将窗口最大化以占满桌面"_s);
}

TEST(KWForm, CaptionDoubleClickFitsTheWorkArea) {
    DesignedForm designed(SkinOn());
    designed.form.show();
    designed.form.CaptionDblClick();
    // The double-click sets the form to the screen's available area, shrunk by 8 pixels on every
    // side.
    EXPECT_EQ(designed.form.geometry(),
              designed.form.screen()->availableGeometry().adjusted(8, 8, -8, -8));
}

TEST(KWForm, SkinnedColoursHoldWhateverTheDesktopScheme) {
    const QPalette desktop = QApplication::palette();
    QPalette dark = desktop;
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Window, Qt::darkGray);
    // A dark desktop palette set before the form is built must not reach the skinned edit or the
    // client panel.
    QApplication::setPalette(dark);
    DesignedForm designed(SkinOn());
    EXPECT_EQ(designed.edit->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(designed.edit->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(designed.form.ClientPanel()->palette().color(QPalette::Window),
              QColor(233, 233, 233));
    // Puts the desktop palette back so that later tests do not inherit the dark one.
    QApplication::setPalette(desktop);
}

TEST(KWForm, PaintedSkinShowsTheCaptionBarAndTitle) {
    DesignedForm designed(SkinOn());
    const QImage shot = designed.form.grab().toImage();
    const QImage& bar = SkinOn().SkinCaptionBar;
    // The grab is compared with the skin's caption bar image: its left part matches column for
    // column, and its right end is anchored to the form's right edge, so form column 531-50
    // matches image column 239-50.
    EXPECT_EQ(shot.pixel(50, 20), bar.pixel(50, 20));
    EXPECT_EQ(shot.pixel(531 - 50, 30), bar.pixel(239 - 50, 30));
    EXPECT_EQ(designed.form.CaptionLabel()->text(), u"测试窗口"_s);
}

}  // namespace
}  // namespace lanchat
