#pragma once

// The transfers as rows for the transfers window, newest first: what, with whom, how much,
// how far, how fast, how long still, and in what state. Follows FileTransfers' signals, and
// once a second measures the running ones again so that a stall shows.

#include <QAbstractTableModel>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "chat/Clock.h"
#include "transfer/FileTransfers.h"
#include "ui/transfer/TransferRate.h"

namespace lanchat::transfer {

class TransferListModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { kName, kPeer, kSize, kProgress, kSpeed, kTimeLeft, kState, kColumnCount };
    // The transfer's id, on every cell.
    static constexpr int kIdRole = Qt::UserRole + 1;
    // Progress in thousandths, or -1 while the size is unknown; on the progress cell.
    static constexpr int kPermilleRole = Qt::UserRole + 2;
    static constexpr int kRemeasureMs = 1000;

    // nameOf gives the name shown for a participant's address (empty when not listed).
    TransferListModel(FileTransfers& transfers, const Clock& clock,
                      std::function<QString(const QByteArray&)> nameOf, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    quint64 IdAt(int row) const { return ids_.at(static_cast<size_t>(row)); }
    int RowOf(quint64 id) const;

    // Thousandths done, or -1 while the size is unknown.
    static int Permille(const Transfer& transfer);

  private:
    void Added(quint64 id);
    void Changed(quint64 id);
    void Removed(quint64 id);
    void Remeasure();
    QString DisplayText(const Transfer& transfer, int column) const;

    FileTransfers& transfers_;
    const Clock& clock_;
    std::function<QString(const QByteArray&)> nameOf_;
    std::vector<quint64> ids_;  // newest first
    std::map<quint64, TransferRate> rates_;
    QTimer remeasure_;
};

}  // namespace lanchat::transfer
