#pragma once

// The three payloads of sealed datagram sessions, each the Text of a chat packet of its own
// extension kind, and the small payloads the two handshake messages carry inside them: bytes in,
// a value or nothing out. docs/sealed-datagrams.md gives the layout.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace lanchat::seal {

enum SealKind : quint8 {
    kKindInitiation = 44,
    kKindResponse = 45,
    kKindTransport = 46,
};

// Magic, version and type ahead of every payload.
inline constexpr qsizetype kHeaderSize = 6;
// The handshake messages: an ephemeral key, then (first message only) the sender's static key
// sealed, then the payload sealed; each sealed part carries a 16-byte tag.
inline constexpr qsizetype kInitiationPayloadSize = 12;
inline constexpr qsizetype kResponsePayloadSize = 4;
inline constexpr qsizetype kFirstMessageSize = 32 + 48 + kInitiationPayloadSize + 16;
inline constexpr qsizetype kSecondMessageSize = 32 + kResponsePayloadSize + 16;
inline constexpr qsizetype kInitiationSize = kHeaderSize + kFirstMessageSize;
inline constexpr qsizetype kResponseSize = kHeaderSize + 4 + kSecondMessageSize;
// The transport's clear part (header, receiver index, counter) is what its tag also covers.
inline constexpr qsizetype kTransportHeaderSize = kHeaderSize + 4 + 8;
inline constexpr qsizetype kTagSize = 16;
inline constexpr qsizetype kTransportOverhead = kTransportHeaderSize + kTagSize;
// A chat packet is at most 2048 bytes, 44 of them its header: the Text of one whose other
// strings are empty. The sender's profile strings leave less.
inline constexpr qsizetype kMaxTransportSize = 2048 - 44;
inline constexpr qsizetype kMaxPlaintextSize = kMaxTransportSize - kTransportOverhead;

// The first handshake message as it is, sealed parts included.
struct Initiation {
    QByteArray handshake;
    friend bool operator==(const Initiation&, const Initiation&) = default;
};

// receiverIndex, in the clear, finds the initiator's handshake; the rest is sealed.
struct Response {
    quint32 receiverIndex = 0;
    QByteArray handshake;
    friend bool operator==(const Response&, const Response&) = default;
};

// sealed is the ciphertext and its tag.
struct Transport {
    quint32 receiverIndex = 0;
    quint64 counter = 0;
    QByteArray sealed;
    friend bool operator==(const Transport&, const Transport&) = default;
};

// What the first handshake message seals: the initiator's stored handshake counter, which only
// ever grows, and the index it chose for the session.
struct InitiationPayload {
    quint64 handshakeCounter = 0;
    quint32 senderIndex = 0;
    friend bool operator==(const InitiationPayload&, const InitiationPayload&) = default;
};

QByteArray EncodeInitiation(const Initiation& initiation);
std::optional<Initiation> DecodeInitiation(QByteArrayView payload);

QByteArray EncodeResponse(const Response& response);
std::optional<Response> DecodeResponse(QByteArrayView payload);

QByteArray EncodeTransport(const Transport& transport);
std::optional<Transport> DecodeTransport(QByteArrayView payload);
// The clear part of a transport datagram, which its tag covers.
QByteArray TransportHeader(quint32 receiverIndex, quint64 counter);

QByteArray EncodeInitiationPayload(const InitiationPayload& payload);
std::optional<InitiationPayload> DecodeInitiationPayload(QByteArrayView bytes);

// The second message seals the responder's index alone.
QByteArray EncodeResponsePayload(quint32 senderIndex);
std::optional<quint32> DecodeResponsePayload(QByteArrayView bytes);

}  // namespace lanchat::seal
