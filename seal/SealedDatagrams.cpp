/*
 * Writes and parses the sealed datagram payloads with the shared ByteWriter and ByteReader. Every
 * outer payload starts with the magic, the version and a type byte. StartTagged writes them and
 * OpenTagged checks them, so a payload of one kind is not read as another. The handshake decoders
 * read fixed sizes and fail unless the reader reports Complete(). Transport differs: its sealed
 * tail has a variable length and is sliced off after the fixed header. The two inner payloads
 * carried inside the handshake messages have no tag.
 */
#include "seal/SealedDatagrams.h"

#include "common/ByteStream.h"

namespace lanchat::seal {

namespace {

constexpr QByteArrayView kMagic{"LCSD"};
constexpr quint8 kVersion = 1;

enum PayloadType : quint8 {
    kTypeInitiation = 1,
    kTypeResponse = 2,
    kTypeTransport = 3,
};

}  // namespace

QByteArray EncodeInitiation(const Initiation& initiation) {
    return StartTagged(kMagic, kVersion, kTypeInitiation).Bytes(initiation.handshake).Take();
}

std::optional<Initiation> DecodeInitiation(QByteArrayView payload) {
    std::optional<ByteReader> reader = OpenTagged(payload, kMagic, kVersion, kTypeInitiation);
    if (!reader) {
        return std::nullopt;
    }
    // The handshake is read as exactly kFirstMessageSize = 32 + 48 + 12 + 16 = 108 bytes.
    Initiation initiation{reader->Bytes(kFirstMessageSize).toByteArray()};
    if (!reader->Complete()) {
        return std::nullopt;
    }
    return initiation;
}

QByteArray EncodeResponse(const Response& response) {
    return StartTagged(kMagic, kVersion, kTypeResponse)
        .Put<quint32>(response.receiverIndex)
        .Bytes(response.handshake)
        .Take();
}

std::optional<Response> DecodeResponse(QByteArrayView payload) {
    std::optional<ByteReader> reader = OpenTagged(payload, kMagic, kVersion, kTypeResponse);
    if (!reader) {
        return std::nullopt;
    }
    Response response;
    response.receiverIndex = reader->Get<quint32>();
    // The handshake here is kSecondMessageSize = 32 + 4 + 16 = 52 bytes, after the 4-byte clear
    // index.
    response.handshake = reader->Bytes(kSecondMessageSize).toByteArray();
    if (!reader->Complete()) {
        return std::nullopt;
    }
    return response;
}

QByteArray TransportHeader(quint32 receiverIndex, quint64 counter) {
    return StartTagged(kMagic, kVersion, kTypeTransport)
        .Put<quint32>(receiverIndex)
        .Put<quint64>(counter)
        .Take();
}

QByteArray EncodeTransport(const Transport& transport) {
    // These header bytes are the associated data Session seals with, so DecodeTransport's fields
    // must rebuild them byte for byte.
    return TransportHeader(transport.receiverIndex, transport.counter) + transport.sealed;
}

std::optional<Transport> DecodeTransport(QByteArrayView payload) {
    std::optional<ByteReader> reader = OpenTagged(payload, kMagic, kVersion, kTypeTransport);
    // The payload must be at least kTransportOverhead = 6 + 4 + 8 + 16 = 34 bytes, so the sealed
    // part holds at least a tag, and at most kMaxTransportSize = 2004 bytes.
    if (!reader || payload.size() < kTransportOverhead || payload.size() > kMaxTransportSize) {
        return std::nullopt;
    }
    Transport transport;
    transport.receiverIndex = reader->Get<quint32>();
    transport.counter = reader->Get<quint64>();
    // Everything after the 18-byte clear header, tag included, is the sealed part; it takes the
    // rest of the payload, so no Complete check follows.
    transport.sealed = payload.sliced(kTransportHeaderSize).toByteArray();
    return transport;
}

QByteArray EncodeInitiationPayload(const InitiationPayload& payload) {
    // Counter then index, 8 + 4 = 12 bytes, which is kInitiationPayloadSize.
    return ByteWriter()
        .Put<quint64>(payload.handshakeCounter)
        .Put<quint32>(payload.senderIndex)
        .Take();
}

std::optional<InitiationPayload> DecodeInitiationPayload(QByteArrayView bytes) {
    ByteReader reader(bytes);
    InitiationPayload payload;
    payload.handshakeCounter = reader.Get<quint64>();
    payload.senderIndex = reader.Get<quint32>();
    if (!reader.Complete()) {
        return std::nullopt;
    }
    return payload;
}

QByteArray EncodeResponsePayload(quint32 senderIndex) {
    return ByteWriter().Put<quint32>(senderIndex).Take();
}

std::optional<quint32> DecodeResponsePayload(QByteArrayView bytes) {
    ByteReader reader(bytes);
    const quint32 index = reader.Get<quint32>();
    if (!reader.Complete()) {
        return std::nullopt;
    }
    return index;
}

}  // namespace lanchat::seal
