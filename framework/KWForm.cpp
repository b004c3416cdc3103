/*
 * Builds and drives the skinned window frame. The constructor only sets the flags, icon, font and
 * designed client size. FormCreate decides whether the skin is active; only then does it make the
 * window frameless and create and lay out the caption label and caption buttons. After that,
 * resizeEvent lays the frame out again, paintEvent draws the skin strips and caption, and the
 * mouse handlers take a size mode from the pointer's zone. A press then moves or resizes the
 * window, through the window manager or by hand with drag_. FitWorkArea and the frame timer share
 * pendingFit_, so a fit done before the window was framed is redone once the frame is known.
 */
#include "framework/KWForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "framework/ChineseFont.h"
#include "framework/Hints.h"
#include "framework/X11WindowMove.h"
#include "resources/BuiltinImages.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr int kCaptionButtonTop = 4;
constexpr int kCaptionButtonInset = 3;
constexpr int kTitleHeight = 16;
// Below this screen colour depth the skin's bitmaps are not used (see FormCreate).
constexpr int kMinimumColourDepth = 16;
// The window manager frames a new window within moments; it is looked for this often.
constexpr int kFrameCheckMs = 50;

}  // namespace

TKWForm::TKWForm(const Skin& skin, BorderStyle style, QWidget* parent)
    : QDialog(parent, style == BorderStyle::Sizeable ? Qt::Window : Qt::Dialog),
      skin_(skin),
      style_(style),
      clientPanel_(new QWidget(this)) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(ProgramIcon());
    frameWatch_.setInterval(kFrameCheckMs);
    connect(&frameWatch_, &QTimer::timeout, this, &TKWForm::CheckFrame);
    setFont(SongTi12());
    // The form starts at the designed client size; FormCreate later adds the skin's frame around
    // whatever size the client panel has by then.
    SetClientSize(kDesignedClientSize);
}

QIcon TKWForm::ProgramIcon() {
    QIcon icon;
    // Each image of the built-in icon becomes one size of the QIcon, so the desktop can pick the
    // size it needs.
    for (const QImage& image : BuiltinIconImages(u"MainIcon")) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void TKWForm::SetClientSize(QSize size) {
    clientPanel_->resize(size);
    resize(size);
}

void TKWForm::FormCreate() {
    skinActive_ = skin_.SkinEnabled;
    // The skin is off when the settings turn it off, or on a screen with fewer than 16 bits per
    // pixel; either way the window keeps the window system's frame.
    if (skinActive_ && screen() != nullptr && screen()->depth() < kMinimumColourDepth) {
        skinActive_ = false;
    }
    fixedFrame_ = style_ == BorderStyle::Dialog;
    const QSize client = clientPanel_->size();
    // Without the skin, the client panel fills the whole window (resizeEvent keeps it so), and a
    // dialog is only pinned to its client size.
    if (!skinActive_) {
        if (fixedFrame_) {
            setFixedSize(client);
        }
        return;
    }

    setWindowFlag(Qt::FramelessWindowHint, true);
    setMouseTracking(true);
    // The frame is one border on each side, and the caption plus the bottom border in height. For
    // example, BorderWidth 4, CaptionHeight 22 and BorderHeight 4 add 8 by 26 pixels to the client
    // size.
    const QSize frame(2 * skin_.BorderWidth, skin_.CaptionHeight + skin_.BorderHeight);
    // The minimum grows by the frame and is never narrower than the caption bar bitmap, so the
    // caption's pieces always fit.
    setMinimumSize(qMax(minimumWidth() + frame.width(), skin_.SkinCaptionBar.width()),
                   qMax(minimumHeight() + frame.height(), frame.height()));
    if (fixedFrame_) {
        // A dialog is pinned to client plus frame; a sizeable window only starts at that size.
        setFixedSize(client + frame);
    } else {
        resize(client + frame);
    }
    setAutoFillBackground(true);
    // Only the form's own palette is set here; child controls inherit it unless they set their
    // own.
    RestyleControls(this, skin_.FaceColor, Qt::white, Qt::black);
    QPalette palette = this->palette();
    // Active and inactive only: disabled controls keep the style's greyed colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, skin_.FontColor);
    }
    setPalette(palette);

    // The caption label covers the title area. It takes the presses that start a move, and through
    // the event filter it also takes the moves and releases that follow.
    captionLabel_ = new HitLabel(this);
    captionLabel_->setAlignment(Qt::AlignCenter);
    captionLabel_->setAttribute(Qt::WA_TranslucentBackground);
    SetHint(captionLabel_, u"|标题栏"_s);
    QPalette title = captionLabel_->palette();
    title.setColor(QPalette::WindowText, skin_.TitleColor);
    captionLabel_->setPalette(title);
    captionLabel_->installEventFilter(this);
    connect(captionLabel_, &HitLabel::doubleClicked, this, &TKWForm::CaptionDblClick);
    connect(captionLabel_, &HitLabel::pressed, this, &TKWForm::CaptionMouseDown);
    connect(captionLabel_, &HitLabel::entered, this, &TKWForm::ClearSizeMode);

    // The index counts caption buttons from the right edge: close is 1, maximise 2, minimise 3.
    // LayOutSkin places them by this index.
    HitLabel* minimize = AddCaptionButton(3, u"最小化|将窗口最小化成图标"_s);
    maxButton_ = AddCaptionButton(2, u"最大化|将窗口最大化以占满桌面"_s);
    HitLabel* close = AddCaptionButton(1, u"关闭|关闭窗口"_s);
    // A dialog border shows the close button only.
    minimize->setVisible(!fixedFrame_);
    maxButton_->setVisible(!fixedFrame_);
    connect(minimize, &HitLabel::clicked, this, &TKWForm::MinimizeClick);
    connect(maxButton_, &HitLabel::clicked, this, &TKWForm::MaximizeClick);
    connect(close, &HitLabel::clicked, this, &TKWForm::CloseClick);
    LayOutSkin();
}

HitLabel* TKWForm::AddCaptionButton(int index, const QString& hint) {
    auto* button = new HitLabel(this);
    button->setAttribute(Qt::WA_TranslucentBackground);
    button->setProperty("captionButtonIndex", index);
    SetHintWithTooltip(button, hint);
    connect(button, &HitLabel::entered, this, &TKWForm::ClearSizeMode);
    return button;
}

void TKWForm::LayOutSkin() {
    const int cw = width();
    clientPanel_->setGeometry(skin_.BorderWidth, skin_.CaptionHeight, cw - 2 * skin_.BorderWidth,
                              height() - skin_.CaptionHeight - skin_.BorderHeight);
    captionLabel_->setGeometry(skin_.CaptionLeft, skin_.TitleTop,
                               cw - skin_.CaptionLeft - skin_.CaptionRight, kTitleHeight);
    // Only direct children with a positive captionButtonIndex are buttons. The caption label has
    // no such property, so toInt gives 0 and it is skipped.
    for (HitLabel* button : findChildren<HitLabel*>(Qt::FindDirectChildrenOnly)) {
        const int index = button->property("captionButtonIndex").toInt();
        if (index > 0) {
            // For example, a width of 500 and ButtonWidth 16 put close at 500-16-3=481, maximise
            // at 465 and minimise at 449.
            button->setGeometry(cw - index * skin_.ButtonWidth - kCaptionButtonInset,
                                kCaptionButtonTop, skin_.ButtonWidth, skin_.ButtonHeight);
        }
    }
    // The skin's corners are rounded: the pure black outside them is not part of the window.
    QRegion shape(rect());
    for (const SkinStrip& strip : SkinStrips(skin_, size(), fixedFrame_, isMaximized())) {
        // A strip counts as a corner only if it touches the left or right edge and also the top or
        // bottom row. Its pure black pixels are removed from the mask one at a time.
        const bool corner = strip.target.x() == 0 || strip.target.x() + strip.width == cw;
        const bool atEdgeRow =
            strip.target.y() == 0 || strip.target.y() + strip.picture->height() == height();
        if (!corner || !atEdgeRow) {
            continue;
        }
        for (int y = 0; y < strip.picture->height(); ++y) {
            for (int x = 0; x < strip.width; ++x) {
                if (strip.picture->pixel(strip.sourceX + x, y) == qRgb(0, 0, 0)) {
                    shape -= QRegion(strip.target.x() + x, strip.target.y() + y, 1, 1);
                }
            }
        }
    }
    // The offscreen platform used by tests has no window shapes.
    if (QGuiApplication::platformName() != u"offscreen") {
        setMask(shape);
    }
}

void TKWForm::paintEvent(QPaintEvent* event) {
    if (!skinActive_) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(skin_.FaceColor);
    // The rectangle is shrunk by one pixel so that the outline's right and bottom lines fall
    // inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    for (const SkinStrip& strip : SkinStrips(skin_, size(), fixedFrame_, isMaximized())) {
        painter.drawImage(strip.target, *strip.picture,
                          QRect(strip.sourceX, 0, strip.width, strip.picture->height()));
    }
    // The caption text and the maximise button's hint follow the title and the maximised state
    // only when the window repaints, which is why MaximizeClick calls update.
    captionLabel_->setText(windowTitle());
    if (maxButton_ != nullptr) {
        SetHintWithTooltip(maxButton_, isMaximized() ? u"还原|将窗口还原到默认大小"_s
                                                     : u"最大化|将窗口最大化以占满桌面"_s);
    }
}

void TKWForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (skinActive_) {
        LayOutSkin();
        update();
    } else {
        // Without the skin, the client panel fills the window.
        clientPanel_->setGeometry(rect());
    }
}

void TKWForm::SetSizeMode(Qt::CursorShape cursor, int mode) {
    if (this->cursor().shape() != cursor) {
        setCursor(cursor);
    }
    // sizeMode_ is what the next left press starts: 0 means nothing, any other value means an
    // edge, as EdgesOf decodes it.
    sizeMode_ = mode;
}

void TKWForm::ClearSizeMode() {
    // Entering the caption or a button resets the cursor to the arrow and clears the size mode, so
    // a press there does not resize. A fixed frame never has a size mode.
    if (!fixedFrame_) {
        SetSizeMode(Qt::ArrowCursor, 0);
    }
}

void TKWForm::mouseMoveEvent(QMouseEvent* event) {
    // While a drag is under way, every move continues it, wherever the pointer is.
    if (drag_) {
        ContinueDrag(event->globalPosition().toPoint());
        return;
    }
    if (!skinActive_ || fixedFrame_) {
        return;
    }
    // Otherwise the pointer's zone within the frame chooses the cursor and the size mode for the
    // next press.
    const SizeZone zone = SizeZoneAt(frameGeometry(), event->globalPosition().toPoint());
    SetSizeMode(zone.cursor, zone.sizeMode);
}

void TKWForm::mousePressEvent(QMouseEvent* event) {
    // A press here only starts a resize; moving is started from the caption.
    if (skinActive_ && !fixedFrame_ && event->button() == Qt::LeftButton && sizeMode_ != 0) {
        StartDrag(sizeMode_, event->globalPosition().toPoint());
    }
}

void TKWForm::mouseReleaseEvent(QMouseEvent*) {
    // Ends a manual drag. A move or resize done by the window manager never sets drag_.
    drag_.reset();
}

void TKWForm::CaptionMouseDown(QMouseEvent* event) {
    // The move starts only once the pointer has travelled the drag distance, so that a
    // click or a double click on the caption keeps its meaning.
    if (event->button() == Qt::LeftButton) {
        // Only the left button arms a move.
        captionPress_ = event->globalPosition().toPoint();
    }
}

bool TKWForm::eventFilter(QObject* watched, QEvent* event) {
    // The caption has the mouse while it is pressed, and during a move without a window
    // manager.
    if (watched == captionLabel_) {
        if (event->type() == QEvent::MouseMove) {
            CaptionMouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Releasing the button ends both the pending press and any manual move started from
            // the caption.
            captionPress_.reset();
            drag_.reset();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TKWForm::CaptionMouseMove(const QPoint& globalPosition) {
    if (drag_) {
        ContinueDrag(globalPosition);
    } else if (captionPress_ && (globalPosition - *captionPress_).manhattanLength() >=
                                    QApplication::startDragDistance()) {
        const QPoint pressedAt = *captionPress_;
        captionPress_.reset();
        // Anchored where the caption was pressed, so that the spot pressed stays under the
        // pointer.
        if (StartX11WindowMove(windowHandle(), pressedAt)) {
            // The release now goes to the window manager: let go of the caption, or it
            // would take the next click anywhere in the window.
            const QPointF local = windowHandle()->mapFromGlobal(QPointF(globalPosition));
            QMouseEvent release(QEvent::MouseButtonRelease, local, local, QPointF(globalPosition),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(windowHandle(), &release);
            return;
        }
        // Without an X11 move, the window manager's move is tried, and failing that a manual one.
        // The manual move is brought up to the current pointer at once, so the distance already
        // travelled is not lost.
        StartDrag(0, pressedAt);
        if (drag_) {
            ContinueDrag(globalPosition);
        }
    }
}

void TKWForm::StartDrag(int mode, const QPoint& globalPosition) {
    QWindow* window = windowHandle();
    // drag_ is set only when the platform refuses the move or resize. It keeps the point where the
    // drag started and the window's geometry at that moment.
    const bool systemDrag =
        window != nullptr &&
        (mode == 0 ? window->startSystemMove() : window->startSystemResize(EdgesOf(mode)));
    if (!systemDrag) {
        drag_ = ManualDrag{mode, globalPosition, geometry()};
    }
}

void TKWForm::ContinueDrag(const QPoint& globalPosition) {
    // Each step is measured from the drag's start, so the window follows the pointer from the
    // geometry it had when the drag began.
    const QPoint delta = globalPosition - drag_->start;
    QRect target = drag_->geometry;
    if (drag_->mode == 0) {
        move(target.topLeft() + delta);
        return;
    }
    const Qt::Edges edges = EdgesOf(drag_->mode);
    if (edges & Qt::LeftEdge)
        target.setLeft(qMin(target.left() + delta.x(), target.right() - minimumWidth()));
    if (edges & Qt::RightEdge)
        target.setRight(target.right() + delta.x());
    if (edges & Qt::TopEdge)
        target.setTop(qMin(target.top() + delta.y(), target.bottom() - minimumHeight()));
    if (edges & Qt::BottomEdge)
        target.setBottom(target.bottom() + delta.y());
    setGeometry(target.normalized());
}

void TKWForm::FitWorkArea(int margin) {
    // Only a window in the normal state is fitted; a window in any other state keeps its geometry.
    // Without a screen there is no work area to fit.
    if (windowState() != Qt::WindowNoState || screen() == nullptr) {
        return;
    }
    // The window manager's frame lies inside the area too. It is known only once the window
    // is mapped and framed; until then the fit is done again when it becomes known.
    const QMargins frame = FrameMargins();
    // The frame is taken off the shrunken work area. For example, margin 8 on a 1920 by 1040 area
    // at (0,0) with frame margins of 4, 24, 4 and 4 gives a client area at (12,32) of 1896 by 996.
    setGeometry(screen()->availableGeometry().adjusted(margin, margin, -margin, -margin) - frame);
    pendingFit_.reset();
    // Only a window framed by the window manager can gain a frame later. A skinned window is
    // frameless, so its fit is final.
    if (frame.isNull() && !skinActive_) {
        // The size just set is remembered, to tell later whether anyone has resized the window
        // since.
        pendingFit_ = PendingFit{margin, size()};
    }
}

QMargins TKWForm::FrameMargins() const {
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    // All four margins are zero while frameGeometry still equals geometry, that is, before the
    // window manager has framed the window.
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

void TKWForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The watch starts on each show while a fit is pending, and the count of checks starts again
    // from zero.
    if (pendingFit_) {
        frameChecks_ = 0;
        frameWatch_.start();
    }
}

void TKWForm::CheckFrame() {
    // A size set since the fit is the caller's or the user's choice, and stays.
    if (!pendingFit_ || !isVisible() || size() != pendingFit_->size ||
        ++frameChecks_ > kFrameChecks) {
        frameWatch_.stop();
        pendingFit_.reset();
    } else if (!FrameMargins().isNull()) {
        frameWatch_.stop();
        // With the frame now known, FitWorkArea does not set pendingFit_ again, so the watch ends
        // here.
        FitWorkArea(pendingFit_->margin);
    }
}

void TKWForm::CaptionDblClick() {
    if (!fixedFrame_) {
        // A double click on the caption fits the window to the work area less 8 pixels instead of
        // maximising it.
        FitWorkArea(8);
    }
}

void TKWForm::MinimizeClick() {
    if (fixedFrame_) {
        return;
    }
    // Forms are minimised through their own Minimize, so that a main form can hide into the
    // notification area.
    for (QWidget* window : ProgramWindows()) {
        if (auto* form = qobject_cast<TKWForm*>(window)) {
            form->Minimize();
        } else {
            window->showMinimized();
        }
    }
}

void TKWForm::Minimize() {
    showMinimized();
}

QList<QWidget*> TKWForm::ProgramWindows() {
    // Forms and message boxes only: the notification icon's own window, tooltips and menus
    // are top-level widgets too, and minimising them confuses the window manager.
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QDialog*>(window) != nullptr) {
            windows.append(window);
        }
    }
    return windows;
}

void TKWForm::MaximizeClick() {
    if (fixedFrame_) {
        return;
    }
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
    // The repaint lets paintEvent update the maximise button's hint and redraw the strips for the
    // new state.
    update();
}

void TKWForm::CloseClick() {
    // For a dialog form, closing goes through reject, and so the dialog ends with
    // kModalResultCancel.
    close();
}

void TKWForm::RestyleControls(QWidget* control, const QColor& face, const QColor& window,
                              const QColor& font) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    // Base is the background of edit boxes and lists, so they get the window colour.
    palette.setColor(QPalette::Base, window);
    // Text only while enabled: disabled controls keep the style's greyed text.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, font);
    }
    control->setPalette(palette);
}

}  // namespace lanchat
