#pragma once

// Who is present: entry 0 stands for everyone, then one entry per participant in the
// order their first packet arrived. The table owns the participants' records and is the
// model the participant list draws.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QItemSelectionModel>
#include <functional>
#include <memory>
#include <vector>

#include "chat/ChatUser.h"

namespace lanchat {

class PeerTable : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        AddressRole = Qt::UserRole + 1,  // QByteArray
        RecordRole,                      // const TChatUser*, null for entry 0
    };

    // Starts with entry 0, BroadcastAddress.
    explicit PeerTable(QObject* parent = nullptr);
    ~PeerTable() override;

    int Count() const { return static_cast<int>(entries_.size()) - (gapEnd_ - gapBegin_); }

    // The first entry whose address is exactly this text, or -1. O(log n).
    int IndexOf(QByteArrayView address) const;

    const QByteArray& AddressAt(int index) const;

    // index 1 or higher.
    TChatUser& RecordAt(int index) const;

    // Takes ownership of the record; returns the new entry's index.
    int Append(QByteArray address, std::unique_ptr<TChatUser> record);

    // Deletes every participant the test picks, in one pass that moves each remaining entry
    // once, so that dropping a crowd costs O(n) rather than O(n) per participant. Returns the
    // deleted records in list order. The model reports one removal per run of adjacent
    // entries; the selection stays on its participant or goes with its entry.
    std::vector<std::unique_ptr<TChatUser>> DeleteWhere(
        const std::function<bool(const TChatUser&)>& doomed);

    // -1 when nothing is selected.
    int SelectedIndex() const;
    // -1 clears the selection.
    void Select(int index);

    // Shared with the list view, so a click and the chat room see one selection.
    QItemSelectionModel* SelectionModel() { return &selection_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    struct Entry {
        quint64 serial;  // rises with every append, so entries stay sorted by it
        QByteArray address;
        std::unique_ptr<TChatUser> record;
    };

    // Where entry `index` is stored: past the gap a batch deletion leaves while it runs.
    std::size_t Slot(int index) const;
    const Entry& At(int index) const { return entries_[Slot(index)]; }
    // Forgets one entry's serial; its address's next twin, if any, is found first from now.
    void Unindex(const Entry& entry);

    std::vector<Entry> entries_;
    // During DeleteWhere, entries_[gapBegin_, gapEnd_) hold nothing: the ones before are the
    // list's first entries, the ones after follow them. Empty otherwise.
    int gapBegin_ = 0;
    int gapEnd_ = 0;
    quint64 nextSerial_ = 0;
    // Address -> serials of the entries with it, oldest first (twins are rare), so that
    // a lookup is a hash probe and a binary search, and a deletion never renumbers anything.
    QHash<QByteArray, std::vector<quint64>> serialsOf_;
    QItemSelectionModel selection_;
};

}  // namespace lanchat

Q_DECLARE_METATYPE(const lanchat::TChatUser*)
