#pragma once

// One transfer as the windows show it: an offer made or received, and how far it has come.

#include <QByteArray>
#include <QString>
#include <optional>

#include "transfer/ExtensionDatagrams.h"
#include "transfer/Failure.h"

namespace lanchat::transfer {

enum class Direction { Incoming, Outgoing };

enum class TransferState {
    Offered,  // waiting for the receiver's answer
    Running,  // accepted, bytes on their way
    Done,     // every file arrived intact
    Declined,
    Cancelled,  // by either side, or because the sender quit
    Failed,     // see failure
    Expired,    // an hour without activity
};

inline bool IsLive(TransferState state) {
    return state == TransferState::Offered || state == TransferState::Running;
}

// What the user is told of as it happens, as from the transfer's peer.
enum class Milestone {
    OfferReceived,
    OfferAccepted,  // an outgoing offer, by its receiver
    Ended,          // either direction; the state says how
};

struct Transfer {
    quint64 id = 0;
    Direction direction = Direction::Incoming;
    QByteArray peer;  // the other side's address
    QByteArray token;
    QString firstName;
    quint32 fileCount = 0;
    quint64 totalSize = 0;
    quint64 bytesDone = 0;
    TransferState state = TransferState::Offered;
    bool listing = false;  // outgoing: its folders are being walked, and the offer has not left
    QString folder;        // incoming, once accepted: where the files go
    std::optional<Failure> failure;  // failed: why
    quint16 port = 0;                // incoming: where the sender serves the files
    // The key the other side's program proved: the connection is sealed with it. Nothing for a
    // program that named no key, whose connection goes in plain.
    std::optional<IdentityKey> peerKey;
    qint64 lastActiveMs = 0;
};

}  // namespace lanchat::transfer
