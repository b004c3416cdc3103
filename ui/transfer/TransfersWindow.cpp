/*
 * A window that lists the transfers through TransferListModel, drawing progress with
 * TransferProgressDelegate, with a note line and five buttons that act on the one selected
 * transfer. The buttons are enabled from the selected transfer's direction and state. That check
 * runs again on every selection change and every data change in the model. Choosing and opening
 * folders go through the Choices hooks, and any hook left empty is filled with a Qt dialog or
 * desktop call.
 */
#include "ui/transfer/TransfersWindow.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/transfer/TransferListModel.h"
#include "ui/transfer/TransferProgressDelegate.h"
#include "ui/transfer/TransferTexts.h"

using namespace Qt::StringLiterals;

namespace lanchat::transfer {

namespace {

// Only the empty hooks are replaced, so a caller can supply either one and keep the other default.
TransfersWindow::Choices WithDesktopDefaults(TransfersWindow::Choices choices) {
    if (!choices.chooseFolder) {
        // The dialog returns an empty string when cancelled; the save-as handler checks for that
        // and then does nothing.
        choices.chooseFolder = [](QWidget* parent, const QString& start) {
            return QFileDialog::getExistingDirectory(parent, u"保存到"_s, start);
        };
    }
    if (!choices.openFolder) {
        choices.openFolder = [](const QString& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    }
    return choices;
}

}  // namespace

TransfersWindow::TransfersWindow(const Skin& skin, FileTransfers& transfers, const Clock& clock,
                                 std::function<QString(const QByteArray&)> nameOf,
                                 QString downloadFolder, Choices choices, QWidget* parent)
    : TKWForm(skin, BorderStyle::Sizeable, parent),
      transfers_(transfers),
      downloadFolder_(std::move(downloadFolder)),
      choices_(WithDesktopDefaults(std::move(choices))),
      model_(new TransferListModel(transfers, clock, std::move(nameOf), this)),
      list_(new QTableView(ClientPanel())),
      btnAccept_(new QPushButton(u"接收(&A)"_s, ClientPanel())),
      btnSaveAs_(new QPushButton(u"另存为(&S)…"_s, ClientPanel())),
      btnDecline_(new QPushButton(u"拒绝(&D)"_s, ClientPanel())),
      btnCancel_(new QPushButton(u"取消传输(&C)"_s, ClientPanel())),
      btnOpenFolder_(new QPushButton(u"打开文件夹(&F)"_s, ClientPanel())),
      note_(new QLabel(ClientPanel())) {
    setObjectName(u"frmTransfers"_s);
    setWindowTitle(u"文件传输"_s);
    list_->setModel(model_);
    // The delegate is parented to the table and is used only for the progress column.
    list_->setItemDelegateForColumn(TransferListModel::kProgress,
                                    new TransferProgressDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single selection, Selected can rely on the first selected row.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    // Everything but the state fits at the designed width; the state takes what is left.
    const std::pair<int, int> widths[] = {
        {TransferListModel::kName, 150}, {TransferListModel::kPeer, 130},
        {TransferListModel::kSize, 90},  {TransferListModel::kProgress, 80},
        {TransferListModel::kSpeed, 80}, {TransferListModel::kTimeLeft, 60},
    };
    for (const auto& [column, width] : widths) {
        list_->setColumnWidth(column, width);
    }
    // Plain text keeps markup in a peer's file name from being rendered.
    note_->setTextFormat(Qt::PlainText);  // names in it come from the network

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {btnAccept_, btnSaveAs_, btnDecline_, btnCancel_, btnOpenFolder_}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(ClientPanel());
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(list_);
    layout->addWidget(note_);
    layout->addLayout(buttons);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TransfersWindow::UpdateButtons);
    // dataChanged arrives on every transfer change and every one-second remeasure. This keeps the
    // buttons in step when the selected transfer's state moves on.
    connect(model_, &QAbstractItemModel::dataChanged, this, &TransfersWindow::UpdateButtons);
    // Accept saves straight into the default download folder; save-as asks for a folder first,
    // starting from that same folder.
    connect(btnAccept_, &QPushButton::clicked, this, [this] { AcceptInto(downloadFolder_); });
    connect(btnSaveAs_, &QPushButton::clicked, this, [this] {
        const QString folder = choices_.chooseFolder(this, downloadFolder_);
        if (!folder.isEmpty()) {
            AcceptInto(folder);
        }
    });
    connect(btnDecline_, &QPushButton::clicked, this, [this] {
        if (const Transfer* transfer = Selected()) {
            transfers_.Decline(transfer->id);
        }
    });
    connect(btnCancel_, &QPushButton::clicked, this, [this] {
        if (const Transfer* transfer = Selected()) {
            transfers_.Cancel(transfer->id);
        }
    });
    connect(btnOpenFolder_, &QPushButton::clicked, this, [this] {
        if (const Transfer* transfer = Selected()) {
            // This opens the folder recorded on the transfer. The button is enabled only when that
            // folder is set.
            choices_.openFolder(transfer->folder);
        }
    });
    SetClientSize({700, 260});
    FormCreate();
    // With nothing selected yet, this first update leaves every button disabled.
    UpdateButtons();
}

const Transfer* TransfersWindow::Selected() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    // The transfer is looked up by id each time, so one removed from FileTransfers gives null and
    // disables every button.
    return rows.isEmpty() ? nullptr : transfers_.Find(model_->IdAt(rows.first().row()));
}

void TransfersWindow::UpdateButtons() {
    const Transfer* transfer = Selected();
    const bool incoming = transfer != nullptr && transfer->direction == Direction::Incoming;
    // Accept, save-as and decline apply only to an incoming offer that is still waiting.
    const bool offeredToMe = incoming && transfer->state == TransferState::Offered;
    btnAccept_->setEnabled(offeredToMe);
    btnSaveAs_->setEnabled(offeredToMe);
    btnDecline_->setEnabled(offeredToMe);
    // Cancel works in either direction whenever IsLive holds for the transfer's state.
    btnCancel_->setEnabled(transfer != nullptr && IsLive(transfer->state));
    btnOpenFolder_->setEnabled(incoming && transfer->state == TransferState::Done &&
                               !transfer->folder.isEmpty());
}

void TransfersWindow::AcceptInto(const QString& folder) {
    const Transfer* transfer = Selected();
    if (transfer == nullptr) {
        return;
    }
    const std::optional<Failure> problem = transfers_.Accept(transfer->id, folder);
    // A failure from Accept is shown in the note, and a success clears any earlier note.
    SetNote(problem ? FailureText(*problem) : QString());
}

void TransfersWindow::SetNote(const QString& note) {
    note_->setText(note);
}

void TransfersWindow::ShowTransfer(quint64 id) {
    const bool wasHidden = !isVisible();
    if (wasHidden) {
        // A hidden window is shown without taking focus. The attribute is cleared right after so
        // that later shows activate as usual. A window already open is left where it is.
        setAttribute(Qt::WA_ShowWithoutActivating);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    const int row = model_->RowOf(id);
    // The transfer is selected only if its row is already in the model; otherwise the selection is
    // left unchanged.
    if (row >= 0) {
        list_->selectRow(row);
    }
}

}  // namespace lanchat::transfer
