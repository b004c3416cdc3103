#pragma once

// The transfers window: every offer made and received, with its progress, and what the user
// may do with the selected one (accept into the download folder or another, decline, cancel,
// open the folder it went to).

#include <QString>
#include <functional>

#include "chat/Clock.h"
#include "framework/KWForm.h"
#include "transfer/FileTransfers.h"

class QLabel;
class QPushButton;
class QTableView;

namespace lanchat::transfer {

class TransferListModel;

class TransfersWindow final : public TKWForm {
    Q_OBJECT

  public:
    struct Choices {
        // The folder for "save as", starting at the given one; empty when the user cancels.
        std::function<QString(QWidget* parent, const QString& start)> chooseFolder;
        std::function<void(const QString& folder)> openFolder;
    };

    TransfersWindow(const Skin& skin, FileTransfers& transfers, const Clock& clock,
                    std::function<QString(const QByteArray&)> nameOf, QString downloadFolder,
                    Choices choices = {}, QWidget* parent = nullptr);

    // Shows the window with this transfer selected, without taking the focus from the chat
    // when the window was hidden.
    void ShowTransfer(quint64 id);
    // One line under the list: the last problem, such as an accept that could not be.
    void SetNote(const QString& note);

    QTableView* List() const { return list_; }
    TransferListModel* Model() const { return model_; }
    QPushButton* AcceptButton() const { return btnAccept_; }
    QPushButton* SaveAsButton() const { return btnSaveAs_; }
    QPushButton* DeclineButton() const { return btnDecline_; }
    QPushButton* CancelButton() const { return btnCancel_; }
    QPushButton* OpenFolderButton() const { return btnOpenFolder_; }
    QLabel* Note() const { return note_; }

  private:
    const Transfer* Selected() const;
    void UpdateButtons();
    void AcceptInto(const QString& folder);

    FileTransfers& transfers_;
    QString downloadFolder_;
    Choices choices_;
    TransferListModel* model_;
    QTableView* list_;
    QPushButton* btnAccept_;
    QPushButton* btnSaveAs_;
    QPushButton* btnDecline_;
    QPushButton* btnCancel_;
    QPushButton* btnOpenFolder_;
    QLabel* note_;
};

}  // namespace lanchat::transfer
