#pragma once

// The predefined-text dialog `TfrmPreDef`: the categories of the predefined-text file and
// the rows of the chosen one. The chosen row's text goes into the entry line, where it can
// be edited before it is sent. One dialog serves the whole run and keeps the category and
// row chosen last.

#include "conversation/PredefinedTexts.h"
#include "framework/KWOKCancelForm.h"

class QComboBox;
class QLineEdit;

namespace lanchat {

class KeyValueGrid;

class TfrmPreDef : public TKWOKCancelForm {
    Q_OBJECT

  public:
    // Lists the categories of the file at textsPath, once: a category added to the file
    // later is listed by the next run.
    TfrmPreDef(const Skin& skin, QLineEdit* messageEdit, const QString& textsPath,
               QWidget* parent = nullptr);

    // Shows the dialog modally. On OK the chosen row's text replaces the entry line's
    // selection, or goes in at its caret, as far as the entry line's length limit lets it.
    void Execute();

    // Reads the rows of the chosen category from the file again.
    void cboTypeChange();

    QComboBox* const cboType;
    KeyValueGrid* const vlPreDef;

  private:
    void FormCreate();

    QLineEdit* const messageEdit_;
    const PredefinedTexts texts_;
};

}  // namespace lanchat
