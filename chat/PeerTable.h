#pragma once

// Who is present: entry 0 stands for everyone, then one entry per participant in the
// order their first packet arrived. The table owns the participants' records and is the
// model the participant list draws.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QItemSelectionModel>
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

    int Count() const { return static_cast<int>(entries_.size()); }

    // The first entry whose address is exactly this text, or -1.
    int IndexOf(QByteArrayView address) const;

    const QByteArray& AddressAt(int index) const;

    // index 1 or higher.
    TChatUser& RecordAt(int index) const;

    // Takes ownership of the record; returns the new entry's index.
    int Append(QByteArray address, std::unique_ptr<TChatUser> record);

    // index 1 or higher: destroys the record and closes the gap. The selection stays on
    // the same participant, or goes when its entry does.
    void Delete(int index);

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
        QByteArray address;
        std::unique_ptr<TChatUser> record;
    };

    std::vector<Entry> entries_;
    // Address -> index of the first entry with it, so lookups stay cheap in a big room.
    QHash<QByteArray, int> firstIndexOf_;
    QItemSelectionModel selection_;
};

}  // namespace lanchat

Q_DECLARE_METATYPE(const lanchat::TChatUser*)
