// What one presence tick costs when a crowd falls silent at once: the expiry pass of the
// chat room over n participants, every one of them dropped with its leave notice.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include "chat/ChatMessage.h"
#include "chat/ChatRoom.h"
#include "conversation/ChatLineFormatter.h"
#include "support/FakeClock.h"
#include "support/NullChatParts.h"

namespace lanchat {
namespace {

QByteArray PeerAddress(int i) {
    return "10.1." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250 + 1);
}

void BM_ExpiryTick(benchmark::State& state) {
    const int crowd = static_cast<int>(state.range(0));
    // Every other participant of the first tenth stays, so removals come in many runs.
    const int stayers = crowd / 20;
    testing::FakeClock clock;
    // With a fixed offset, as the program's own clock gives it: local time would re-read
    // the time zone file at every comparison.
    clock.Set(QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::OffsetFromUTC, 3600));
    QRandomGenerator random(3);
    TChatUser localUser(MachineNames{}, random, clock);
    localUser.Address = "10.9.9.9";
    const EmoteCatalogue solo = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    const EmoteCatalogue targeted = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    testing::NullEndpoint endpoint;
    testing::NullWindow window;
    TChatMessage profile;
    profile.Nickname = "Colleague";
    for (auto _ : state) {
        state.PauseTiming();
        PeerTable peers;
        ChatLineFormatter formatter(peers, localUser, solo, targeted, clock);
        ChatRoom room(localUser, peers, endpoint, formatter, clock);
        room.SetWindow(&window);
        for (int i = 0; i < crowd; ++i) {
            peers.Append(PeerAddress(i),
                         std::make_unique<TChatUser>(PeerAddress(i), profile, clock));
        }
        clock.AdvanceMs(40'000);
        for (int i = 0; i < stayers; ++i) {
            peers.RecordAt(1 + 2 * i).UpdateFrom(TChatMessage(profile));
        }
        state.ResumeTiming();

        room.tmrUpdateTimer();

        state.PauseTiming();
        if (peers.Count() != 1 + stayers) {
            state.SkipWithError("the tick kept the wrong participants");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (crowd - stayers));
}
BENCHMARK(BM_ExpiryTick)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lanchat

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
