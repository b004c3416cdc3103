/*
 * Tests the program's dialog forms. For TKWOKCancelForm: Enter, Esc and Alt accelerators, modal
 * results, button glyphs and the skinned fixed frame. For TKWDialogForm: centring over its owner.
 * For TKWAuthorFrame: its links, their colours and its layout. EditDialog builds a dialog as the
 * program does, with its own control added before FormCreate. Its KeyLog edit records every key it
 * receives, so a test can check that a key still reached the focused control after a button acted
 * on it. OpenedLinks and TitleFor replace global state for one test and restore it in their
 * destructors.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include "framework/ApplicationTitle.h"
#include "framework/Hints.h"
#include "framework/HitLabel.h"
#include "framework/KWAuthorFrame.h"
#include "framework/KWOKCancelForm.h"
#include "resources/BuiltinImages.h"
#include "support/PrintQString.h"
#include "support/TestSkins.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::SkinOff;
using testing::SkinOn;

// A line edit that notes the keys it is given.
class KeyLog : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    // Key codes in the order they arrived.
    QList<int> keys;

  protected:
    // The key is recorded before the base class handles it, so it is logged whether or not
    // QLineEdit uses it.
    void keyPressEvent(QKeyEvent* event) override {
        keys.append(event->key());
        QLineEdit::keyPressEvent(event);
    }
};

// A dialog as the program's dialogs are built: its own control (here inside a group,
// added after the base was constructed), then FormCreate; it counts its OK clicks.
class EditDialog : public TKWOKCancelForm {
  public:
    explicit EditDialog(const Skin& skin, QWidget* owner = nullptr)
        : TKWOKCancelForm(skin, owner), group(new QWidget(ClientPanel())), edit(new KeyLog(group)) {
        group->setGeometry(10, 10, 300, 40);
        edit->setGeometry(5, 5, 200, 20);
        setWindowTitle(u"对话框"_s);
        FormCreate();
    }

    // Counts the click, then calls the base so that the base still ends the dialog with its OK
    // result.
    void btnOKClick() override {
        ++okClicks;
        TKWOKCancelForm::btnOKClick();
    }

    QWidget* group;
    KeyLog* edit;
    int okClicks = 0;
};

// Focus is set only after the window is exposed, so keys sent through the window handle go to the
// edit.
void OpenWithFocusInEdit(EditDialog& dialog) {
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.edit->setFocus();
}

TEST(OKCancelForm, EnterAndEscClickEnabledButtonsAndStillReachTheControl) {
    // Stands in for result() while the dialog is still visible.
    constexpr int kStillOpen = -1;
    const struct {
        const char* name;
        int key;
        bool okEnabled;
        bool cancelEnabled;
        bool throughWindow;  // as the window system delivers it, to the focused control
        int result;
        int okClicks;
    } cases[] = {
        {"Enter", Qt::Key_Return, true, true, false, TKWDialogForm::kModalResultOK, 1},
        {"keypad Enter", Qt::Key_Enter, true, true, false, TKWDialogForm::kModalResultOK, 1},
        {"Enter via window", Qt::Key_Return, true, true, true, TKWDialogForm::kModalResultOK, 1},
        {"Enter, OK disabled", Qt::Key_Return, false, true, false, kStillOpen, 0},
        {"Esc", Qt::Key_Escape, true, true, false, TKWDialogForm::kModalResultCancel, 0},
        {"Esc via window", Qt::Key_Escape, true, true, true, TKWDialogForm::kModalResultCancel, 0},
        {"Esc, Cancel disabled", Qt::Key_Escape, true, false, false, kStillOpen, 0},
    };
    // Each case gets a fresh dialog, so no closed state or disabled button carries over into the
    // next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditDialog dialog(SkinOn());
        dialog.btnOK->setEnabled(c.okEnabled);
        dialog.btnCancel->setEnabled(c.cancelEnabled);
        OpenWithFocusInEdit(dialog);
        if (c.throughWindow) {
            // Going through the window handle follows the window system's path to the focus widget
            // instead of calling the edit directly.
            QTest::keyClick(dialog.windowHandle(), Qt::Key(c.key));
        } else {
            QTest::keyClick(dialog.edit, Qt::Key(c.key));
        }

        // A visible dialog maps to kStillOpen. A case with a disabled button therefore expects the
        // dialog to stay open, and its result is never read.
        EXPECT_EQ(dialog.isVisible() ? kStillOpen : dialog.result(), c.result);
        EXPECT_EQ(dialog.okClicks, c.okClicks);
        // Every case, including those where a button reacted, expects the edit to have received
        // exactly the one key.
        EXPECT_EQ(dialog.edit->keys, QList<int>{c.key});
    }
}

TEST(OKCancelForm, OtherKeysAndOtherWindowsAreLeftAlone) {
    EditDialog dialog(SkinOn());
    OpenWithFocusInEdit(dialog);
    QTest::keyClicks(dialog.edit, u"abc"_s);
    // Ctrl+Return neither closes the dialog nor changes the text.
    QTest::keyClick(dialog.edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.edit->text(), u"abc"_s);

    // A window the dialog owns (a message box, say) keeps Enter and Esc to itself.
    TKWDialogForm child(SkinOff(), &dialog);
    // The edit is on the child form's own panel. Enter pressed there must not reach the owning
    // dialog's OK button.
    auto* childEdit = new QLineEdit(child.ClientPanel());
    child.FormCreate();
    child.show();
    QTest::keyClick(childEdit, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.okClicks, 0);
}

TEST(OKCancelForm, AcceleratorsClickOnlyEnabledButtons) {
    constexpr int kStillOpen = -1;
    const struct {
        const char* name;
        Qt::Key key;
        bool okEnabled;
        int result;
    } cases[] = {
        {"Alt+O", Qt::Key_O, true, TKWDialogForm::kModalResultOK},
        {"Alt+O, OK disabled", Qt::Key_O, false, kStillOpen},
        {"Alt+C", Qt::Key_C, true, TKWDialogForm::kModalResultCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditDialog dialog(SkinOn());
        dialog.btnOK->setEnabled(c.okEnabled);
        OpenWithFocusInEdit(dialog);
        // Beyond the exposure wait, the dialog is made the active window before the Alt key is
        // sent.
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(dialog.edit, c.key, Qt::AltModifier);
        // An accelerator holds the button down for a moment before it clicks.
        if (c.result == kStillOpen) {
            // Waits past the button's hold, so a late click would have closed the dialog.
            QTest::qWait(300);
            EXPECT_TRUE(dialog.isVisible());
        } else {
            // Allows up to a second for the delayed click to close the dialog.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 1000));
            EXPECT_EQ(dialog.result(), c.result);
        }
    }
}

TEST(OKCancelForm, ModalRunEndsWithOKOrCancelWhicheverWayItEnds) {
    const struct {
        const char* name;
        std::function<void(EditDialog&)> end;
        int result;
    } cases[] = {
        {"OK button", [](EditDialog& d) { QTest::mouseClick(d.btnOK, Qt::LeftButton); },
         TKWDialogForm::kModalResultOK},
        {"Cancel button", [](EditDialog& d) { QTest::mouseClick(d.btnCancel, Qt::LeftButton); },
         TKWDialogForm::kModalResultCancel},
        {"close button", [](EditDialog& d) { d.CloseClick(); }, TKWDialogForm::kModalResultCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditDialog dialog(SkinOn());
        // A zero timer runs the ending inside exec()'s event loop, once the dialog is running
        // modally. Called directly, it would act before exec() started.
        QTimer::singleShot(0, &dialog, [&] { c.end(dialog); });
        EXPECT_EQ(dialog.exec(), c.result);
    }
}

// The glyph a button should show: the 18 by 18 picture at `left` of the bitmap, with the
// bitmap's bottom-left colour see-through.
QImage ExpectedGlyph(QStringView bitmapName, int left) {
    // Converted so that pixel() returns comparable ARGB values. The bitmap holds 18-pixel frames
    // side by side: the normal one at 0 and the disabled one at 18.
    const QImage bitmap = BuiltinBitmap(bitmapName).value().convertToFormat(QImage::Format_ARGB32);
    // Pixel (0, 17) is the bottom-left of the first frame. Every pixel of exactly that colour
    // becomes fully transparent in either frame.
    const QRgb transparent = bitmap.pixel(0, 17);
    QImage glyph(18, 18, QImage::Format_ARGB32);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            const QRgb pixel = bitmap.pixel(left + x, y);
            glyph.setPixel(x, y, pixel == transparent ? qRgba(0, 0, 0, 0) : pixel);
        }
    }
    return glyph;
}

QImage ShownGlyph(const QToolButton& button, QIcon::Mode mode) {
    // Rendered at 18 by 18 in the given mode and converted to the same format, so it compares
    // pixel for pixel with ExpectedGlyph.
    return button.icon()
        .pixmap(QSize(18, 18), mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

TEST(OKCancelForm, ButtonsAreFlatOnlyWhenSkinnedAndAlwaysShowTheirGlyphs) {
    for (const bool skinned : {true, false}) {
        SCOPED_TRACE(skinned ? "skinned" : "without skin");
        EditDialog dialog(skinned ? SkinOn() : SkinOff());
        const struct {
            QToolButton* button;
            QStringView bitmap;
        } buttons[] = {{dialog.btnOK, u"BBOK"}, {dialog.btnCancel, u"BBCANCEL"}};
        for (const auto& b : buttons) {
            // autoRaise gives the flat look, expected only on the skinned dialog.
            EXPECT_EQ(b.button->autoRaise(), skinned);
            EXPECT_EQ(ShownGlyph(*b.button, QIcon::Normal), ExpectedGlyph(b.bitmap, 0));
            EXPECT_EQ(ShownGlyph(*b.button, QIcon::Disabled), ExpectedGlyph(b.bitmap, 18));
            // Guards against two equal frames, which would let the Disabled check pass with the
            // normal glyph.
            EXPECT_NE(ExpectedGlyph(b.bitmap, 0), ExpectedGlyph(b.bitmap, 18));
        }
    }
}

TEST(OKCancelForm, SkinnedDialogIsAFixedFrameWithOnlyTheCloseButton) {
    EditDialog skinned(SkinOn());
    EXPECT_TRUE(skinned.FixedFrame());
    // The skinned size is the unskinned 512 by 360 plus 20 in width and 46 in height. Equal
    // minimum and maximum make it fixed.
    EXPECT_EQ(skinned.minimumSize(), QSize(512 + 20, 360 + 46));
    EXPECT_EQ(skinned.maximumSize(), QSize(512 + 20, 360 + 46));
    int shownButtons = 0;
    // Direct children only, with the caption label left out. Exactly one visible HitLabel, the
    // close button, is expected.
    for (const HitLabel* label : skinned.findChildren<HitLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label != skinned.CaptionLabel() && !label->isHidden()) {
            ++shownButtons;
            EXPECT_EQ(HintOf(label), u"关闭|关闭窗口"_s);
        }
    }
    EXPECT_EQ(shownButtons, 1);

    EditDialog plain(SkinOff());
    EXPECT_EQ(plain.minimumSize(), QSize(512, 360));
    EXPECT_EQ(plain.maximumSize(), QSize(512, 360));
}

TEST(DialogForm, IsCentredOverItsOwnerEveryTimeItIsShown) {
    QWidget owner;
    owner.setGeometry(50, 40, 700, 500);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    EditDialog dialog(SkinOn(), &owner);
    // The skinned 532 by 406 dialog over a 700 by 500 owner at (50, 40): x = 50 + 84 = 134 and y =
    // 40 + 47 = 87.
    const QPoint centred(50 + (700 - 532) / 2, 40 + (500 - 406) / 2);

    dialog.show();
    EXPECT_EQ(dialog.pos(), centred);
    dialog.hide();
    // Moved while hidden, so the second show must centre the dialog again rather than keep the
    // last position.
    dialog.move(0, 0);
    dialog.show();
    EXPECT_EQ(dialog.pos(), centred);
}

TEST(DialogForm, CentringKeepsTheCaptionOnTheWorkArea) {
    const QRect workArea(0, 30, 1024, 738);
    // The owner's centre is (400, 350), so a 200 by 100 dialog goes at (300, 300), which is inside
    // the work area.
    EXPECT_EQ(TKWDialogForm::CentredOver(QRect(100, 100, 600, 500), QSize(200, 100), workArea),
              QPoint(300, 300));
    // Plain centring would give (-366, -103). Both coordinates are pulled to the work area's left
    // edge (0) and top edge (30).
    EXPECT_EQ(TKWDialogForm::CentredOver(QRect(-300, 0, 400, 200), QSize(532, 406), workArea),
              QPoint(0, 30));
    // The expected position stays (850, 680) although the dialog's right edge (1050) and bottom
    // edge (780) lie past the work area. Only the top-left is kept on it.
    EXPECT_EQ(TKWDialogForm::CentredOver(QRect(900, 700, 100, 60), QSize(200, 100), workArea),
              QPoint(850, 680));
}

// Replaces the desktop's link opening for one test, collecting the links instead.
struct OpenedLinks {
    OpenedLinks() {
        // The opener is static, so this replaces it for the whole program. The destructor clears
        // it with an empty function.
        TKWAuthorFrame::SetUrlOpener([this](const QUrl& url) { links.append(url); });
    }
    ~OpenedLinks() { TKWAuthorFrame::SetUrlOpener({}); }
    QList<QUrl> links;
};

struct TitleFor {
    // Captures the current title before replacing it, and restores it on destruction.
    explicit TitleFor(const QString& title) : previous(ApplicationTitle()) {
        SetApplicationTitle(title);
    }
    ~TitleFor() { SetApplicationTitle(previous); }
    QString previous;
};

QColor TextColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

TEST(AuthorFrame, LinksOpenTheSiteAndAMailAboutTheTitleAtCreation) {
    OpenedLinks opened;
    // Characters that would end or split a carelessly built query.
    const QString title = u"局域网聊天室 v1.3.8 &#+%20"_s;
    // The title is set only while the frame is constructed. Resetting it before the checks shows
    // that the links keep the title as it was at creation.
    std::optional<TitleFor> titled(std::in_place, title);
    TKWAuthorFrame frame;
    titled.reset();

    // The hint holds the link unencoded, with the title's '&', '#', '+' and '%' left as they are.
    EXPECT_EQ(HintOf(frame.lblSendMail),
              u"mailto:Zorvex 思远 <author@example.org>?subject=关于["_s + title + u']');
    EXPECT_EQ(StatusTextAt(frame.lblOpenSite), u"https://www.example.org/"_s);
    EXPECT_TRUE(frame.lblOpenSite->toolTip().isEmpty());
    EXPECT_TRUE(frame.lblSendMail->toolTip().isEmpty());

    QTest::mouseClick(frame.lblOpenSite, Qt::LeftButton);
    QTest::mouseClick(frame.lblSendMail, Qt::LeftButton);
    ASSERT_EQ(opened.links.size(), 2);
    EXPECT_EQ(opened.links[0], QUrl(u"https://www.example.org/"_s));

    const QUrl mail = opened.links[1];
    EXPECT_EQ(mail.scheme(), u"mailto"_s);
    EXPECT_EQ(mail.path(QUrl::FullyDecoded), u"Zorvex 思远 <author@example.org>"_s);
    EXPECT_TRUE(mail.fragment().isEmpty());
    const QUrlQuery query(mail);
    // One item only: a raw '&' in the title would split the subject, and a raw '#' would start a
    // fragment.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(u"subject"_s, QUrl::FullyDecoded), u"关于["_s + title + u']');
    // What the mail program is handed is plain ASCII, whatever the title.
    const QByteArray encoded = mail.toEncoded();
    // Each byte must lie above the space character. Where char is signed, bytes from 0x80 up are
    // negative and fail as well, so spaces and non-ASCII text must both be percent-encoded.
    EXPECT_TRUE(std::all_of(encoded.begin(), encoded.end(), [](char c) { return c > ' '; }))
        << encoded.constData();
}

TEST(AuthorFrame, LinksAreRedUnderTheMouseAndBlueOtherwise) {
    QWidget host;
    host.resize(300, 40);
    auto* frame = new TKWAuthorFrame(&host);
    frame->move(10, 10);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(TextColor(frame->lblOpenSite), QColor(0, 0, 255));
    EXPECT_EQ(TextColor(frame->lblSendMail), QColor(0, 0, 255));

    const auto over = [&](const QLabel* label) {
        // The label's centre in host coordinates, which mouseMove on the window handle expects.
        return label->mapTo(&host, label->rect().center());
    };
    QTest::mouseMove(host.windowHandle(), over(frame->lblOpenSite));
    EXPECT_EQ(TextColor(frame->lblOpenSite), QColor(255, 0, 0));
    EXPECT_EQ(TextColor(frame->lblSendMail), QColor(0, 0, 255));
    QTest::mouseMove(host.windowHandle(), over(frame->lblSendMail));
    EXPECT_EQ(TextColor(frame->lblOpenSite), QColor(0, 0, 255));
    EXPECT_EQ(TextColor(frame->lblSendMail), QColor(255, 0, 0));

    // A new font, here from the host, reaches the links and leaves them in the link colour.
    QFont bigger = host.font();
    bigger.setPixelSize(16);
    // The font set on the host must reach the links, and the links must keep their blue
    // afterwards.
    host.setFont(bigger);
    for (const QLabel* link : {frame->lblOpenSite, frame->lblSendMail}) {
        EXPECT_EQ(link->font().pixelSize(), 16);
        EXPECT_EQ(TextColor(link), QColor(0, 0, 255));
    }
    EXPECT_EQ(frame->lblAuthor->font().pixelSize(), 16);
}

TEST(AuthorFrame, LinksLieInTheSentencesGapAtTheFramesHeight) {
    QWidget host;
    auto* frame = new TKWAuthorFrame(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The author label fills the 228 by 12 frame as plain text, so character positions can be
    // worked out from the character width.
    EXPECT_EQ(frame->size(), QSize(228, 12));
    EXPECT_EQ(frame->lblAuthor->geometry(), frame->rect());
    EXPECT_EQ(frame->lblAuthor->textFormat(), Qt::PlainText);

    // In 12-pixel characters the gap of ideographic spaces runs from 48 to 156.
    const QString sentence = frame->lblAuthor->text();
    ASSERT_GE(sentence.size(), 13);
    // At 12 pixels per character, characters 4 through 12 are the nine spaces, spanning x = 4×12 =
    // 48 to 13×12 = 156.
    EXPECT_EQ(sentence.mid(4, 9), QString(9, QChar(0x3000)));
    EXPECT_NE(sentence[3], QChar(0x3000));
    EXPECT_NE(sentence[13], QChar(0x3000));
    EXPECT_TRUE(sentence.contains(u"2026"));
    for (const QLabel* link : {frame->lblOpenSite, frame->lblSendMail}) {
        // Each link must fit inside that 48 to 156 span.
        EXPECT_GE(link->x(), 48);
        EXPECT_LE(link->geometry().right(), 156);
        EXPECT_EQ(link->height(), 12);
    }
}

}  // namespace
}  // namespace lanchat
