#pragma once

// How file transfer reaches the lanchat programs that named an identity key in their hello:
// its datagrams go sealed to the key the program proved, and the TCP connection is sealed with
// the same keys. Whoever seals private lines provides it; without one, everything goes in plain.

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

#include "crypto/X25519.h"
#include "transfer/ExtensionDatagrams.h"

namespace lanchat::transfer {

// What a record takes sealed beyond its bytes in plain, within the same 2048-byte packet.
inline constexpr qsizetype kSealedRecordOverhead = 40;

class SealedChannel {
  public:
    struct Events {
        // A record of file transfer's kinds came sealed from peer's program, which holds key.
        std::function<void(const QByteArray& peer, const IdentityKey& key, quint8 kind,
                           const QByteArray& payload)>
            recordArrived;
        // The participant's program proved a key, so it may be sent files now.
        std::function<void(const QByteArray& peer)> keyProven;
    };

    virtual ~SealedChannel() = default;

    virtual void SetEvents(Events events) = 0;
    // The key the participant's program proved in this run, when it may be trusted with files.
    virtual std::optional<IdentityKey> ProvenKey(const QByteArray& peer) const = 0;
    // Seals the record for the key the participant's program proved; false when there is none.
    virtual bool SendRecord(const QByteArray& peer, quint8 kind, const QByteArray& payload) = 0;
    // The user's own key pair, which seals the file connections too.
    virtual std::shared_ptr<const crypto::KeyPair> LocalKeys() const = 0;
};

}  // namespace lanchat::transfer
