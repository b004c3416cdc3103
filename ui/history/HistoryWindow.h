#pragma once

// The history window: finds lines kept on disk by a text and the filters, and lists them
// newest first as the panes show lines, the text marked; a double click copies a body, as in
// the panes. It stays open beside the chat window, which goes on meanwhile.

#include <QString>

#include "framework/KWDialogForm.h"
#include "history/HistoryQuery.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace lanchat {

class HistoryReader;
class HistoryResultModel;
class PictureTables;

class TfrmHistory final : public TKWDialogForm {
    Q_OBJECT

  public:
    // The entries of cboPanes, in HistoryQuery::Panes order.
    static const QStringList kPaneNames;

    // The reader is shared with whoever else removes lines, so that the list follows.
    TfrmHistory(const Skin& skin, const PictureTables& pictures, HistoryReader& reader,
                QWidget* parent = nullptr);
    ~TfrmHistory() override;

    // Shows the window, or brings it to the front, with the newest lines found for what the
    // boxes hold, and the focus in the search box.
    void Open();
    // Runs the search the boxes describe.
    void btnSearchClick();
    // Asks whether to remove every line; only a yes removes them.
    void btnClearClick();

    // The query the boxes describe.
    HistoryQuery Query() const;
    HistoryResultModel* Results() const { return results_; }

    QLineEdit* const txtSearch;
    QPushButton* const btnSearch;
    QLineEdit* const txtParticipant;
    QDateEdit* const dtSince;
    QDateEdit* const dtUntil;
    QComboBox* const cboPanes;
    QListView* const lstResult;
    QLabel* const lblStatus;
    QPushButton* const btnClear;

  private:
    void ShowProgress(const QString& failure);
    void lstResultDblClick(const QModelIndex& index);

    HistoryReader& reader_;
    HistoryResultModel* results_;
};

}  // namespace lanchat
