// What sealing costs a transfer connection: 64 KiB records (one full record, 65 519 bytes of
// frames) sealed and opened through the connection's own record layer, copies included, and
// the whole KKpsk0 handshake both sides run once per connection.

#include <benchmark/benchmark.h>

#include <optional>

#include "transfer/SealedHandshake.h"
#include "transfer/SealedStream.h"

namespace lanchat::transfer {
namespace {

// Each key is 32 bytes, all set to fill, so both sides can build matching keys without running a
// handshake.
crypto::SymmetricKey FixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return crypto::SymmetricKey(bytes);
}

// One side's transport; the other side's is Transport(second, first).
SealedStream Transport(std::uint8_t sends, std::uint8_t receives) {
    // Transport(1, 2) seals with the key filled with 1 and opens with the key filled with 2, so
    // Transport(2, 1) opens what Transport(1, 2) seals.
    return SealedStream(crypto::TransportCiphers{
        crypto::CipherState(FixedKey(sends)), crypto::CipherState(FixedKey(receives)), {}});
}

// Exactly kRecordPlaintextLimit bytes, so each Seal call makes one full record.
const QByteArray kFrames(kRecordPlaintextLimit, 'f');

void BM_SealRecords(benchmark::State& state) {
    SealedStream sender = Transport(1, 2);
    QByteArray wire;
    for (auto _ : state) {
        // Emptying wire each round leaves it holding only the newest record instead of growing
        // without bound.
        wire.resize(0);
        sender.Seal(kFrames, wire);
        benchmark::DoNotOptimize(wire.data());
    }
    // The byte count is the plaintext sealed, not the larger sealed record on the wire.
    state.SetBytesProcessed(state.iterations() * kFrames.size());
}
BENCHMARK(BM_SealRecords);

void BM_OpenRecords(benchmark::State& state) {
    // The 256 records are sealed once, before timing starts, by a fresh sender.
    constexpr int kRecords = 256;
    SealedStream sender = Transport(1, 2);
    QByteArray wire;
    for (int n = 0; n < kRecords; ++n) {
        sender.Seal(kFrames, wire);
    }
    std::optional<SealedStream> receiver;
    std::optional<RecordReader> records;
    QByteArray opened;
    for (auto _ : state) {
        // On the first pass records is empty, so this falls into the setup branch below.
        std::optional<QByteArrayView> record = records ? records->Next() : std::nullopt;
        // When the reader runs dry, a new receiver and a new reader replay the same wire from its
        // first record, untimed, so they start in step with the fresh sender that sealed it.
        if (!record) {
            state.PauseTiming();
            receiver.emplace(Transport(2, 1));
            records.emplace();
            records->Append(wire);
            record = records->Next();
            state.ResumeTiming();
        }
        opened.resize(0);
        // A record that fails to open ends the run with an error rather than timing a failure
        // path.
        if (!receiver->Open(*record, opened)) {
            state.SkipWithError("a record did not open");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames.size());
}
BENCHMARK(BM_OpenRecords);

// Keys are generated once, outside the loop, while each round builds both handshake sides anew, as
// each connection does. The initiator uses the receiving end's keys, and the responder's callback
// returns the same offer for any token.
void BM_SealedHandshake(benchmark::State& state) {
    const auto senderKey = std::make_shared<const crypto::KeyPair>(crypto::GenerateKeyPair());
    const auto receiverKey = std::make_shared<const crypto::KeyPair>(crypto::GenerateKeyPair());
    const QByteArray token(16, 't');
    const SealedHandshake::Offer offer{token, PeerKeys{senderKey, receiverKey->publicKey}};
    for (auto _ : state) {
        SealedHandshake initiator =
            SealedHandshake::Initiator(PeerKeys{receiverKey, senderKey->publicKey}, token);
        SealedHandshake responder = SealedHandshake::Responder(
            [&offer](const QByteArray&) -> std::variant<SealedHandshake::Offer, Refusal> {
                return offer;
            });
        // Two legs are run: the initiator's first message goes to the responder, and the
        // responder's answer goes back. Only the initiator must report Done.
        RecordReader toResponder;
        toResponder.Append(initiator.TakeWire());
        responder.Take(toResponder);
        RecordReader toInitiator;
        toInitiator.Append(responder.TakeWire());
        if (initiator.Take(toInitiator) != SealedHandshake::Progress::Done) {
            state.SkipWithError("the handshake failed");
            break;
        }
        // Both splits are kept in the timing, and DoNotOptimize stops the derived transports from
        // being discarded.
        benchmark::DoNotOptimize(initiator.Split());
        benchmark::DoNotOptimize(responder.Split());
    }
}
BENCHMARK(BM_SealedHandshake)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lanchat::transfer
