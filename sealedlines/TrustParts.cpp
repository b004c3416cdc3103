/*
 * Opens the identity key and then three stores on the same pins file, in order, stopping at the
 * first that fails. On any failure parts stays empty and failure holds the reason from that step.
 * Checkpoints start only once every store has opened.
 */
#include "sealedlines/TrustParts.h"

#include "trust/OwnIdentity.h"

namespace lanchat::sealedlines {

OpenedTrust OpenTrust(const XdgFolders& folders) {
    OpenedTrust opened;
    const trust::IdentityOutcome identity = trust::LoadOrMakeOwnIdentity(folders.IdentityKeyFile());
    if (!identity.keys) {
        opened.failure = identity.failure;
        return opened;
    }
    opened.keyMadeNow = identity.madeNow;
    TrustParts parts{*identity.keys, nullptr, nullptr, nullptr, nullptr};
    const QString path = folders.PinsFile();
    // The || chain short-circuits, so later stores are not opened once one fails, and those
    // already opened are destroyed with parts when it returns.
    if (!(parts.pins = trust::PinBook::Open(path, &opened.failure)) ||
        !(parts.store = trust::SqliteDeliveryStore::Open(path, &opened.failure)) ||
        !(parts.counter = trust::HandshakeCounter::Open(path, &opened.failure))) {
        return opened;
    }
    parts.checkpoints = trust::WalCheckpoints::Start(path);
    opened.parts = std::move(parts);
    return opened;
}

}  // namespace lanchat::sealedlines
