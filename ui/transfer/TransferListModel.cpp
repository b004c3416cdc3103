/*
 * Keeps a newest-first list of transfer ids that follows FileTransfers' added and removed signals.
 * Each cell is read from the transfer found by id at the moment it is asked for. Each running
 * transfer has a TransferRate, sampled on every change and on a one-second timer. A rate is
 * dropped when its transfer leaves Running or is removed, which blanks its speed and time left.
 */
#include "ui/transfer/TransferListModel.h"

#include <algorithm>

#include "ui/transfer/TransferFigures.h"
#include "ui/transfer/TransferTexts.h"

using namespace Qt::StringLiterals;

namespace lanchat::transfer {

TransferListModel::TransferListModel(FileTransfers& transfers, const Clock& clock,
                                     std::function<QString(const QByteArray&)> nameOf,
                                     QObject* parent)
    : QAbstractTableModel(parent),
      transfers_(transfers),
      clock_(clock),
      nameOf_(std::move(nameOf)) {
    // Inserting each id at the front reverses FileTransfers' order, which matches Added putting
    // each new id at row 0.
    for (const Transfer* transfer : transfers_.Transfers()) {
        ids_.insert(ids_.begin(), transfer->id);
    }
    connect(&transfers_, &FileTransfers::TransferAdded, this, &TransferListModel::Added);
    connect(&transfers_, &FileTransfers::TransferChanged, this, &TransferListModel::Changed);
    connect(&transfers_, &FileTransfers::TransferRemoved, this, &TransferListModel::Removed);
    remeasure_.setInterval(kRemeasureMs);
    connect(&remeasure_, &QTimer::timeout, this, &TransferListModel::Remeasure);
    remeasure_.start();
}

int TransferListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int TransferListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

int TransferListModel::RowOf(quint64 id) const {
    const auto found = std::find(ids_.begin(), ids_.end(), id);
    return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

QVariant TransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QString kHeads[kColumnCount] = {u"文件"_s, u"对方"_s,     u"大小"_s, u"进度"_s,
                                                 u"速度"_s, u"剩余时间"_s, u"状态"_s};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumnCount) {
        return kHeads[section];
    }
    return {};
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const quint64 id = IdAt(index.row());
    const Transfer* transfer = transfers_.Find(id);
    // An id still listed whose transfer can no longer be found gives empty cells rather than a
    // crash.
    if (transfer == nullptr) {
        return {};
    }
    switch (role) {
        case kIdRole:
            return QVariant::fromValue(id);
        case kPermilleRole:
            return Permille(*transfer);
        case Qt::DisplayRole:
            return DisplayText(*transfer, index.column());
        case Qt::TextAlignmentRole:
            // Only the numeric columns are right-aligned; every other column keeps the view's
            // default alignment.
            return index.column() == kSize || index.column() == kSpeed ||
                           index.column() == kTimeLeft
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant();
        default:
            return {};
    }
}

QString TransferListModel::DisplayText(const Transfer& transfer, int column) const {
    const auto rate = rates_.find(transfer.id);
    const bool running = transfer.state == TransferState::Running;
    switch (column) {
        case kName:
            return NameText(transfer);
        case kPeer: {
            const QString name = nameOf_(transfer.peer);
            const QString address = QString::fromLatin1(transfer.peer);
            // The peer's bytes are read as Latin-1 for the address. When nameOf returns an empty
            // name the cell is the bare address, otherwise it is "name[address]".
            return name.isEmpty() ? address : u"%1[%2]"_s.arg(name, address);
        }
        case kSize:
            // A transfer that is still listing its files shows no size.
            if (transfer.listing) {
                return {};
            }
            // While running, the cell shows progress against the total, e.g. "1.50 KB / 20.0 MB".
            // In every other state it shows the total alone.
            return running ? u"%1 / %2"_s.arg(SizeText(transfer.bytesDone),
                                              SizeText(transfer.totalSize))
                           : SizeText(transfer.totalSize);
        case kProgress: {
            const int permille = Permille(transfer);
            // Integer division truncates, so 999 thousandths shows "99%" and never rounds up to
            // 100. An unknown size leaves the cell blank.
            return permille < 0 ? QString() : u"%1%"_s.arg(permille / 10);
        }
        case kSpeed:
            // The speed and time-left cells stay blank until the rate has samples at least half a
            // second apart.
            if (running && rate != rates_.end()) {
                if (const std::optional<double> speed = rate->second.BytesPerSecond()) {
                    return RateText(*speed);
                }
            }
            return {};
        case kTimeLeft:
            if (running && rate != rates_.end()) {
                if (const std::optional<qint64> left =
                        rate->second.SecondsLeft(transfer.totalSize)) {
                    return DurationText(*left);
                }
            }
            return {};
        case kState:
            return StateText(transfer);
        default:
            return {};
    }
}

int TransferListModel::Permille(const Transfer& transfer) {
    // Done always counts as complete, even when the total size is zero.
    if (transfer.state == TransferState::Done) {
        return 1000;
    }
    // bytesDone is capped at the total, so an over-count never passes 1000. For example, 250 of
    // 1000 bytes gives 250.
    return transfer.totalSize == 0
               ? -1
               : static_cast<int>(std::min(transfer.bytesDone, transfer.totalSize) * 1000 /
                                  transfer.totalSize);
}

void TransferListModel::Added(quint64 id) {
    // A duplicate TransferAdded signal for an id already listed is ignored.
    if (RowOf(id) >= 0) {
        return;
    }
    beginInsertRows({}, 0, 0);
    ids_.insert(ids_.begin(), id);
    endInsertRows();
}

void TransferListModel::Changed(quint64 id) {
    const int row = RowOf(id);
    const Transfer* transfer = transfers_.Find(id);
    if (row < 0 || transfer == nullptr) {
        return;
    }
    // Only running transfers are measured. Erasing the rate in any other state also takes the
    // transfer out of Remeasure's loop.
    if (transfer->state == TransferState::Running) {
        rates_[id].Sample(clock_.Now().toMSecsSinceEpoch(), transfer->bytesDone);
    } else {
        rates_.erase(id);
    }
    // The whole row is refreshed because state, size and progress may all have changed.
    // TransfersWindow also reacts to this signal by updating its buttons.
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void TransferListModel::Removed(quint64 id) {
    const int row = RowOf(id);
    if (row < 0) {
        return;
    }
    beginRemoveRows({}, row, row);
    ids_.erase(ids_.begin() + row);
    endRemoveRows();
    // The rate is dropped after the row is gone, so the view never asks for a rate without a row.
    rates_.erase(id);
}

void TransferListModel::Remeasure() {
    // Re-sampling the same byte count on each tick lets the speed fall towards zero across the
    // window when the transfer stalls. Only the speed through time-left cells are refreshed.
    for (auto& [id, rate] : rates_) {
        if (const Transfer* transfer = transfers_.Find(id)) {
            rate.Sample(clock_.Now().toMSecsSinceEpoch(), transfer->bytesDone);
            const int row = RowOf(id);
            emit dataChanged(index(row, kSpeed), index(row, kTimeLeft));
        }
    }
}

}  // namespace lanchat::transfer
