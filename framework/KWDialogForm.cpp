/*
 * Places each dialog as its header describes. On a show that the program itself triggers,
 * showEvent picks the screen of the owning window, then the dialog's own screen, then the primary
 * one, and moves the frame to the point CentredOver gives. reject turns every kind of cancel into
 * kModalResultCancel.
 */
#include "framework/KWDialogForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

namespace lanchat {

TKWDialogForm::TKWDialogForm(const Skin& skin, QWidget* parent)
    : TKWForm(skin, BorderStyle::Dialog, parent) {}

QPoint TKWDialogForm::CentredOver(const QRect& owner, QSize size, const QRect& workArea) {
    const QPoint centred(owner.left() + (owner.width() - size.width()) / 2,
                         owner.top() + (owner.height() - size.height()) / 2);
    // Only the top-left is clamped. For example, a window 300 wide over an owner 200 wide at x=0
    // centres to x=-50, which then becomes the work area's left edge.
    return {qMax(centred.x(), workArea.left()), qMax(centred.y(), workArea.top())};
}

void TKWDialogForm::reject() {
    done(kModalResultCancel);
}

void TKWDialogForm::showEvent(QShowEvent* event) {
    TKWForm::showEvent(event);
    // A show from the window manager (restoring) keeps the place the user left it at.
    if (event->spontaneous()) {
        return;
    }
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    QScreen* screen = owner != nullptr ? owner->screen() : this->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect workArea = screen->availableGeometry();
    // A hidden owner gives no useful place, so the dialog centres on the work area instead.
    const QRect over = owner != nullptr && owner->isVisible() ? owner->frameGeometry() : workArea;
    move(CentredOver(over, frameGeometry().size(), workArea));
}

}  // namespace lanchat
