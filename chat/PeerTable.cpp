/*
 * Keeps the participant list as a vector of entries sorted by an ever-rising serial, with a hash
 * from each address to the serials using it, so a lookup is a hash probe plus a binary search and
 * no deletion renumbers anything. Entry 0 is the broadcast entry and has no record. DeleteWhere
 * compacts the vector in place and keeps a gap open while it runs, so the rows the model reports
 * stay right at every removal; Append and DeleteWhere both require that no gap is open.
 */
#include "chat/PeerTable.h"

#include <algorithm>

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"

namespace lanchat {

PeerTable::PeerTable(QObject* parent) : QAbstractListModel(parent), selection_(this) {
    // Entry 0 has a null record, so data shows the everyone label for it and RecordAt must not be
    // asked for it.
    Append(BroadcastAddress.toByteArray(), nullptr);
}

PeerTable::~PeerTable() = default;

int PeerTable::IndexOf(QByteArrayView address) const {
    const auto found = serialsOf_.constFind(address.toByteArray());
    if (found == serialsOf_.cend()) {
        return -1;
    }
    // The front serial is the oldest, so an address shared by twins answers with its earliest
    // entry.
    const quint64 serial = found->front();
    const auto bySerial = [](const Entry& entry, quint64 wanted) { return entry.serial < wanted; };
    const auto begin = entries_.begin();
    // Serials are sorted on each side of the gap, so the part before the gap is searched first.
    const auto beforeGap = std::lower_bound(begin, begin + gapBegin_, serial, bySerial);
    if (beforeGap != begin + gapBegin_ && beforeGap->serial == serial) {
        return static_cast<int>(beforeGap - begin);
    }
    const auto afterGap = std::lower_bound(begin + gapEnd_, entries_.end(), serial, bySerial);
    // The hash holds only serials that are stored, so the search finds it; subtracting the gap's
    // width turns the slot into a list index, e.g. gap [3,5) and slot 6 give index 4.
    return static_cast<int>(afterGap - begin) - (gapEnd_ - gapBegin_);
}

std::size_t PeerTable::Slot(int index) const {
    // Example: with gap [3,5), index 2 is slot 2 and index 3 is slot 5.
    return static_cast<std::size_t>(index < gapBegin_ ? index : index + (gapEnd_ - gapBegin_));
}

const QByteArray& PeerTable::AddressAt(int index) const {
    return entries_.at(Slot(index)).address;
}

TChatUser& PeerTable::RecordAt(int index) const {
    return *entries_.at(Slot(index)).record;
}

int PeerTable::Append(QByteArray address, std::unique_ptr<TChatUser> record) {
    Q_ASSERT(gapBegin_ == gapEnd_);
    const int index = Count();
    beginInsertRows(QModelIndex(), index, index);
    // Serials only rise, so appending keeps the vector sorted for IndexOf's binary search.
    const quint64 serial = nextSerial_++;
    serialsOf_[address].push_back(serial);
    entries_.push_back({serial, std::move(address), std::move(record)});
    endInsertRows();
    return index;
}

void PeerTable::Unindex(const Entry& entry) {
    std::vector<quint64>& serials = serialsOf_[entry.address];
    serials.erase(std::find(serials.begin(), serials.end(), entry.serial));
    if (serials.empty()) {
        // Dropping the emptied vector lets IndexOf answer -1 for the address.
        serialsOf_.remove(entry.address);
    }
}

std::vector<std::unique_ptr<TChatUser>> PeerTable::DeleteWhere(
    const std::function<bool(const TChatUser&)>& doomed) {
    Q_ASSERT(gapBegin_ == gapEnd_);
    std::vector<std::unique_ptr<TChatUser>> deleted;
    // gapEnd_ walks the stored entries; each one kept moves down to gapBegin_, so the list
    // the model shows is consistent whenever a removal is reported.
    gapBegin_ = gapEnd_ = 1;
    const int stored = static_cast<int>(entries_.size());
    while (gapEnd_ < stored) {
        if (!doomed(*entries_[gapEnd_].record)) {
            if (gapBegin_ != gapEnd_) {
                entries_[gapBegin_] = std::move(entries_[gapEnd_]);
            }
            ++gapBegin_;
            ++gapEnd_;
            continue;
        }
        // A run of adjacent doomed entries is removed with a single model report.
        int runEnd = gapEnd_ + 1;
        while (runEnd < stored && doomed(*entries_[runEnd].record)) {
            ++runEnd;
        }
        // The run's first row is gapBegin_, since the model lists the kept entries before the gap
        // and the rest after it; e.g. gapBegin_ 2 with slots 4 to 6 doomed reports rows 2 to 4.
        beginRemoveRows(QModelIndex(), gapBegin_, gapBegin_ + (runEnd - gapEnd_) - 1);
        for (int slot = gapEnd_; slot < runEnd; ++slot) {
            Unindex(entries_[slot]);
            deleted.push_back(std::move(entries_[slot].record));
        }
        gapEnd_ = runEnd;
        endRemoveRows();
    }
    // Everything from gapBegin_ on is moved-from or emptied.
    entries_.resize(static_cast<std::size_t>(gapBegin_));
    // A closed gap makes Slot the identity again.
    gapBegin_ = gapEnd_ = 0;
    return deleted;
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
    // ClearAndSelect leaves this row as the only selected one and makes it current.
    selection_.setCurrentIndex(this->index(index), QItemSelectionModel::ClearAndSelect);
}

int PeerTable::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : Count();
}

QVariant PeerTable::data(const QModelIndex& index, int role) const {
    // The row is checked here because At indexes the vector without bounds checks.
    if (!index.isValid() || index.row() >= Count()) {
        return {};
    }
    const Entry& entry = At(index.row());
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
