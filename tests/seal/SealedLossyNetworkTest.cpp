// Two programs write private lines to each other through their outboxes, inboxes and session
// tables over a network that loses, duplicates and reorders datagrams, while their sessions
// rekey every 20 s and now and then one side loses its sessions in a restart. Every line must be
// shown exactly once and in order, and be marked delivered.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "delivery/Inbox.h"
#include "delivery/MemoryDeliveryStore.h"
#include "delivery/Outbox.h"
#include "seal/TablePair.h"
#include "support/LossyWire.h"

namespace lanchat::seal {
namespace {

using delivery::Outbox;
using testing::Side;

// Time moves in 20 ms ticks: 90 s of writing, then up to ten minutes on a quiet wire for
// outstanding lines to be delivered.
constexpr qint64 kTickMs = 20;
constexpr qint64 kWritingMs = 90'000;
constexpr qint64 kSettleLimitMs = 10 * 60'000;
// A multiple of kTickMs, so presence is heard on every hundredth tick.
constexpr qint64 kPresenceEveryMs = 2000;

// Rekeying every 20 s, far sooner than the defaults, brings several rekeys into each 90 s run.
SessionLimits QuickRekeys() {
    SessionLimits limits;
    limits.rekeyAfterMs = 20'000;
    limits.responderRekeyDelayMs = 5'000;
    limits.rejectAfterMs = 40'000;
    limits.previousGraceMs = 2'000;
    return limits;
}

// Outbox and inbox know peers by the raw bytes of their public key.
QByteArray KeyBytes(const crypto::PublicKey& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()),
                      static_cast<qsizetype>(key.size()));
}

// One side's session table with its delivery store, outbox and inbox, plus what the test records:
// written maps each outbox sequence to its text, ordered so iteration gives writing order;
// shownSet catches a line shown twice; delivered holds sequences reported delivered; poked makes
// the next Tick poll the outbox before its wake time.
struct Program {
    Program(std::uint8_t fill, const char* address) : side(fill, address) {
        side.Start(QuickRekeys());
    }

    Side side;
    delivery::MemoryDeliveryStore store;
    Outbox outbox{store};
    delivery::Inbox inbox{store};
    std::map<quint64, QByteArray> written;
    std::vector<QByteArray> shown;
    std::set<QByteArray> shownSet;
    std::set<quint64> delivered;
    bool poked = false;
};

// A datagram on the wire and the index of the program it goes to.
struct Flight {
    int to = 0;
    Outgoing datagram;
};

class SealedLossyNetwork {
  public:
    // Both sides greet at once, so the first handshakes cross.
    explicit SealedLossyNetwork(unsigned seed) : random_(seed), wire_(random_) {
        for (int side = 0; side < 2; ++side) {
            Greet(side);
        }
    }

    void Run() {
        for (; now_ < kWritingMs; now_ += kTickMs) {
            Tick(true);
        }
        // Writing and restarts stop; ticks go on until every line is delivered or ten minutes
        // pass.
        wire_.MakeQuiet();
        for (const qint64 end = now_ + kSettleLimitMs; now_ < end && !AllDelivered();
             now_ += kTickMs) {
            Tick(false);
        }
    }

    void ExpectEveryLineShownOnceInOrderAndDelivered() const {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(::testing::Message() << "lines of side " << side);
            const Program& writer = programs_[side];
            std::vector<QByteArray> inOrder;
            for (const auto& [sequence, text] : writer.written) {
                inOrder.push_back(text);
            }
            // Lines must appear on the other side exactly in sequence order, which is also the
            // order they were written.
            EXPECT_EQ(programs_[1 - side].shown, inOrder);
            EXPECT_EQ(writer.delivered.size(), writer.written.size());
        }
    }

    int restarts() const { return restarts_; }
    int rekeys() const { return rekeys_; }

  private:
    bool Chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
    Program& Other(int side) { return programs_[1 - side]; }

    // What a hello does: a handshake with the other side.
    void Greet(int side) {
        Program& program = programs_[side];
        // Send drops the handshake when StartHandshake gives nothing.
        Send(1 - side, program.side.table->StartHandshake(Other(side).side.key(),
                                                          Other(side).side.address, now_));
    }

    void Tick(bool eventful) {
        for (int side = 0; side < 2; ++side) {
            Program& program = programs_[side];
            // About two new lines per side each second; "side:count" texts are unique, so a repeat
            // in shownSet means a line was shown twice.
            if (eventful && Chance(0.04)) {
                const QByteArray text =
                    QByteArray::number(side) + ':' + QByteArray::number(program.written.size());
                const auto sequence =
                    program.outbox.Submit(KeyBytes(Other(side).side.key()), text, now_);
                ASSERT_TRUE(sequence);
                program.written[*sequence] = text;
                program.poked = true;
            }
            // Around 4.5 restarts are expected over both sides' 4500 writing ticks; Start drops
            // the sessions while the store, outbox and inbox live on.
            if (eventful && Chance(0.0005)) {
                program.side.Start(QuickRekeys());
                ++restarts_;
                Greet(side);
            }
            // On presence the outbox hears the peer is around, and a side without a current
            // session starts a handshake.
            if (now_ % kPresenceEveryMs == 0) {
                program.outbox.PresenceHeard(KeyBytes(Other(side).side.key()));
                program.poked = true;
                if (!program.side.table->HasCurrentSession(Other(side).side.key())) {
                    Greet(side);
                }
            }
        }
        // Arrivals come before polling so that receipts and proven keys from this tick are acted
        // on at once.
        Deliver();
        for (int side = 0; side < 2; ++side) {
            Program& program = programs_[side];
            const std::optional<qint64> wake = program.outbox.NextWakeMs();
            if (program.poked || (wake && *wake <= now_)) {
                program.poked = false;
                for (const Outbox::Outgoing& outgoing : program.outbox.Poll(now_)) {
                    SealAndSend(side, delivery::EncodeLine(outgoing.record));
                }
            }
            for (const Outbox::Change& change : program.outbox.TakeChanges()) {
                // A line counts as delivered only after the other side showed it, and only once.
                if (change.change.state == delivery::LineState::Delivered) {
                    EXPECT_TRUE(
                        Other(side).shownSet.contains(program.written.at(change.change.sequence)));
                    EXPECT_TRUE(program.delivered.insert(change.change.sequence).second);
                }
            }
        }
    }

    void SealAndSend(int side, const QByteArray& record) {
        Program& program = programs_[side];
        const std::optional<Sealed> sealed =
            program.side.table->Seal(Other(side).side.key(), record, now_);
        // No session to seal on: the record is not sent now and a handshake is started instead.
        if (!sealed) {
            Greet(side);
            return;
        }
        Send(1 - side, sealed->transport);
        // A due rekey goes out after the line it rode with.
        if (sealed->rekey) {
            ++rekeys_;
            Send(1 - side, sealed->rekey);
        }
    }

    void Send(int to, const std::optional<Outgoing>& datagram) {
        if (datagram) {
            // Every datagram must be addressed to the side it is sent to.
            EXPECT_EQ(datagram->to, programs_[to].side.address);
            wire_.Send({to, *datagram}, now_);
        }
    }

    void Deliver() {
        for (const Flight& flight : wire_.Arrived(now_)) {
            Arrive(flight.to, flight.datagram);
        }
    }

    void Arrive(int side, const Outgoing& datagram) {
        Program& program = programs_[side];
        const Received received = program.side.table->Receive(datagram.kind, datagram.payload,
                                                              Other(side).side.address, now_);
        // Any handshake answer goes back whether or not anything opened.
        Send(1 - side, received.reply);
        if (received.ready) {
            EXPECT_EQ(received.ready->key, Other(side).side.key());
            program.outbox.KeyProven(KeyBytes(received.ready->key));
            program.poked = true;
        }
        if (!received.opened) {
            return;
        }
        const QByteArray fromKey = KeyBytes(received.opened->key);
        if (const auto line = delivery::DecodeLine(received.opened->plaintext)) {
            const auto arrival = program.inbox.LineArrived(fromKey, *line);
            ASSERT_TRUE(arrival);
            for (const QByteArray& text : arrival->shown) {
                EXPECT_TRUE(program.shownSet.insert(text).second)
                    << "shown twice: " << text.toStdString();
                program.shown.push_back(text);
            }
            // A receipt is sealed back for every line that arrived, repeats included.
            SealAndSend(side, delivery::EncodeReceipt(arrival->receipt));
        } else if (const auto receipt = delivery::DecodeReceipt(received.opened->plaintext)) {
            program.outbox.ReceiptArrived(fromKey, *receipt);
            program.poked = true;
        } else {
            ADD_FAILURE() << "opened something that is not a record";
        }
    }

    bool AllDelivered() const {
        return std::all_of(std::begin(programs_), std::end(programs_),
                           [](const Program& p) { return p.delivered.size() == p.written.size(); });
    }

    std::mt19937 random_;
    Program programs_[2]{{1, "10.0.0.1"}, {2, "10.0.0.2"}};
    lanchat::testing::LossyWire<Flight> wire_;
    qint64 now_ = 0;
    int restarts_ = 0;
    int rekeys_ = 0;
};

TEST(SealedLossyNetwork, EveryLineShownOnceInOrderThroughRekeysAndRestarts) {
    int restarts = 0;
    int rekeys = 0;
    // Eight seeds; the totals checked below are summed across them.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        SealedLossyNetwork network(seed);
        network.Run();
        network.ExpectEveryLineShownOnceInOrderAndDelivered();
        restarts += network.restarts();
        rekeys += network.rekeys();
    }
    // The runs did rekey and restart, not just lose datagrams.
    EXPECT_GT(rekeys, 8);
    EXPECT_GT(restarts, 4);
}

}  // namespace
}  // namespace lanchat::seal
