// The three payloads and the handshake messages' own payloads: what is encoded decodes to the
// same value at the stated sizes, and anything of another length, magic, version or type is
// not one.

#include <gtest/gtest.h>

#include "seal/SealedDatagrams.h"

namespace lanchat::seal {
namespace {

TEST(SealedDatagrams, EachPayloadDecodesToWhatWasEncodedAtItsStatedSize) {
    // Encoded datagrams start with four magic bytes, a version byte and a type byte, which the
    // malformed cases below alter one at a time.
    const Initiation initiation{QByteArray(kFirstMessageSize, 'i')};
    const QByteArray initiationBytes = EncodeInitiation(initiation);
    EXPECT_EQ(initiationBytes.size(), 114);
    EXPECT_EQ(DecodeInitiation(initiationBytes), initiation);

    const Response response{0x01020304, QByteArray(kSecondMessageSize, 'r')};
    const QByteArray responseBytes = EncodeResponse(response);
    EXPECT_EQ(responseBytes.size(), 62);
    // The receiver index follows that six-byte header, little-endian.
    EXPECT_EQ(responseBytes.sliced(6, 4), QByteArray("\x04\x03\x02\x01"));
    EXPECT_EQ(DecodeResponse(responseBytes), response);

    const Transport transport{7, 0x1122334455667788, QByteArray(300 + kTagSize, 't')};
    const QByteArray transportBytes = EncodeTransport(transport);
    // The ciphertext is 300 + kTagSize bytes, so header and tag together add 34 bytes to the 300.
    EXPECT_EQ(transportBytes.size(), 300 + 34);
    EXPECT_EQ(transportBytes.first(kTransportHeaderSize), TransportHeader(7, 0x1122334455667788));
    EXPECT_EQ(transportBytes.first(6), QByteArray("LCSD\x01\x03"));
    EXPECT_EQ(DecodeTransport(transportBytes), transport);

    // An all-ones counter checks that every bit of the 64-bit field survives.
    const InitiationPayload payload{~quint64{0}, 0xdeadbeef};
    EXPECT_EQ(EncodeInitiationPayload(payload).size(), kInitiationPayloadSize);
    EXPECT_EQ(DecodeInitiationPayload(EncodeInitiationPayload(payload)), payload);
    EXPECT_EQ(DecodeResponsePayload(EncodeResponsePayload(99)), 99u);
}

TEST(SealedDatagrams, MalformedPayloadsAreNotDatagrams) {
    const QByteArray initiation = EncodeInitiation({QByteArray(kFirstMessageSize, 'i')});
    const QByteArray response = EncodeResponse({1, QByteArray(kSecondMessageSize, 'r')});
    const QByteArray transport = EncodeTransport({1, 2, QByteArray(kTagSize, 't')});
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Takes the bytes by value, so each case changes its own copy at one offset.
    auto with = [](QByteArray bytes, qsizetype at, char value) {
        bytes[at] = value;
        return bytes;
    };
    const std::vector<Case> initiations = {
        {"short", initiation.chopped(1)},    {"long", initiation + 'x'},
        {"magic", with(initiation, 0, 'X')}, {"version", with(initiation, 4, 2)},
        {"type", with(initiation, 5, 2)},
    };
    for (const Case& c : initiations) {
        EXPECT_FALSE(DecodeInitiation(c.bytes)) << c.name;
    }
    const std::vector<Case> responses = {
        {"short", response.chopped(1)},
        {"long", response + 'x'},
        {"type", with(response, 5, 3)},
        {"an initiation", initiation},
    };
    for (const Case& c : responses) {
        EXPECT_FALSE(DecodeResponse(c.bytes)) << c.name;
    }
    const std::vector<Case> transports = {
        {"no tag", transport.chopped(1)},
        {"header only", transport.first(kTransportHeaderSize)},
        {"over a chat packet", EncodeTransport({1, 2, QByteArray(kMaxTransportSize, 't')})},
        {"version", with(transport, 4, 0)},
        {"type", with(transport, 5, 1)},
        {"a response", response},
    };
    for (const Case& c : transports) {
        EXPECT_FALSE(DecodeTransport(c.bytes)) << c.name;
    }
    // With the 18 header bytes this ciphertext fills kMaxTransportSize exactly, the largest
    // transport accepted.
    EXPECT_TRUE(DecodeTransport(EncodeTransport({1, 2, QByteArray(kMaxTransportSize - 18, 't')})));
    // Payloads of other lengths decode to nothing.
    EXPECT_FALSE(DecodeInitiationPayload(QByteArray(11, 'p')));
    EXPECT_FALSE(DecodeResponsePayload(QByteArray(5, 'p')));
}

}  // namespace
}  // namespace lanchat::seal
