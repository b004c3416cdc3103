#pragma once

#include "chat/PeerTable.h"

namespace lanchat::testing {

// Deletes one participant's entry the way the room drops participants.
inline void DeleteEntry(PeerTable& peers, int index) {
    const TChatUser* doomed = &peers.RecordAt(index);
    peers.DeleteWhere([doomed](const TChatUser& peer) { return &peer == doomed; });
}

}  // namespace lanchat::testing
