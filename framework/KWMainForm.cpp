/*
 * Implements the main window's base classes. TKWMainForm owns a tray host and a hotkey host, using
 * the desktop's own when none are given, and connects both to RestoreMainWindow. It filters every
 * event of the application so that the hint of the widget under the mouse is shown as status text.
 * FormCreate and FormDestroy bracket the icons, the tray icon and the hotkeys, and minimising
 * hides the window while the tray icon is shown. TKWAppMainForm adds the fit to the work area.
 * TKWAppMainFormA adds a status panel along the client panel's bottom, with the credits frame at
 * its right end.
 */
#include "framework/KWMainForm.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "chat/Cp936Text.h"
#include "framework/ApplicationTitle.h"
#include "framework/FileVerInfo.h"
#include "framework/Hints.h"
#include "framework/KWAuthorFrame.h"
#include "framework/QtTrayHost.h"
#include "framework/X11HotKeys.h"
#include "resources/BuiltinImages.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr int kWorkAreaMargin = 8;
constexpr int kStatusBarHeight = 23;

// A tip cut inside a two-byte character would end in a broken one; show it without.
QString TipText(const QByteArray& tip) {
    QString text = DecodeCp936(tip);
    // Only a trailing replacement character is removed; one elsewhere in the text stays.
    if (text.endsWith(QChar::ReplacementCharacter)) {
        text.chop(1);
    }
    return text;
}

}  // namespace

QString TKWMainForm::ComposeApplicationTitle(const QString& title, const TFileVerInfo& version) {
    // For example, an empty title, a file description of "Chat" and version 2.1.5 give "Chat
    // v2.1.5". With a major number of 0 the version is left out entirely.
    QString composed = title.isEmpty() ? DecodeCp936(version.FileDescription) : title;
    if (version.Major != 0) {
        composed = u"%1 v%2.%3.%4"_s.arg(composed)
                       .arg(version.Major)
                       .arg(version.Minor)
                       .arg(version.Release);
    }
    return composed;
}

TKWMainForm::TKWMainForm(const Skin& skin, QWidget* parent, std::unique_ptr<TrayHost> tray,
                         std::unique_ptr<HotKeyHost> hotKeys)
    : TKWForm(skin, BorderStyle::Sizeable, parent),
      tray_(tray ? std::move(tray) : std::make_unique<QtTrayHost>()),
      hotKeys_(hotKeys ? std::move(hotKeys) : std::make_unique<X11HotKeys>()) {
    SetApplicationTitle(ComposeApplicationTitle(
        ApplicationTitle(), TFileVerInfo(QCoreApplication::applicationFilePath())));
    tray_->onRestore = [this] { RestoreMainWindow(); };
    hotKeys_->onPressed = [this](int id) { HotKeyPressed(id); };
    // The filter is application-wide, so every widget's enter, move and leave events reach
    // eventFilter. That is why the destructor removes it.
    qApp->installEventFilter(this);
}

TKWMainForm::~TKWMainForm() {
    qApp->removeEventFilter(this);
}

void TKWMainForm::FormCreate() {
    // A caption equal to the object name is replaced by the application title.
    if (windowTitle() == objectName()) {
        setWindowTitle(ApplicationTitle());
    }
    TKWForm::FormCreate();
    // The tray icon starts as the 16 by 16 main icon; SetTrayIcon can change it later.
    smallMainIcon_ = SmallIcon(u"MainIcon");
    trayIcon_ = smallMainIcon_;
}

QIcon TKWMainForm::SmallIcon(QStringView name) {
    for (const QImage& image : BuiltinIconImages(name)) {
        // The first image 16 pixels wide is used; without one, the icon is null.
        if (image.width() == 16) {
            return QIcon(QPixmap::fromImage(image));
        }
    }
    return {};
}

void TKWMainForm::FormDestroy() {
    // The loop counts down from the starting size, so an id that fails to unregister stays first
    // in the list without looping forever. Such ids remain listed.
    for (qsizetype i = hotKeyIds_.size(); i > 0; --i) {
        RemoveHotKey(hotKeyIds_.first());
    }
    SetTrayShown(false);
    trayIcon_ = QIcon();
    smallMainIcon_ = QIcon();
}

void TKWMainForm::SetTrayShown(bool shown) {
    // trayShown_ changes only when the host reports success, so a failed show or hide is tried
    // again on the next call.
    if (shown == trayShown_) {
        return;
    }
    bool done = false;
    if (shown) {
        // The tip is taken from the caption once and kept, even across hiding.
        if (tip_.isEmpty()) {
            // Cutting to 63 bytes of code page 936 can split a two-byte character; TipText drops
            // the broken end.
            tip_ = EncodeCp936(windowTitle()).left(kTipBytes);
        }
        done = tray_->Show(trayIcon_, TipText(tip_));
    } else {
        done = tray_->Hide();
    }
    if (done) {
        trayShown_ = shown;
    }
}

void TKWMainForm::SetTrayIcon(const QIcon& icon) {
    // The tray icon is shown first, still with the old icon, and the new one is swapped in after.
    SetTrayShown(true);
    trayIcon_ = icon;
    tray_->SetIcon(icon);
}

void TKWMainForm::AddHotKey(int key, quint32 modifiers, int id) {
    // An id is listed at most once, and only after the host has registered it.
    if (!hotKeyIds_.contains(id) && hotKeys_->Register(id, key, modifiers)) {
        hotKeyIds_.append(id);
    }
}

void TKWMainForm::RemoveHotKey(int id) {
    if (hotKeyIds_.contains(id) && hotKeys_->Unregister(id)) {
        hotKeyIds_.removeOne(id);
    }
}

void TKWMainForm::RestoreMainWindow() {
    // Out of the minimised state before it is mapped again: a window mapped while still
    // marked minimised comes up iconic, and only a second restore would bring it back.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible()) {
        show();
    }
    // The program's other windows that were minimised come back as well.
    for (QWidget* window : ProgramWindows()) {
        if (window->isMinimized()) {
            window->showNormal();
        }
    }
    raise();
    activateWindow();
}

void TKWMainForm::HotKeyPressed(int) {
    RestoreMainWindow();
}

// The base shows the status text nowhere; TKWAppMainFormA puts it in its status panel.
void TKWMainForm::ShowStatusText(const QString&) {}

void TKWMainForm::Minimize() {
    if (trayShown_) {
        // The window is hidden, not iconified; the tray's restore brings it back.
        hide();
    } else {
        TKWForm::Minimize();
    }
}

void TKWMainForm::changeEvent(QEvent* event) {
    TKWForm::changeEvent(event);
    // Minimised with the icon shown, the window lives in the notification area only.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayShown_) {
        // The hide is deferred to the event loop, after the state change has been handled. The
        // state is checked again in case the window was restored in the meantime.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) {
                hide();
            }
        });
    }
}

bool TKWMainForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Enter || type == QEvent::MouseMove || type == QEvent::Leave) {
        // On Leave, the widget just left is no longer under the pointer, so the widget now at the
        // cursor is looked up instead. It may be none.
        const QWidget* under = type == QEvent::Leave ? QApplication::widgetAt(QCursor::pos())
                                                     : qobject_cast<QWidget*>(watched);
        QString text = StatusTextAt(under);
        if (text.isEmpty()) {
            text = u"就绪."_s;
        }
        // ShowStatusText is called only when the text changes, not on every mouse move.
        if (text != statusText_) {
            statusText_ = text;
            ShowStatusText(text);
        }
    }
    return TKWForm::eventFilter(watched, event);
}

void TKWMainForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // An ignored key goes to the parent, and QDialog's own handling, which would close the
            // window, is never reached.
            event->ignore();
            return;
        default:
            TKWForm::keyPressEvent(event);
    }
}

void TKWAppMainForm::FormCreate() {
    TKWMainForm::FormCreate();
    FitWorkArea(kWorkAreaMargin);
}

TKWAppMainFormA::TKWAppMainFormA(const Skin& skin, QWidget* parent, std::unique_ptr<TrayHost> tray,
                                 std::unique_ptr<HotKeyHost> hotKeys)
    : TKWAppMainForm(skin, parent, std::move(tray), std::move(hotKeys)),
      pnlStatusBar_(new QLabel(ClientPanel())),
      author_(new TKWAuthorFrame(pnlStatusBar_)) {
    pnlStatusBar_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlStatusBar_->setMargin(3);
    pnlStatusBar_->setTextFormat(Qt::PlainText);
    pnlStatusBar_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetHint(pnlStatusBar_, u"☆ Zorvex制作 ☆"_s);
    // Placed along the bottom of the designed client area; resizeEvent keeps it along the actual
    // bottom.
    pnlStatusBar_->setGeometry(0, kDesignedClientSize.height() - kStatusBarHeight,
                               kDesignedClientSize.width(), kStatusBarHeight);
    PlaceAuthor();
}

// At the right end of the status line, whatever its width.
void TKWAppMainFormA::PlaceAuthor() {
    // For example, a panel 512 wide and a credits frame 228 wide give x = 512 - 6 - 228 = 278, at
    // 6 pixels from the top.
    author_->move(pnlStatusBar_->width() - kCreditsInset.x() - author_->width(), kCreditsInset.y());
}

void TKWAppMainFormA::ShowStatusText(const QString& text) {
    pnlStatusBar_->setText(text);
}

void TKWAppMainFormA::resizeEvent(QResizeEvent* event) {
    TKWAppMainForm::resizeEvent(event);
    // The size is read after the base's resizeEvent, which has already sized the client panel for
    // the new window. It is the client panel's size, not the form's, which is larger by the skin's
    // frame.
    const QSize client = ClientPanel()->size();
    pnlStatusBar_->setGeometry(0, client.height() - kStatusBarHeight, client.width(),
                               kStatusBarHeight);
    PlaceAuthor();
}

}  // namespace lanchat
