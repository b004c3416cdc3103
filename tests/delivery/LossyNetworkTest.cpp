// Two programs write private lines to each other over a network that loses, duplicates and
// reorders datagrams, while each now and then restarts from its saved state or goes away for a
// while. Each line must be shown exactly once and in order, and be marked delivered only once
// shown. After an absence of about seven days, lines written before it are given up; the rest
// must still be shown, in order, once. Stores that fail to save now and then must not change
// that either.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "delivery/DeliveryPrinters.h"
#include "delivery/Inbox.h"
#include "delivery/MemoryDeliveryStore.h"
#include "delivery/Outbox.h"
#include "support/LossyWire.h"

namespace lanchat::delivery {
namespace {

constexpr qint64 kTickMs = 20;
constexpr qint64 kWritingMs = 90'000;
constexpr qint64 kSettleLimitMs = 20 * 60'000;
constexpr qint64 kPresenceEveryMs = 2000;
// Few enough that a gap fills the receiver's hold and lines go unacknowledged.
constexpr size_t kHoldLimit = 6;

struct Program {
    QByteArray key;
    MemoryDeliveryStore store;
    std::unique_ptr<Outbox> outbox;
    std::unique_ptr<Inbox> inbox;
    // What this program wrote, by sequence; what it showed of the other's lines.
    std::map<quint64, QByteArray> written;
    std::vector<QByteArray> shown;
    std::set<QByteArray> shownSet;
    std::set<quint64> delivered;
    std::set<quint64> givenUp;
    // Something happened that Poll must see before NextWakeMs says so.
    bool poked = false;
    qint64 backAtMs = 0;

    void Start() {
        outbox = std::make_unique<Outbox>(store);
        inbox = std::make_unique<Inbox>(store, kHoldLimit);
    }
};

struct Datagram {
    int from = 0;
    QByteArray bytes;
};

class LossyNetwork {
  public:
    // longAbsence: once, the other side is away for a little less than the expiry time, so
    // that the lines written before part of the writing are given up. failingStores: while
    // writing, each side's store refuses every save for a while now and then.
    LossyNetwork(unsigned seed, bool longAbsence, bool failingStores = false)
        : random_(seed), wire_(random_), longAbsence_(longAbsence), failingStores_(failingStores) {
        programs_[0].key = QByteArray(32, 'a');
        programs_[1].key = QByteArray(32, 'b');
        for (Program& program : programs_) {
            program.Start();
        }
        Prove();
    }

    void Run() {
        const qint64 ticks = kWritingMs / kTickMs;
        const qint64 absenceTick = longAbsence_ ? ticks / 4 + random_() % (ticks / 2) : -1;
        for (qint64 tick = 0; tick < ticks; ++tick, now_ += kTickMs) {
            if (tick == absenceTick) {
                AwayForDays();
            }
            Tick(true);
        }
        // Then a quiet network and working stores: everything left must get through.
        wire_.MakeQuiet();
        for (Program& program : programs_) {
            program.store.failing = false;
        }
        const qint64 end = now_ + kSettleLimitMs;
        for (; now_ < end && !AllDelivered(); now_ += kTickMs) {
            Tick(false);
        }
    }

    // Shown once each (checked as they are shown), in the order written, every line but those
    // given up; each line delivered or given up. A line given up may have been shown when only
    // its receipts were lost.
    void ExpectEveryLineShownOnceInOrder() const {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(::testing::Message() << "lines of side " << side);
            const Program& writer = programs_[side];
            const Program& reader = programs_[1 - side];
            std::map<QByteArray, quint64> sequenceOf;
            for (const auto& [sequence, text] : writer.written) {
                sequenceOf[text] = sequence;
            }
            std::vector<quint64> shown;
            for (const QByteArray& text : reader.shown) {
                shown.push_back(sequenceOf.at(text));
            }
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
            std::vector<quint64> missing;
            for (const auto& [sequence, text] : writer.written) {
                if (!writer.givenUp.contains(sequence) && !reader.shownSet.contains(text)) {
                    missing.push_back(sequence);
                }
            }
            EXPECT_EQ(missing, std::vector<quint64>{});
            EXPECT_EQ(writer.delivered.size() + writer.givenUp.size(), writer.written.size());
        }
    }

    int restarts() const { return restarts_; }
    int refused() const { return refused_; }
    size_t givenUp() const { return programs_[0].givenUp.size() + programs_[1].givenUp.size(); }
    size_t written() const { return programs_[0].written.size() + programs_[1].written.size(); }

  private:
    bool Chance(double probability) { return std::bernoulli_distribution(probability)(random_); }

    bool Away() const { return now_ < programs_[0].backAtMs || now_ < programs_[1].backAtMs; }

    void Prove() {
        for (int side = 0; side < 2; ++side) {
            programs_[side].outbox->KeyProven(programs_[1 - side].key);
            programs_[side].poked = true;
        }
    }

    void Tick(bool eventful) {
        for (int side = 0; side < 2; ++side) {
            Program& program = programs_[side];
            if (eventful && Chance(0.04)) {
                const QByteArray text =
                    QByteArray::number(side) + ':' + QByteArray::number(program.written.size());
                const std::optional<quint64> sequence =
                    program.outbox->Submit(programs_[1 - side].key, text, now_);
                EXPECT_EQ(sequence.has_value(), !program.store.failing);
                if (sequence) {
                    program.written[*sequence] = text;
                } else {
                    ++refused_;
                }
                program.poked = true;
            }
            if (!Away() && now_ % kPresenceEveryMs == 0) {
                program.outbox->PresenceHeard(programs_[1 - side].key);
                program.poked = true;
            }
        }
        // A restart may come between writing a line and the next Poll.
        if (eventful) {
            Disturb();
        }
        if (wasAway_ && !Away()) {
            Prove();
        }
        wasAway_ = Away();
        Deliver();
        for (int side = 0; side < 2; ++side) {
            Program& program = programs_[side];
            const std::optional<qint64> wake = program.outbox->NextWakeMs();
            if (program.poked || (wake && *wake <= now_)) {
                program.poked = false;
                for (const Outbox::Outgoing& outgoing : program.outbox->Poll(now_)) {
                    Send(side, EncodeLine(outgoing.record));
                }
            }
            TakeChanges(side);
        }
    }

    // Restarts, absences and failing stores.
    void Disturb() {
        for (int side = 0; side < 2; ++side) {
            if (failingStores_ && Chance(0.002)) {
                programs_[side].store.failing = !programs_[side].store.failing;
            }
            if (Chance(0.001)) {
                TakeChanges(side);
                programs_[side].Start();
                ++restarts_;
                // A restart means a new session, proven by a new handshake.
                if (!Away()) {
                    Prove();
                }
            }
        }
        if (!Away() && Chance(0.0003)) {
            programs_[1].backAtMs = now_ + 20'000 + static_cast<qint64>(random_() % 40'000);
            for (int side = 0; side < 2; ++side) {
                programs_[side].outbox->KeyLost(programs_[1 - side].key);
            }
        }
    }

    // The datagrams on their way still arrive afterwards, long out of date.
    void AwayForDays() {
        for (int side = 0; side < 2; ++side) {
            programs_[side].outbox->KeyLost(programs_[1 - side].key);
        }
        const qint64 days = OutgoingStream::kExpiryMs - static_cast<qint64>(random_() % 60'000);
        now_ += days - days % kTickMs;
        Prove();
    }

    void Send(int from, QByteArray bytes) {
        if (!Away()) {
            wire_.Send({from, std::move(bytes)}, now_);
        }
    }

    void Deliver() {
        for (const Datagram& datagram : wire_.Arrived(now_)) {
            const int to = 1 - datagram.from;
            Program& program = programs_[to];
            const QByteArray& fromKey = programs_[datagram.from].key;
            if (const std::optional<LineRecord> line = DecodeLine(datagram.bytes)) {
                const std::optional<IncomingStream::Arrival> arrival =
                    program.inbox->LineArrived(fromKey, *line);
                if (!arrival) {
                    EXPECT_TRUE(program.store.failing);
                    continue;
                }
                for (const QByteArray& text : arrival->shown) {
                    EXPECT_TRUE(program.shownSet.insert(text).second)
                        << "shown twice: " << text.toStdString();
                    program.shown.push_back(text);
                }
                Send(to, EncodeReceipt(arrival->receipt));
            } else if (const std::optional<ReceiptRecord> receipt = DecodeReceipt(datagram.bytes)) {
                program.outbox->ReceiptArrived(fromKey, *receipt);
                program.poked = true;
            } else {
                ADD_FAILURE() << "not a record";
            }
        }
    }

    void TakeChanges(int side) {
        Program& program = programs_[side];
        const Program& reader = programs_[1 - side];
        for (const Outbox::Change& change : program.outbox->TakeChanges()) {
            const quint64 sequence = change.change.sequence;
            if (change.change.state == LineState::Undelivered) {
                EXPECT_TRUE(longAbsence_) << "given up: " << sequence;
                EXPECT_TRUE(program.givenUp.insert(sequence).second);
                EXPECT_FALSE(program.delivered.contains(sequence));
            }
            if (change.change.state == LineState::Delivered) {
                EXPECT_TRUE(reader.shownSet.contains(program.written.at(sequence)))
                    << "delivered but not shown: " << sequence;
                // Unless an acknowledgement could not be saved before a restart: the line is
                // sent again and reported delivered when its receipt comes back.
                EXPECT_TRUE(program.delivered.insert(sequence).second || failingStores_)
                    << "delivered twice: " << sequence;
            }
        }
    }

    bool AllDelivered() const {
        for (const Program& program : programs_) {
            if (program.delivered.size() + program.givenUp.size() != program.written.size()) {
                return false;
            }
        }
        return true;
    }

    std::mt19937 random_;
    Program programs_[2];
    lanchat::testing::LossyWire<Datagram> wire_;
    qint64 now_ = 0;
    bool longAbsence_;
    bool failingStores_;
    bool wasAway_ = false;
    int restarts_ = 0;
    int refused_ = 0;
};

TEST(LossyNetwork, EveryLineShownOnceInOrderAndDeliveredOnlyOnceShown) {
    int restarts = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        LossyNetwork network(seed, false);
        network.Run();
        network.ExpectEveryLineShownOnceInOrder();
        EXPECT_GT(network.written(), 100u);
        restarts += network.restarts();
    }
    // The runs did restart programs, not just lose datagrams.
    EXPECT_GT(restarts, 24);
}

TEST(LossyNetwork, AfterLinesAreGivenUpTheRestAreShownOnceInOrder) {
    size_t givenUp = 0;
    for (unsigned seed = 101; seed <= 124; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        LossyNetwork network(seed, true);
        network.Run();
        network.ExpectEveryLineShownOnceInOrder();
        givenUp += network.givenUp();
    }
    EXPECT_GT(givenUp, 24u);
}

// A line refused by a failing store is not written; a line that arrives while the receiver's
// store fails is neither shown nor acknowledged; state left unsaved outlives no restart. None of
// it shows a line twice or out of order, or loses one.
TEST(LossyNetwork, StoresFailingNowAndThenNeitherShowALineTwiceNorLoseOne) {
    int refused = 0;
    int restarts = 0;
    for (unsigned seed = 201; seed <= 224; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        LossyNetwork network(seed, false, true);
        network.Run();
        network.ExpectEveryLineShownOnceInOrder();
        refused += network.refused();
        restarts += network.restarts();
    }
    EXPECT_GT(refused, 24);
    EXPECT_GT(restarts, 24);
}

}  // namespace
}  // namespace lanchat::delivery
