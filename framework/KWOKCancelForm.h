#pragma once

// A dialog with an OK and a Cancel button in the skin's style.
//
// The form sees every key before the focused control: Enter clicks OK and Esc clicks
// Cancel, each only while that button is enabled, and the key then still goes on to the
// control. Alt+O and Alt+C click them through their captions, again only while enabled.
//
// A derived dialog moves the buttons where it needs them, adds its controls to
// ClientPanel() and then calls FormCreate() (its own, which calls this one first). A
// dialog that needs more on OK overrides btnOKClick, does its work and calls the base's.

#include <QIcon>

#include "framework/KWDialogForm.h"

class QKeyEvent;
class QToolButton;

namespace lanchat {

class TKWOKCancelForm : public TKWDialogForm {
    Q_OBJECT

  public:
    explicit TKWOKCancelForm(const Skin& skin, QWidget* parent = nullptr);

    // The base's, then flat buttons when skinned, and the glyphs either way.
    void FormCreate();

    virtual void btnOKClick();
    void btnCancelClick();

    // The 18 by 18 glyphs of a built-in two-glyph bitmap: normal on the left, greyed on
    // the right; the bottom-left pixel's colour is transparent.
    static QIcon TwoStateGlyph(QStringView bitmapName);

    // Speed buttons: they never take the focus, so the focused control keeps its keys.
    QToolButton* const btnOK;
    QToolButton* const btnCancel;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void PreviewKeysOf(QWidget* widget);
    // The button a key stands for: OK for Enter, Cancel for Esc, none for any other.
    QToolButton* ButtonForKey(const QKeyEvent& key) const;
    void PreviewKey(QWidget* receiver, QKeyEvent* key, QToolButton* button);

    bool delivering_ = false;
};

}  // namespace lanchat
