// What sealed sessions cost through the session table: a 300-byte private line sealed and
// opened (goal under 20 µs each), a whole handshake round trip between two tables, keepalive
// included (goal under 1 ms), and dropping a forged initiation once the handshake budget is
// spent, from one address or from many.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "seal/SessionTable.h"

namespace lanchat::seal {
namespace {

constexpr qint64 kStartMs = 1'000'000;

struct Program {
    explicit Program(std::uint32_t seed)
        : keys(crypto::GenerateKeyPair()),
          random(seed),
          table(
              keys, [this] { return static_cast<quint32>(random()); },
              [this] { return ++counter; }) {}

    crypto::KeyPair keys;
    std::mt19937 random;
    quint64 counter = 0;
    SessionTable table;
};

void Handshake(Program& from, Program& to, qint64 nowMs) {
    const auto initiation = from.table.StartHandshake(to.keys.publicKey, "to", nowMs);
    const auto answered = to.table.Receive(initiation->kind, initiation->payload, "from", nowMs);
    const auto finished =
        from.table.Receive(answered.reply->kind, answered.reply->payload, "to", nowMs);
    benchmark::DoNotOptimize(
        to.table.Receive(finished.reply->kind, finished.reply->payload, "from", nowMs));
}

const QByteArray kLine(300, 'x');

void BM_SealLine(benchmark::State& state) {
    Program a(1);
    Program b(2);
    Handshake(a, b, kStartMs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.table.Seal(b.keys.publicKey, kLine, kStartMs));
    }
    state.SetBytesProcessed(state.iterations() * kLine.size());
}
BENCHMARK(BM_SealLine);

void BM_OpenLine(benchmark::State& state) {
    Program a(1);
    Program b(2);
    Handshake(a, b, kStartMs);
    // Each datagram opens once, so they are sealed ahead in batches, untimed.
    std::vector<QByteArray> sealed;
    size_t next = 0;
    for (auto _ : state) {
        if (next == sealed.size()) {
            state.PauseTiming();
            sealed.clear();
            for (int n = 0; n < 4096; ++n) {
                sealed.push_back(
                    a.table.Seal(b.keys.publicKey, kLine, kStartMs)->transport.payload);
            }
            next = 0;
            state.ResumeTiming();
        }
        const Received received = b.table.Receive(kKindTransport, sealed[next++], "a", kStartMs);
        if (!received.opened) {
            state.SkipWithError("a sealed line did not open");
        }
    }
    state.SetBytesProcessed(state.iterations() * kLine.size());
}
BENCHMARK(BM_OpenLine);

void BM_HandshakeRoundTrip(benchmark::State& state) {
    Program a(1);
    Program b(2);
    qint64 nowMs = kStartMs;
    for (auto _ : state) {
        // Past the time a handshake under way holds off a new one.
        nowMs += 10'000;
        Handshake(a, b, nowMs);
    }
}
BENCHMARK(BM_HandshakeRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_DropForgedInitiationOverBudget(benchmark::State& state) {
    Program b(2);
    std::mt19937 random(3);
    QByteArray handshake(kFirstMessageSize, '\0');
    for (char& byte : handshake) {
        byte = static_cast<char>(random());
    }
    const QByteArray forged = EncodeInitiation({handshake});
    const bool manyAddresses = state.range(0) == 1;
    std::vector<Address> addresses;
    for (int n = 0; n < (manyAddresses ? 20'000 : 1); ++n) {
        addresses.push_back("10.3." + QByteArray::number(n / 256) + '.' +
                            QByteArray::number(n % 256));
    }
    // Spend the budget first.
    for (int n = 0; n < 1000; ++n) {
        b.table.Receive(kKindInitiation, forged, addresses[n % addresses.size()], kStartMs);
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            b.table.Receive(kKindInitiation, forged, addresses[next], kStartMs));
        next = (next + 1) % addresses.size();
    }
    state.SetLabel(manyAddresses ? "20000 addresses" : "one address");
}
BENCHMARK(BM_DropForgedInitiationOverBudget)->Arg(0)->Arg(1);

}  // namespace
}  // namespace lanchat::seal
