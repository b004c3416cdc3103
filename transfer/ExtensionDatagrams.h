#pragma once

// The payloads that file transfer puts into the Text of chat packets of its own kinds:
// bytes in, a value or nothing out. docs/transfer-protocol.md gives the layout.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

namespace lanchat::transfer {

enum ExtensionKind : quint8 {
    kKindHello = 40,
    kKindCapabilities = 41,
    kKindOffer = 42,
    kKindNotice = 43,
};

inline constexpr qsizetype kTokenSize = 16;
inline constexpr qsizetype kFirstNameLimit = 1024;

// 128 bits from the system's cryptographic source.
QByteArray NewOfferToken();

// A lanchat program's long-term public key (X25519), as its hello names it.
using IdentityKey = std::array<quint8, 32>;

// Hello and capabilities carry the same thing: the port offers are served from (0: this
// program takes no files) and, from programs that have one, the identity key. The key is a
// claim only, until a handshake proves it.
struct Capabilities {
    quint16 port = 0;
    std::optional<IdentityKey> identityKey = std::nullopt;
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

struct OfferPayload {
    QByteArray token;
    quint16 port = 0;
    quint32 fileCount = 0;
    quint64 totalSize = 0;
    QString firstName;
    friend bool operator==(const OfferPayload&, const OfferPayload&) = default;
};

enum class NoticeWhat : quint8 { Accepted = 1, Declined, Cancelled, Done, Failed };

struct Notice {
    QByteArray token;
    NoticeWhat what = NoticeWhat::Accepted;
    friend bool operator==(const Notice&, const Notice&) = default;
};

QByteArray EncodeCapabilities(const Capabilities& capabilities);
// Bytes after the key are skipped: they are what later versions add. Fewer than a key's after
// the port are skipped too: an older program sends none.
std::optional<Capabilities> DecodeCapabilities(QByteArrayView payload);

// The first name is cut, at a character boundary, so that the payload takes at most room bytes.
QByteArray EncodeOffer(const OfferPayload& offer, qsizetype room);
std::optional<OfferPayload> DecodeOffer(QByteArrayView payload);

QByteArray EncodeNotice(const Notice& notice);
std::optional<Notice> DecodeNotice(QByteArrayView payload);

}  // namespace lanchat::transfer
