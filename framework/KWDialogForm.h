#pragma once

// The base of every dialog: a skinned form with a dialog border (fixed size, close button
// only), centred over the window that owns it each time it is shown.
//
// A dialog ends with kModalResultOK or kModalResultCancel. Cancelling in any way (a Cancel
// button, the close button, the window manager) gives kModalResultCancel, never
// QDialog::Rejected (and emits finished() but not rejected()), so callers compare the
// result with kModalResultOK.

#include "framework/KWForm.h"

namespace lanchat {

class TKWDialogForm : public TKWForm {
    Q_OBJECT

  public:
    static constexpr int kModalResultOK = QDialog::Accepted;
    static constexpr int kModalResultCancel = 2;

    explicit TKWDialogForm(const Skin& skin, QWidget* parent = nullptr);

    // Where a window of this size goes: centred over the owner's rectangle, but never above
    // or left of the work area, so the caption stays within reach.
    static QPoint CentredOver(const QRect& owner, QSize size, const QRect& workArea);

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace lanchat
