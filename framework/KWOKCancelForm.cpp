#include "framework/KWOKCancelForm.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QToolButton>

#include "resources/BuiltinImages.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr QSize kGlyphSize{18, 18};

void SetUpSpeedButton(QToolButton* button, const QRect& geometry, const QString& caption) {
    button->setGeometry(geometry);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(kGlyphSize);
    button->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

TKWOKCancelForm::TKWOKCancelForm(const Skin& skin, QWidget* parent)
    : TKWDialogForm(skin, parent),
      btnOK(new QToolButton(ClientPanel())),
      btnCancel(new QToolButton(ClientPanel())) {
    SetUpSpeedButton(btnOK, QRect(168, 320, 80, 22), u"确定(&O)"_s);
    SetUpSpeedButton(btnCancel, QRect(264, 320, 80, 22), u"取消(&C)"_s);
    connect(btnOK, &QToolButton::clicked, this, &TKWOKCancelForm::btnOKClick);
    connect(btnCancel, &QToolButton::clicked, this, &TKWOKCancelForm::btnCancelClick);
    PreviewKeysOf(this);
}

void TKWOKCancelForm::FormCreate() {
    TKWDialogForm::FormCreate();
    if (SkinActive()) {
        btnOK->setAutoRaise(true);
        btnCancel->setAutoRaise(true);
    }
    btnOK->setIcon(TwoStateGlyph(u"BBOK"));
    btnCancel->setIcon(TwoStateGlyph(u"BBCANCEL"));
}

void TKWOKCancelForm::btnOKClick() {
    accept();
}

void TKWOKCancelForm::btnCancelClick() {
    done(kModalResultCancel);
}

QIcon TKWOKCancelForm::TwoStateGlyph(QStringView bitmapName) {
    QImage bitmap = BuiltinBitmap(bitmapName).value_or(QImage());
    if (bitmap.isNull()) {
        return {};
    }
    bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = bitmap.pixel(0, bitmap.height() - 1);
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            if (bitmap.pixel(x, y) == transparent) {
                bitmap.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
    }
    const int side = bitmap.height();
    QIcon glyph;
    glyph.addPixmap(QPixmap::fromImage(bitmap.copy(0, 0, side, side)), QIcon::Normal);
    glyph.addPixmap(QPixmap::fromImage(bitmap.copy(side, 0, side, side)), QIcon::Disabled);
    return glyph;
}

void TKWOKCancelForm::PreviewKeysOf(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

QToolButton* TKWOKCancelForm::ButtonForKey(const QKeyEvent& key) const {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return nullptr;
    }
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return btnOK;
        case Qt::Key_Escape:
            return btnCancel;
        default:
            return nullptr;
    }
}

bool TKWOKCancelForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        // Controls added later preview their keys too, and so do the controls inside them.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            PreviewKeysOf(static_cast<QWidget*>(child));
        }
    } else if (event->type() == QEvent::KeyPress && !delivering_ && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->window() == this) {
        // Keys of other windows (a message box over this dialog) are theirs alone.
        auto* key = static_cast<QKeyEvent*>(event);
        if (QToolButton* button = ButtonForKey(*key)) {
            PreviewKey(static_cast<QWidget*>(watched), key, button);
            return true;
        }
    }
    return TKWDialogForm::eventFilter(watched, event);
}

void TKWOKCancelForm::PreviewKey(QWidget* receiver, QKeyEvent* key, QToolButton* button) {
    const QPointer<QWidget> control(receiver);
    if (button->isEnabled()) {
        button->click();
    }
    // The key still reaches the control, and whatever it passes the key on to. It is
    // delivered from here, so the parents it passes through do not preview it again.
    if (control) {
        const QScopedValueRollback<bool> delivering(delivering_, true);
        QCoreApplication::instance()->notify(control, key);
    }
    key->accept();
}

void TKWOKCancelForm::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc were dealt with when the form previewed them; QDialog's own meaning of
    // them (the default push button, reject) would act a second time.
    if (ButtonForKey(*event) != nullptr) {
        event->ignore();
        return;
    }
    TKWDialogForm::keyPressEvent(event);
}

}  // namespace lanchat
