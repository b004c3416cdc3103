#include "chat/PeerTable.h"

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"

namespace lanchat {

PeerTable::PeerTable(QObject* parent) : QAbstractListModel(parent), selection_(this) {
    Append(BroadcastAddress.toByteArray(), nullptr);
}

PeerTable::~PeerTable() = default;

int PeerTable::IndexOf(QByteArrayView address) const {
    return firstIndexOf_.value(address.toByteArray(), -1);
}

const QByteArray& PeerTable::AddressAt(int index) const {
    return entries_.at(index).address;
}

TChatUser& PeerTable::RecordAt(int index) const {
    return *entries_.at(index).record;
}

int PeerTable::Append(QByteArray address, std::unique_ptr<TChatUser> record) {
    const int index = Count();
    beginInsertRows(QModelIndex(), index, index);
    if (!firstIndexOf_.contains(address)) {
        firstIndexOf_.insert(address, index);
    }
    entries_.push_back({std::move(address), std::move(record)});
    endInsertRows();
    return index;
}

void PeerTable::Delete(int index) {
    Q_ASSERT(index >= 1 && index < Count());
    beginRemoveRows(QModelIndex(), index, index);
    const QByteArray address = std::move(entries_[index].address);
    entries_.erase(entries_.begin() + index);

    for (auto it = firstIndexOf_.begin(); it != firstIndexOf_.end(); ++it) {
        if (it.value() > index) {
            --it.value();
        }
    }
    if (firstIndexOf_.value(address) == index) {
        // The deleted entry was the first with its address; a later twin takes its place.
        firstIndexOf_.remove(address);
        for (int later = index; later < Count(); ++later) {
            if (entries_[later].address == address) {
                firstIndexOf_.insert(address, later);
                break;
            }
        }
    }
    endRemoveRows();
}

int PeerTable::SelectedIndex() const {
    const QModelIndexList rows = selection_.selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PeerTable::Select(int index) {
    if (index < 0) {
        selection_.clear();
        return;
    }
    selection_.setCurrentIndex(this->index(index), QItemSelectionModel::ClearAndSelect);
}

int PeerTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant PeerTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) {
        return {};
    }
    const Entry& entry = entries_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return entry.record ? DecodeCp936(entry.record->Nickname) : QStringLiteral("所有人");
        case AddressRole:
            return entry.address;
        case RecordRole:
            return QVariant::fromValue<const TChatUser*>(entry.record.get());
        default:
            return {};
    }
}

}  // namespace lanchat
