// What sealing costs: a 300-byte private line sealed and opened on a session's CipherState
// (goal under 20 µs each), a whole IK handshake with fresh ephemeral keys on both sides (goal
// under 1 ms), ChaCha20-Poly1305 on 64 KiB records as a file connection sends them, and one
// X25519 for scale.

#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/NoiseHandshake.h"

namespace lanchat::crypto {
namespace {

SymmetricKey SessionKey() {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(0x42);
    return SymmetricKey(bytes);
}

// The counter travels in the clear ahead of the sealed line, as the datagram's header.
const std::vector<std::uint8_t> kHeader(8, 0x01);

void BM_SealPrivateLine(benchmark::State& state) {
    CipherState sender(SessionKey());
    const std::vector<std::uint8_t> line(300, 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(sender.EncryptWithAd(kHeader, line));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_SealPrivateLine);

void BM_OpenPrivateLine(benchmark::State& state) {
    CipherState sender(SessionKey());
    const std::vector<std::uint8_t> sealed =
        *sender.EncryptWithAd(kHeader, std::vector<std::uint8_t>(300, 'x'));
    CipherState receiver(SessionKey());
    for (auto _ : state) {
        receiver.SetNonce(0);
        benchmark::DoNotOptimize(receiver.DecryptWithAd(kHeader, sealed));
    }
    state.SetBytesProcessed(state.iterations() * 300);
}
BENCHMARK(BM_OpenPrivateLine);

void BM_IkHandshake(benchmark::State& state) {
    const KeyPair initiatorKey = GenerateKeyPair();
    const KeyPair responderKey = GenerateKeyPair();
    const std::vector<std::uint8_t> counter(8, 0x07);
    for (auto _ : state) {
        NoiseHandshake initiator =
            NoiseHandshake::IkInitiator(initiatorKey, responderKey.publicKey);
        NoiseHandshake responder = NoiseHandshake::IkResponder(responderKey);
        const auto first = initiator.WriteMessage(counter);
        responder.ReadMessage(*first);
        const auto second = responder.WriteMessage({});
        initiator.ReadMessage(*second);
        benchmark::DoNotOptimize(initiator.Split());
        benchmark::DoNotOptimize(responder.Split());
    }
}
BENCHMARK(BM_IkHandshake)->Unit(benchmark::kMicrosecond);

void BM_ChaChaPolyRecords(benchmark::State& state) {
    ChaChaPoly aead(SessionKey());
    const std::vector<std::uint8_t> record(64 * 1024, 'f');
    std::vector<std::uint8_t> sealed(record.size() + ChaChaPoly::kTagSize);
    std::vector<std::uint8_t> opened(record.size());
    std::uint64_t nonce = 0;
    const bool open = state.range(0) == 1;
    for (auto _ : state) {
        aead.Seal(nonce, {}, record, sealed);
        if (open) {
            benchmark::DoNotOptimize(aead.Open(nonce, {}, sealed, opened));
        }
        ++nonce;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.size()));
    state.SetLabel(open ? "seal + open" : "seal");
}
BENCHMARK(BM_ChaChaPolyRecords)->Arg(0)->Arg(1);

void BM_X25519(benchmark::State& state) {
    const KeyPair own = GenerateKeyPair();
    const PublicKey peer = GenerateKeyPair().publicKey;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dh(own, peer));
    }
}
BENCHMARK(BM_X25519)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lanchat::crypto
