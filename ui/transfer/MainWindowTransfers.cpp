/*
 * Adds file sending to the main window: a context menu on participant rows, send entries in the
 * entry line's menu, and dropping local files on a row or on the entry line. Every path ends in
 * SendTo, which hands the address and paths to FileTransfers::Offer and shows its error. The
 * object also forwards the service's lines for the local user into the room, and brings up the
 * transfers window for each new transfer. Rows are checked through IsOtherParticipant and
 * CanSendTo, which refuse entry 0, rows past the table and the local user's own row.
 */
#include "ui/transfer/MainWindowTransfers.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "conversation/ChatSession.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ParticipantList.h"
#include "ui/main/SendBar.h"
#include "ui/transfer/TransfersWindow.h"

using namespace Qt::StringLiterals;

namespace lanchat::transfer {

QString MainWindowTransfers::CannotReceiveHint() {
    return u"对方的程序不能接收文件"_s;
}

MainWindowTransfers::MainWindowTransfers(ChatSession& session, TfrmMain& main,
                                         FileTransfers& transfers, TransfersWindow& window,
                                         QObject* parent)
    : QObject(parent), session_(session), main_(main), transfers_(transfers), window_(window) {
    ParticipantList* list = main_.UserList();
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click outside any row gives an invalid index. MenuFor gives no menu for entry 0 or the
    // local user.
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& point) {
        const QModelIndex index = list->indexAt(point);
        if (!index.isValid()) {
            return;
        }
        if (QMenu* menu = MenuFor(index.row())) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list->viewport()->mapToGlobal(point));
        }
    });
    list->setAcceptDrops(true);
    // Drags reach the viewport, not the list itself, so the viewport accepts drops and is the
    // object watched.
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(this);
    // Watching the entry line lets files dropped on it go to the selected participant.
    main_.Entry()->MessageEdit()->installEventFilter(this);
    connect(main_.Entry(), &SendBar::entryMenuOpening, this, &MainWindowTransfers::AddToEntryMenu);

    connect(&transfers_, &FileTransfers::ForMeLine, this,
            [this](const QByteArray& peer, const QString& text) {
                // The room takes bytes, so the text is encoded to code page 936 first.
                session_.Room().ShowLineFrom(peer, EncodeCp936(text));
            });
    // An offer either way brings the window up: to answer it, or to follow it.
    connect(&transfers_, &FileTransfers::TransferAdded, &window_, &TransfersWindow::ShowTransfer);
}

bool MainWindowTransfers::CanSendTo(int row) const {
    // IsOtherParticipant runs first, so AddressAt is only asked for a row inside the table.
    return IsOtherParticipant(row) && transfers_.CanReceiveFiles(session_.Peers().AddressAt(row));
}

bool MainWindowTransfers::IsOtherParticipant(int row) const {
    PeerTable& peers = session_.Peers();
    return row >= 1 && row < peers.Count() &&
           peers.AddressAt(row) != session_.Room().LocalAddress();
}

void MainWindowTransfers::AddSendActions(QMenu* menu, int row) {
    QAction* file =
        menu->addAction(u"发送文件…"_s, this, [this, row] { ChooseAndSend(row, false); });
    QAction* folder =
        menu->addAction(u"发送文件夹…"_s, this, [this, row] { ChooseAndSend(row, true); });
    // The entries stay in the menu but greyed, with a greyed line saying why.
    if (!CanSendTo(row)) {
        file->setEnabled(false);
        folder->setEnabled(false);
        menu->addAction(CannotReceiveHint())->setEnabled(false);
    }
}

QMenu* MainWindowTransfers::MenuFor(int row) {
    if (!IsOtherParticipant(row)) {
        return nullptr;
    }
    auto* menu = new QMenu(main_.UserList());
    AddSendActions(menu, row);
    return menu;
}

void MainWindowTransfers::AddToEntryMenu(QMenu* menu) {
    menu->addSeparator();
    // Whatever SelectedIndex gives is checked like any row, so with no usable selection only the
    // window entry is added.
    const int selected = session_.Peers().SelectedIndex();
    if (IsOtherParticipant(selected)) {
        AddSendActions(menu, selected);
    }
    menu->addAction(u"文件传输…"_s, this, [this] {
        window_.show();
        window_.raise();
        window_.activateWindow();
    });
}

void MainWindowTransfers::ChooseAndSend(int row, bool folder) {
    // The participant may have left while the dialog was open: the address decides.
    const QByteArray peer = session_.Peers().AddressAt(row);
    // Cancelling the folder dialog gives one empty path and cancelling the file dialog gives an
    // empty list; the check below catches both.
    const QStringList paths =
        folder ? QStringList{QFileDialog::getExistingDirectory(&main_, u"发送文件夹"_s)}
               : QFileDialog::getOpenFileNames(&main_, u"发送文件"_s);
    if (!paths.isEmpty() && !paths.first().isEmpty()) {
        SendTo(peer, paths);
    }
}

void MainWindowTransfers::SendTo(const QByteArray& peer, const QStringList& paths) {
    QString error;
    if (!transfers_.Offer(peer, paths, &error)) {
        main_.ShowError(error);
    }
}

QStringList MainWindowTransfers::LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // A single non-local URL rejects the whole drop. The empty list then leaves the event to
        // the widget, the same as a drag without URLs.
        if (!url.isLocalFile()) {
            return {};
        }
        paths.append(url.toLocalFile());
    }
    return paths;
}

int MainWindowTransfers::DropRowAt(const QPoint& viewportPoint) const {
    // A point outside the rows gives row -1, which CanSendTo refuses.
    const int row = main_.UserList()->indexAt(viewportPoint).row();
    return CanSendTo(row) ? row : -1;
}

int MainWindowTransfers::DropRowFor(QObject* watched, const QPoint& point) const {
    if (watched == main_.UserList()->viewport()) {
        return DropRowAt(point);
    }
    // A drop on the entry line goes to the selected participant.
    const int selected = session_.Peers().SelectedIndex();
    return CanSendTo(selected) ? selected : -1;
}

bool MainWindowTransfers::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The cast also serves DragEnter, since a drag-enter event is a drag-move event.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (LocalPaths(drag->mimeData()).isEmpty()) {
                return false;  // text and the rest: the widget's own business
            }
            if (DropRowFor(watched, drag->position().toPoint()) >= 0) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            // The drag is consumed whether it is accepted or refused, so the watched widget never
            // handles a file drag itself.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = LocalPaths(drop->mimeData());
            if (paths.isEmpty()) {
                return false;
            }
            const int row = DropRowFor(watched, drop->position().toPoint());
            // A drop on a row that cannot receive files is consumed without sending anything.
            if (row >= 0) {
                drop->acceptProposedAction();
                SendTo(session_.Peers().AddressAt(row), paths);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace lanchat::transfer
