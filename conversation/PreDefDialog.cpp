#include "conversation/PreDefDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "conversation/KeyValueGrid.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr int kCategoryItemHeight = 16;

}  // namespace

TfrmPreDef::TfrmPreDef(const Skin& skin, QLineEdit* messageEdit, const QString& textsPath,
                       QWidget* parent)
    : TKWOKCancelForm(skin, parent),
      cboType(new QComboBox(ClientPanel())),
      vlPreDef(new KeyValueGrid(ClientPanel(), {16, 48, 481, 257}, u"简介"_s, u"文字"_s, 55)),
      messageEdit_(messageEdit),
      texts_(textsPath) {
    setWindowTitle(u"预定义文字"_s);
    cboType->setGeometry(16, 23, 481, 22);
    // The style's own popup items ignore the item height.
    cboType->setItemDelegate(new QStyledItemDelegate(cboType));
    connect(cboType, &QComboBox::activated, this, &TfrmPreDef::cboTypeChange);
    connect(vlPreDef, &KeyValueGrid::gridDoubleClicked, btnOK, &QToolButton::click);
    FormCreate();
}

void TfrmPreDef::FormCreate() {
    TKWOKCancelForm::FormCreate();
    for (const QString& category : texts_.Categories()) {
        cboType->addItem(category);
        cboType->setItemData(cboType->count() - 1, QSize(0, kCategoryItemHeight), Qt::SizeHintRole);
    }
    // The first category, if there is one, is already selected.
    cboTypeChange();
}

void TfrmPreDef::cboTypeChange() {
    std::vector<std::pair<QString, QString>> rows;
    if (cboType->currentIndex() >= 0) {
        for (const PredefinedRow& row : texts_.Rows(cboType->currentText())) {
            rows.emplace_back(row.Introduction, row.Text);
        }
    }
    // The grid always shows a row: a blank one when there is nothing to show.
    if (rows.empty()) {
        rows.emplace_back();
    }
    vlPreDef->SetRows(rows);
}

void TfrmPreDef::Execute() {
    // An entry line that did not have the focus selects all of its text on getting it, so
    // the chosen text replaces it.
    const bool hadFocus = messageEdit_->window()->focusWidget() == messageEdit_;
    if (exec() != kModalResultOK || vlPreDef->SelectedRow() < 0) {
        return;
    }
    messageEdit_->setFocus();
    if (!hadFocus) {
        messageEdit_->selectAll();
    }
    // The reader gave every row of a repeated key the text of its first line.
    messageEdit_->insert(vlPreDef->item(vlPreDef->SelectedRow(), 1)->text());
}

}  // namespace lanchat
