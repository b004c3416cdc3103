/*
 * Tests for the send bar: its face grid, its entry line and its buttons, with the bar placed in a
 * 512 × 360 window as the main window has it. The fixture seeds the face choice with 1 and gives
 * the floating grid the window as its parent. The tests drive the bar with mouse clicks, keys and
 * input method events, then check faces, focus, signals, geometry and grabbed pixels. Several
 * tests first call dgFaceClick to settle the first face, then open the grid with the face button
 * and close it by clicking, pressing keys or moving focus.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "chat/Cp936Text.h"
#include "framework/ChineseFont.h"
#include "framework/KWForm.h"
#include "resources/PictureTables.h"
#include "support/SharedPictures.h"
#include "ui/main/FacePicker.h"
#include "ui/main/SendBar.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::Pictures;

// A face as a 20 × 20 control shows it: drawn over the background colour.
QImage FaceOver(qint32 face, const QColor& background) {
    // A 20 × 20 RGB32 image filled with the background, with the face drawn at its corner, so
    // transparent parts take the background colour.
    QImage expected(20, 20, QImage::Format_RGB32);
    expected.fill(background);
    QPainter painter(&expected);
    painter.drawImage(0, 0, *Pictures().Face(face));
    return expected;
}

QImage Shot(QWidget* widget, const QRect& area) {
    // RGB32 makes the grabs comparable with FaceOver images.
    return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// The send bar where the main window has it at its designed size: under the chat panes,
// right of the participant column, with the face grid floating over the window.
class SendBarTest : public ::testing::Test {
  protected:
    // The bar's top edge is at y = 301, which the grid's bottom edge must meet.
    static constexpr QPoint kBarPlace{163, 301};

    // Seed 1 makes the first face the same on every run. The test below recomputes it with its own
    // generator of seed 1.
    SendBarTest() : random_(1), bar_(Pictures(), &window_, random_) {
        window_.setFont(SongTi12());
        window_.resize(512, 360);
        bar_.move(kBarPlace);
        bar_.SetFacePickerParent(&window_);
        window_.show();
        window_.activateWindow();
        // EXPECT rather than ASSERT is used here, since gtest's fatal assertions cannot be used in
        // a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    void OpenGrid() {
        QTest::mouseClick(bar_.btnFace, Qt::LeftButton);
        // ASSERTs in a helper return only from the helper. The calling test goes on after a
        // failure.
        ASSERT_TRUE(bar_.dgFace->isVisible());
        ASSERT_TRUE(bar_.dgFace->hasFocus());
    }

    void ClickCell(int row, int col) {
        QTest::mouseClick(bar_.dgFace, Qt::LeftButton, {}, FacePicker::CellRect(row, col).center());
    }

    // Chooses a known face through the grid.
    void ChooseFace(qint32 face) {
        OpenGrid();
        // Ten faces per row. For example, face 44 is row 3 + 1 = 4 and column 3.
        ClickCell((face - 1) / 10, (face - 1) % 10);
        ASSERT_EQ(bar_.CurrentFace(), face);
    }

    void ExpectClosedOn(qint32 face) {
        EXPECT_EQ(bar_.CurrentFace(), face);
        EXPECT_TRUE(bar_.dgFace->isHidden());
        EXPECT_EQ(bar_.dgFace->CurrentCellFace(), face);
        // The bar's face control must show the chosen face over the bar's window colour.
        EXPECT_EQ(Shot(bar_.imgFace, bar_.imgFace->rect()),
                  FaceOver(face, bar_.palette().color(QPalette::Window)));
    }

    // Members are built in order and destroyed in reverse. So the window exists before the bar
    // that takes it as parent, and the bar is destroyed first.
    QWidget window_;
    QRandomGenerator random_;
    SendBar bar_;
};

TEST_F(SendBarTest, FirstRunHidesTheGridAndShowsARandomFaceWithItsCell) {
    // Face 0 means no face has been chosen yet, while the grid is still showing.
    EXPECT_EQ(bar_.CurrentFace(), 0);
    EXPECT_TRUE(bar_.dgFace->isVisible());
    // Left edge in line with bvlFace, bottom edge on the bar's top edge.
    EXPECT_EQ(bar_.dgFace->geometry(), QRect(221, 45, 256, 256));

    bar_.dgFaceClick();
    // bounded(96) gives 0 to 95, so the face is 1 to 96.
    ExpectClosedOn(static_cast<qint32>(QRandomGenerator(1).bounded(96)) + 1);

    bar_.dgFaceClick();  // a run while the grid is hidden changes nothing
    ExpectClosedOn(static_cast<qint32>(QRandomGenerator(1).bounded(96)) + 1);
}

TEST(SendBarFirstFaceTest, EverySeedGivesAFaceFrom1To96) {
    QWidget window;
    // The loop covers 300 seeds. Each bar gets its own generator and ends up with its face cell
    // current.
    for (quint32 seed = 0; seed < 300; ++seed) {
        QRandomGenerator random(seed);
        SendBar bar(Pictures(), &window, random);
        bar.dgFaceClick();
        ASSERT_GE(bar.CurrentFace(), 1);
        ASSERT_LE(bar.CurrentFace(), 96);
        ASSERT_EQ(bar.dgFace->CurrentCellFace(), bar.CurrentFace());
    }
}

TEST_F(SendBarTest, ClickingACellChoosesItsFaceButEmptyCellsChangeNothing) {
    bar_.dgFaceClick();
    struct Case {
        int row;
        int col;
        qint32 face;  // after the click
    };
    // (9, 5) is face 96, the last one. (9, 6) and (9, 9) are empty cells and keep 96. Clicking 44
    // twice shows that choosing the current face again still closes the grid.
    for (const Case& c : {Case{0, 0, 1}, Case{9, 5, 96}, Case{9, 6, 96}, Case{9, 9, 96},
                          Case{4, 3, 44}, Case{4, 3, 44}}) {
        SCOPED_TRACE(::testing::Message() << "cell " << c.row << "," << c.col);
        OpenGrid();
        ClickCell(c.row, c.col);
        ExpectClosedOn(c.face);
        // After each choice the focus goes back to the message line.
        EXPECT_TRUE(bar_.txtMessage->hasFocus());
    }
}

// Keys move the current cell as a draw grid moves it, and every move chooses its face at
// once. A key that moves nothing leaves the grid open; a move onto an empty cell closes it and
// keeps the face.
TEST_F(SendBarTest, KeysMoveTheCurrentCellAndChooseAtOnce) {
    bar_.dgFaceClick();
    constexpr Qt::KeyboardModifiers kNone;
    constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
    struct Case {
        qint32 from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qint32 face;  // afterwards
        bool closes;
    };
    // The grid has ten columns and cells 97 to 100 are empty. Up and Down move by ten, Home and
    // End go to the row's ends, Ctrl+Home goes to face 1, and the page keys go to the top or
    // bottom row of the same column. For example, from 44 PageDown goes to 9 × 10 + 3 + 1 = 94.
    // Escape and any key that cannot move keep the grid open.
    const Case cases[] = {
        {44, Qt::Key_Right, kNone, 45, true},
        {44, Qt::Key_Left, kNone, 43, true},
        {44, Qt::Key_Up, kNone, 34, true},
        {44, Qt::Key_Down, kNone, 54, true},
        {44, Qt::Key_Enter, kNone, 44, true},
        {44, Qt::Key_Escape, kNone, 44, false},
        {87, Qt::Key_Down, kNone, 87, true},  // into the empty cells
        {91, Qt::Key_Left, kNone, 91, false},
        {44, Qt::Key_Home, kNone, 41, true},
        {44, Qt::Key_End, kNone, 50, true},
        {41, Qt::Key_Home, kNone, 41, false},
        {50, Qt::Key_End, kNone, 50, false},
        {96, Qt::Key_Home, kNone, 91, true},
        {92, Qt::Key_End, kNone, 92, true},  // the last row ends in empty cells
        {44, Qt::Key_Home, Qt::ShiftModifier, 41, true},
        {44, Qt::Key_Home, kCtrl, 1, true},
        {1, Qt::Key_Home, kCtrl, 1, false},
        {44, Qt::Key_End, kCtrl, 44, true},  // the last cell is empty
        {44, Qt::Key_PageUp, kNone, 4, true},
        {44, Qt::Key_PageDown, kNone, 94, true},
        {4, Qt::Key_PageUp, kNone, 4, false},
        {94, Qt::Key_PageDown, kNone, 94, false},
        {8, Qt::Key_PageDown, kNone, 8, true},  // face 98 would be below
        {44, Qt::Key_PageUp, kCtrl, 4, true},
        {44, Qt::Key_PageDown, kCtrl, 94, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "face " << c.from << ", key " << c.key
                                          << ", modifiers " << c.modifiers.toInt());
        ChooseFace(c.from);
        OpenGrid();
        QTest::keyClick(bar_.dgFace, c.key, c.modifiers);
        if (c.closes) {
            ExpectClosedOn(c.face);
        } else {
            EXPECT_TRUE(bar_.dgFace->isVisible());
            EXPECT_EQ(bar_.CurrentFace(), c.face);
            EXPECT_EQ(bar_.dgFace->CurrentCellFace(), c.face);
        }
        // The grid must be closed here, so that the face button click in the next case's
        // ChooseFace opens it and does not close it.
        bar_.dgFaceExit();
    }
}

TEST_F(SendBarTest, LosingTheFocusOrASecondButtonClickClosesTheGrid) {
    bar_.dgFaceClick();
    ChooseFace(30);

    OpenGrid();
    QTest::mouseClick(bar_.txtMessage, Qt::LeftButton);
    EXPECT_TRUE(bar_.txtMessage->hasFocus());
    // Clicking into the message line takes the focus from the grid, which closes it on the face
    // chosen before.
    ExpectClosedOn(30);

    OpenGrid();
    QTest::mouseClick(bar_.btnFace, Qt::LeftButton);
    ExpectClosedOn(30);
}

TEST_F(SendBarTest, EnterAndTheSendButtonRequestASendAndTypingStopsAt256) {
    QSignalSpy sends(&bar_, &SendBar::sendRequested);
    bar_.txtMessage->setFocus();
    // Typing 300 characters leaves 256 in the line.
    QTest::keyClicks(bar_.txtMessage, QString(300, u'a'));
    EXPECT_EQ(bar_.txtMessage->text(), QString(256, u'a'));
    EXPECT_EQ(sends.count(), 0);

    // Return in the line requests a send, as the send button does.
    QTest::keyClick(bar_.txtMessage, Qt::Key_Return);
    EXPECT_EQ(sends.count(), 1);
    QTest::mouseClick(bar_.btnSend, Qt::LeftButton);
    EXPECT_EQ(sends.count(), 2);
    // Sending does not clear the line by itself; the chat room does once the line is out.
    EXPECT_EQ(bar_.txtMessage->text().size(), 256);

    bar_.ClearEntryAndFocus();
    EXPECT_TRUE(bar_.txtMessage->text().isEmpty());
    EXPECT_TRUE(bar_.txtMessage->hasFocus());
}

TEST_F(SendBarTest, EntryTextIsCodePage936) {
    const QByteArray bytes = Cp936FromUtf8(u8"大家好，我是小明！");
    // The entry takes and gives code page 936 bytes: set text is decoded for display, and
    // EntryText encodes it back to the same bytes.
    bar_.SetEntryText(bytes);
    EXPECT_EQ(bar_.txtMessage->text(), u"大家好，我是小明！"_s);
    EXPECT_EQ(bar_.EntryText(), bytes);

    bar_.txtMessage->clear();
    bar_.txtMessage->setFocus();
    // Chinese arrives from the input method, committed as a whole.
    QInputMethodEvent typed;
    typed.setCommitString(u"私聊"_s);
    QCoreApplication::sendEvent(bar_.txtMessage, &typed);
    QTest::keyClicks(bar_.txtMessage, u"ok"_s);
    // The committed characters come out as code page 936 bytes, followed by the typed ASCII
    // unchanged.
    EXPECT_EQ(bar_.EntryText(), QByteArray("\xcb\xbd\xc1\xc4ok"));
}

TEST_F(SendBarTest, KeyboardReachesTheEntryLineAndThePrivateBox) {
    EXPECT_FALSE(bar_.PrivateChecked());
    QTest::mouseClick(bar_.chkPrivate, Qt::LeftButton);
    EXPECT_TRUE(bar_.PrivateChecked());

    // Alt+T, sent to the window, reaches the entry line.
    QTest::keyClick(&window_, Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(bar_.txtMessage->hasFocus());
    QTest::keyClick(bar_.txtMessage, Qt::Key_Tab);
    EXPECT_TRUE(bar_.chkPrivate->hasFocus());
    QTest::keyClick(bar_.chkPrivate, Qt::Key_Space);
    EXPECT_FALSE(bar_.PrivateChecked());
}

TEST_F(SendBarTest, PickerButtonsRequestTheirDialogs) {
    QSignalSpy emotes(&bar_, &SendBar::emoteRequested);
    QSignalSpy predefined(&bar_, &SendBar::predefinedRequested);
    QTest::mouseClick(bar_.btnEmote, Qt::LeftButton);
    QTest::mouseClick(bar_.btnPreDef, Qt::LeftButton);
    EXPECT_EQ(emotes.count(), 1);
    EXPECT_EQ(predefined.count(), 1);
    // Clicking the emote button leaves the focus where it was.
    EXPECT_FALSE(bar_.btnEmote->hasFocus());
}

TEST_F(SendBarTest, AWiderBarStretchesTheEntryLineAndTheGridFollows) {
    bar_.dgFaceClick();
    window_.resize(612, 460);
    // The bar is 449 wide and its top is at y = 401.
    bar_.setGeometry(163, 401, 449, SendBar::kHeight);
    // The entry line takes the extra width. Each control to its right starts where the one before
    // it ends, and the emote button ends six pixels short of the bar's right edge, at 443.
    EXPECT_EQ(bar_.txtMessage->geometry(), QRect(84, 8, 220, 20));
    EXPECT_EQ(bar_.btnPreDef->geometry(), QRect(304, 8, 12, 19));
    EXPECT_EQ(bar_.chkPrivate->geometry(), QRect(326, 11, 45, 15));
    EXPECT_EQ(bar_.btnSend->geometry(), QRect(375, 7, 56, 22));
    EXPECT_EQ(bar_.btnEmote->geometry(), QRect(431, 7, 12, 22));
    OpenGrid();
    // The grid keeps its x position, and its bottom meets the bar's new top edge: 145 + 256 = 401.
    EXPECT_EQ(bar_.dgFace->geometry(), QRect(221, 145, 256, 256));
}

// The grid draws face y × 10 + x + 1 at (1, 1) in cell (y, x) and leaves the last four
// cells empty. Set LANCHAT_SCREENSHOTS to a folder to keep the pictures.
TEST_F(SendBarTest, TheOpenGridShowsEachFaceInItsCell) {
    TKWForm::RestyleControls(&window_, Skin::Load({}).FaceColor, Qt::white, Qt::black);
    bar_.dgFaceClick();
    // Face 23 is made current, so its cell is drawn on the highlight colour and every other cell
    // on base.
    ChooseFace(23);
    OpenGrid();
    const QImage grid = Shot(bar_.dgFace, bar_.dgFace->rect());
    const QColor base = bar_.dgFace->palette().color(QPalette::Base);
    const QColor highlight = bar_.dgFace->palette().color(QPalette::Highlight);
    for (const qint32 face : {1, 10, 11, 23, 55, 96, 97, 100}) {
        SCOPED_TRACE(face);
        const QRect cell = FacePicker::CellRect((face - 1) / 10, (face - 1) % 10);
        const QColor background = face == 23 ? highlight : base;
        // The copy must come out 20 × 20 to equal FaceOver, so each cell is four pixels wider and
        // taller than a face.
        const QImage inside = grid.copy(cell.adjusted(1, 1, -3, -3));
        if (face <= 96) {
            EXPECT_EQ(inside, FaceOver(face, background));
        } else {
            QImage empty(20, 20, QImage::Format_RGB32);
            empty.fill(background);
            EXPECT_EQ(inside, empty);
        }
    }

    // Screenshots are saved only when this variable names a folder. Otherwise the test ends after
    // the pixel checks.
    const QString folder = qEnvironmentVariable("LANCHAT_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        bar_.SetEntryText(Cp936FromUtf8(u8"大家好，今天下午三点开会。"));
        window_.grab().save(folder + u"/send-grid-skinned.png"_s);
        bar_.txtMessage->setFocus();
        bar_.txtMessage->deselect();
        bar_.grab().save(folder + u"/send-bar-skinned.png"_s);
        // Resetting both palettes gives the bar's default look for the last screenshot.
        bar_.setPalette(QPalette());
        window_.setPalette(QPalette());
        bar_.grab().save(folder + u"/send-bar-plain.png"_s);
    }
}

}  // namespace
}  // namespace lanchat
