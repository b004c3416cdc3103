#pragma once

// The chat's datagram: a 44-byte little-endian header followed by five byte strings.

#include <QByteArrayView>
#include <QtGlobal>

namespace lanchat {

enum MessageKind : quint8 {
    mkPresence = 0,
    mkPublic = 1,
    mkPrivate = 2,
};

inline constexpr qsizetype kPacketHeaderSize = 44;

// Length byte and signature, compared byte for byte.
inline constexpr QByteArrayView kPacketSignature{"\x0CQTKPROVASIN1", 13};

// Everyone: the target of public lines and the destination of broadcasts.
inline constexpr QByteArrayView BroadcastAddress{"255.255.255.255"};

}  // namespace lanchat
