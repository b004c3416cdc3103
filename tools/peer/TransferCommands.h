#pragma once

#include "chat/ChatRoom.h"
#include "tools/peer/PeerOptions.h"
#include "transfer/FileTransfers.h"

namespace lanchat {

// `send`: offers the paths to the target once it is known to receive files, prints progress,
// and exits 0 when everything arrived intact, 1 when declined, failed or cancelled.
// `receive`: accepts every offer (from the one sender, when given) into the folder and prints
// each finished file as "received NAME SIZE SHA256"; with once, exits after the first offer.
// SIGINT and SIGTERM cancel what is under way, telling the other side, and exit 1.
// Both run the event loop; the exit status.
int RunTransferCommand(const PeerOptions& options, ChatRoom& room,
                       transfer::FileTransfers& transfers);

}  // namespace lanchat
