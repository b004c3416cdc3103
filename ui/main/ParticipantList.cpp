/*
 * Shows the peer table through ParticipantDelegate and uses the table's own selection model, so a
 * selection made here is the one the table reports. The setters forward their state to the
 * delegate and repaint, since it is not model data; a double click reports the selected
 * participant's address.
 */
#include "ui/main/ParticipantList.h"

#include <QImage>

#include "chat/PeerTable.h"
#include "framework/Hints.h"
#include "ui/main/ParticipantDelegate.h"

using namespace Qt::StringLiterals;

namespace lanchat {

ParticipantList::ParticipantList(PeerTable& peers, const PictureTables& pictures, QWidget* parent)
    : QListView(parent), peers_(peers), delegate_(new ParticipantDelegate(pictures, this)) {
    setModel(&peers);
    // The view must not delete the table's selection model when it is replaced.
    QItemSelectionModel* own = selectionModel();
    setSelectionModel(peers.SelectionModel());
    // The selection model setModel created is replaced and deleted by hand here.
    delete own;
    setItemDelegate(delegate_);
    setSelectionMode(SingleSelection);
    // Valid because the delegate gives every row the same size.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetHint(this, u"在线用户列表(双击可得到详细用户信息，可以禁止或恢复用户发言)"_s);
}

void ParticipantList::SetShowMachineIds(bool show) {
    delegate_->SetShowMachineIds(show);
    // The delegate's settings are not model data, so no model signal repaints the rows; the
    // viewport is updated directly.
    viewport()->update();
}

void ParticipantList::SetTrustSource(const PeerTrustSource* source) {
    delegate_->SetTrustSource(source);
    viewport()->update();
}

void ParticipantList::TrustChanged() {
    viewport()->update();
}

void ParticipantList::SetBackgroundTile(const QImage* tile) {
    // Only the window colour is the list's own; every other colour still follows the form.
    QPalette own;
    if (tile != nullptr) {
        own.setBrush(QPalette::Base, QBrush(*tile));
    }
    setPalette(own);
}

void ParticipantList::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    const int selected = peers_.SelectedIndex();
    // Index 0, the entry for everyone, and any lower index emit nothing.
    if (selected > 0) {
        emit participantActivated(peers_.AddressAt(selected));
    }
}

}  // namespace lanchat
