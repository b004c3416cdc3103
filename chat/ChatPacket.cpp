// The wire format: writing a participant's packet and reading a received one.

#include "chat/ChatPacket.h"

#include <QtEndian>
#include <array>
#include <cstring>

#include "chat/ChatMessage.h"
#include "chat/ChatUser.h"

namespace lanchat {

namespace {

// Header layout: the signature fills bytes 0 to 12, the kind is byte 13, bytes 14 and 15 are
// reserved, and seven 4-byte little-endian integers run from 16 to 43, ending at
// kPacketHeaderSize, 44.
constexpr qsizetype kKindOffset = 13;
constexpr qsizetype kNicknameLengthOffset = 16;
constexpr qsizetype kIconIndexOffset = 20;
constexpr qsizetype kMachineIdLengthOffset = 24;
constexpr qsizetype kCommentLengthOffset = 28;
constexpr qsizetype kTargetLengthOffset = 32;
constexpr qsizetype kFaceIndexOffset = 36;
constexpr qsizetype kTextLengthOffset = 40;

// The five strings in the order they follow the header.
constexpr std::array kStringLengthOffsets{kNicknameLengthOffset, kMachineIdLengthOffset,
                                          kCommentLengthOffset, kTargetLengthOffset,
                                          kTextLengthOffset};

// Writes little-endian whatever the host's byte order, and GetInt reads the same way.
void PutInt(char* header, qsizetype offset, qint32 value) {
    qToLittleEndian<qint32>(value, header + offset);
}

qint32 GetInt(const char* header, qsizetype offset) {
    return qFromLittleEndian<qint32>(header + offset);
}

qint32 LengthOf(QByteArrayView bytes) {
    return static_cast<qint32>(bytes.size());
}

}  // namespace

// The strings follow the header in the same order as kStringLengthOffsets, which ReadPacket relies
// on. For example, nickname "ab", text "hi" and every other string empty give 44 + 2 + 2 = 48
// bytes, with 2 stored at offsets 16 and 40. The reserve covers the whole packet in one
// allocation.
QByteArray TChatUser::BuildPacket(QByteArrayView target, quint8 kind, qint32 faceIndex,
                                  QByteArrayView text) const {
    // Zero-filled, so the reserved bytes 14 and 15 never carry stray memory.
    std::array<char, kPacketHeaderSize> header{};
    std::memcpy(header.data(), kPacketSignature.data(), kPacketSignature.size());
    header[kKindOffset] = static_cast<char>(kind);
    PutInt(header.data(), kNicknameLengthOffset, LengthOf(Nickname));
    PutInt(header.data(), kIconIndexOffset, IconIndex);
    PutInt(header.data(), kMachineIdLengthOffset, LengthOf(MachineId));
    PutInt(header.data(), kCommentLengthOffset, LengthOf(Comment));
    PutInt(header.data(), kTargetLengthOffset, LengthOf(target));
    PutInt(header.data(), kFaceIndexOffset, faceIndex);
    PutInt(header.data(), kTextLengthOffset, LengthOf(text));

    QByteArray packet;
    packet.reserve(kPacketHeaderSize + Nickname.size() + MachineId.size() + Comment.size() +
                   target.size() + text.size());
    packet.append(header.data(), kPacketHeaderSize);
    packet.append(Nickname).append(MachineId).append(Comment).append(target).append(text);
    return packet;
}

bool TChatMessage::ReadPacket(QByteArrayView datagram) {
    // Checked before any header byte is read.
    if (datagram.size() < kPacketHeaderSize) {
        return false;
    }
    const char* header = datagram.data();
    // The comparison includes the leading length byte of the signature.
    if (datagram.first(kPacketSignature.size()) != kPacketSignature) {
        return false;
    }

    // Lengths come from the network: add them in 64 bits, and check the positive ones
    // alone too, so that a negative length cannot make room for an oversized one.
    const qint64 remaining = datagram.size() - kPacketHeaderSize;
    qint64 total = 0;
    qint64 positiveTotal = 0;
    // For example, lengths 100 and -100 with no bytes after the header give a total of 0, which
    // passes, but a positive total of 100 exceeds 0 and is rejected.
    for (const qsizetype offset : kStringLengthOffsets) {
        const qint32 length = GetInt(header, offset);
        total += length;
        positiveTotal += qMax<qint32>(length, 0);
    }
    if (total < 0 || total > remaining || positiveTotal > remaining) {
        return false;
    }

    qsizetype position = kPacketHeaderSize;
    // A length of zero or less yields an empty string and does not move position, so the checks
    // above keep every slice inside the datagram.
    auto nextString = [&](qsizetype lengthOffset) {
        const qint32 length = GetInt(header, lengthOffset);
        if (length <= 0) {
            return QByteArray();
        }
        const QByteArray bytes = datagram.sliced(position, length).toByteArray();
        position += length;
        return bytes;
    };
    // The read order must match the order BuildPacket appends in.
    Nickname = nextString(kNicknameLengthOffset);
    MachineId = nextString(kMachineIdLengthOffset);
    Comment = nextString(kCommentLengthOffset);
    Target = nextString(kTargetLengthOffset);
    Text = nextString(kTextLengthOffset);
    // Fields are assigned only after every check has passed, which is why a false return leaves
    // the message unchanged.
    Kind = static_cast<quint8>(header[kKindOffset]);
    IconIndex = GetInt(header, kIconIndexOffset);
    FaceIndex = GetInt(header, kFaceIndexOffset);
    return true;
}

}  // namespace lanchat
