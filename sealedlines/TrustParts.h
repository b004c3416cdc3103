#pragma once

// What sealed private lines need from the user's files: the identity key, the pins, the
// delivery streams and the handshake counter. Opened together, so that either every sealed
// feature is on or all are off, with the reason.

#include <memory>
#include <optional>

#include "common/XdgFolders.h"
#include "trust/HandshakeCounter.h"
#include "trust/KeyPair.h"
#include "trust/PinBook.h"
#include "trust/SqliteDeliveryStore.h"
#include "trust/TrustFailure.h"
#include "trust/WalCheckpoints.h"

namespace lanchat::sealedlines {

struct TrustParts {
    trust::KeyPair identity;
    std::unique_ptr<trust::PinBook> pins;
    std::unique_ptr<trust::SqliteDeliveryStore> store;
    std::unique_ptr<trust::HandshakeCounter> counter;
    // Stops first; the last connection to close writes back the rest.
    std::unique_ptr<trust::WalCheckpoints> checkpoints;
};

struct OpenedTrust {
    std::optional<TrustParts> parts;  // empty: the sealed features stay off, for failure
    bool keyMadeNow = false;
    trust::TrustFailure failure;
};

// The identity key (made on first start) and trust.sqlite3 in the folders given.
OpenedTrust OpenTrust(const XdgFolders& folders);

}  // namespace lanchat::sealedlines
