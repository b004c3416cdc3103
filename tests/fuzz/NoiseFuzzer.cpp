// Any bytes may arrive as the first message of an IK handshake or as a sealed transport datagram
// (the first input byte chooses which). Nothing may crash, and nothing may be accepted that the
// sender's keys did not make: the responder takes only the one first message made below with the
// initiator's key, and the transport cipher opens only what sealing the same plaintext under its
// key and counter gives back byte for byte.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/NoiseHandshake.h"
#include "fuzz/FuzzChecks.h"

using namespace lanchat::crypto;
using lanchat::fuzzing::Check;

namespace {

KeyPair FixedPair(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return KeyPairFrom(PrivateKey(bytes));
}

const KeyPair& ResponderKey() {
    static const KeyPair key = FixedPair(2);
    return key;
}

// The first message an initiator holding its private key sends, the only one a responder may
// accept from these bytes alone.
const std::vector<std::uint8_t>& GenuineFirstMessage() {
    static const std::vector<std::uint8_t> message = [] {
        NoiseHandshake initiator =
            NoiseHandshake::IkInitiator(FixedPair(1), ResponderKey().publicKey);
        initiator.SetEphemeral(FixedPair(3));
        return *initiator.WriteMessage(std::vector<std::uint8_t>(8, 0x01));
    }();
    return message;
}

void ReadFirstMessage(Bytes message) {
    NoiseHandshake responder = NoiseHandshake::IkResponder(ResponderKey());
    const auto payload = responder.ReadMessage(message);
    Check(payload.has_value() == (responder.Status() == HandshakeStatus::WriteNext));
    if (payload) {
        Check(std::equal(message.begin(), message.end(), GenuineFirstMessage().begin(),
                         GenuineFirstMessage().end()));
        Check(responder.RemoteStatic() == FixedPair(1).publicKey);
    }
}

SymmetricKey TransportKey() {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(9);
    return SymmetricKey(bytes);
}

// A datagram: its counter, eight bytes little-endian, then the sealed line.
void OpenDatagram(Bytes datagram) {
    if (datagram.size() < 8) {
        return;
    }
    std::uint64_t counter = 0;
    for (std::size_t n = 0; n < 8; ++n) {
        counter |= std::uint64_t{datagram[n]} << (8 * n);
    }
    const Bytes header = datagram.first(8);
    const Bytes sealed = datagram.subspan(8);
    static CipherState receiver(TransportKey());
    receiver.SetNonce(counter);
    const auto opened = receiver.DecryptWithAd(header, sealed);
    Check(receiver.Nonce() == (opened ? counter + 1 : counter));
    if (opened) {
        CipherState sender(TransportKey());
        sender.SetNonce(counter);
        const auto again = sender.EncryptWithAd(header, *opened);
        Check(again && std::equal(again->begin(), again->end(), sealed.begin(), sealed.end()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Bytes rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        ReadFirstMessage(rest);
    } else {
        OpenDatagram(rest);
    }
    return 0;
}
