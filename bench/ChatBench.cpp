// How the protocol core holds up in a big room: reading datagrams, and finding a sender
// among a thousand participants.

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/PeerTable.h"

namespace lanchat {
namespace {

const SystemClock kClock;

QByteArray PeerAddress(int i) {
    return "10." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250) + ".1";
}

QByteArray PublicLine() {
    QRandomGenerator random(1);
    TChatUser sender(MachineNames{}, random, kClock);
    sender.Nickname = "Ann";
    sender.MachineId = "HOST\\ann";
    sender.Comment = QByteArray(120, 'c');
    return sender.BuildPacket(BroadcastAddress, mkPublic, 12, QByteArray(200, 't'));
}

void BM_ReadPacket(benchmark::State& state) {
    const QByteArray datagram = PublicLine();
    for (auto _ : state) {
        TChatMessage message;
        benchmark::DoNotOptimize(message.ReadPacket(datagram));
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}
BENCHMARK(BM_ReadPacket);

void BM_PeerLookup(benchmark::State& state) {
    PeerTable table;
    const int peers = static_cast<int>(state.range(0));
    TChatMessage message;
    for (int i = 0; i < peers; ++i) {
        table.Append(PeerAddress(i), std::make_unique<TChatUser>(PeerAddress(i), message, kClock));
    }
    // The last participant to join is the worst case for a scan from the top.
    const QByteArray latest = PeerAddress(peers - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.IndexOf(latest));
    }
}
BENCHMARK(BM_PeerLookup)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace lanchat
