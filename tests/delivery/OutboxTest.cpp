#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "delivery/DeliveryPrinters.h"
#include "delivery/Inbox.h"
#include "delivery/MemoryDeliveryStore.h"
#include "delivery/Outbox.h"

namespace lanchat::delivery {
namespace {

const QByteArray kAlice(32, 'a');
const QByteArray kBob(32, 'b');

std::vector<std::pair<QByteArray, QByteArray>> KeysAndLines(
    const std::vector<Outbox::Outgoing>& outgoing) {
    std::vector<std::pair<QByteArray, QByteArray>> sent;
    for (const Outbox::Outgoing& one : outgoing) {
        sent.emplace_back(one.key, one.record.line);
    }
    return sent;
}

// Lines for someone away wait under that person's key, outlive a restart, and go oldest first
// once that key, and only that key, is proven again; what waits too long is given up with a
// note naming the key.
TEST(Outbox, LinesForSomeoneAwayWaitPerKeyAcrossARestart) {
    MemoryDeliveryStore store;
    {
        Outbox outbox(store);
        outbox.Submit(kAlice, "first", 0);
        outbox.Submit(kBob, "to bob", 1);
        outbox.Submit(kAlice, "second", 2);
        EXPECT_TRUE(outbox.Poll(3).empty());
        EXPECT_EQ(outbox.TakeChanges(), (std::vector<Outbox::Change>{
                                            {kAlice, {1, LineState::Away}},
                                            {kAlice, {2, LineState::Away}},
                                            {kBob, {1, LineState::Away}},
                                        }));
    }
    Outbox outbox(store);
    outbox.KeyProven(kAlice);
    const std::vector<Outbox::Outgoing> sent = outbox.Poll(1000);
    EXPECT_EQ(KeysAndLines(sent), (std::vector<std::pair<QByteArray, QByteArray>>{
                                      {kAlice, "first"}, {kAlice, "second"}}));
    ASSERT_FALSE(sent.empty());
    const ReceiptRecord receipt{sent.front().record.epoch, 2, 0};
    // A receipt counts only for the key whose session it came in.
    outbox.ReceiptArrived(kBob, receipt);
    outbox.ReceiptArrived(kAlice, receipt);
    outbox.TakeChanges();
    EXPECT_EQ(store.senders.at(kAlice).lines.size(), 0u);

    EXPECT_TRUE(outbox.Poll(1 + OutgoingStream::kExpiryMs).empty());
    EXPECT_EQ(outbox.TakeChanges(),
              (std::vector<Outbox::Change>{
                  {kBob, {1, LineState::Undelivered, UndeliveredReason::Expired}}}));
    EXPECT_EQ(store.senders.at(kBob), (SenderState{store.senders.at(kBob).epoch, 2, {}}));
    EXPECT_EQ(outbox.NextWakeMs(), std::nullopt);
}

// Every lanchat program in the room is proven and heard; only those written to get a stream.
TEST(Outbox, AStreamBeginsWithItsFirstLineAndKnowsTheKeyWasProven) {
    MemoryDeliveryStore store;
    Outbox outbox(store);
    outbox.KeyProven(kAlice);
    outbox.KeyProven(kBob);
    outbox.PresenceHeard(kBob);
    outbox.KeyLost(kBob);
    EXPECT_TRUE(store.senders.empty());
    outbox.Submit(kAlice, "hello", 0);
    outbox.Submit(kBob, "later", 0);
    EXPECT_EQ(KeysAndLines(outbox.Poll(0)),
              (std::vector<std::pair<QByteArray, QByteArray>>{{kAlice, "hello"}}));
    EXPECT_EQ(store.senders.size(), 2u);
}

// A line that never got through is given up after seven days; the lines after it, held by the
// receiver, are then shown, and the given-up line never is.
TEST(Outbox, LinesAfterOneGivenUpAreShownOnceTheReceiverLearnsOfIt) {
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    MemoryDeliveryStore senderStore;
    MemoryDeliveryStore receiverStore;
    Outbox outbox(senderStore);
    Inbox inbox(receiverStore);
    outbox.KeyProven(kBob);
    std::vector<QByteArray> shown;
    auto carry = [&](qint64 nowMs, bool dropFirst) {
        for (const Outbox::Outgoing& outgoing : outbox.Poll(nowMs)) {
            if (dropFirst && outgoing.record.sequence == 1) {
                continue;
            }
            const std::optional<IncomingStream::Arrival> arrival =
                inbox.LineArrived(kAlice, outgoing.record);
            ASSERT_TRUE(arrival);
            shown.insert(shown.end(), arrival->shown.begin(), arrival->shown.end());
            outbox.ReceiptArrived(kBob, arrival->receipt);
        }
    };
    outbox.Submit(kBob, "lost", 0);
    carry(0, true);
    outbox.Submit(kBob, "held", 3 * kDayMs);
    outbox.Submit(kBob, "held too", 3 * kDayMs);
    for (qint64 at = 3 * kDayMs; at < 3 * kDayMs + 60'000; at += 100) {
        carry(at, true);
    }
    EXPECT_TRUE(shown.empty());
    outbox.TakeChanges();

    carry(7 * kDayMs, true);
    outbox.PresenceHeard(kBob);
    carry(7 * kDayMs + 1, true);
    EXPECT_EQ(shown, (std::vector<QByteArray>{"held", "held too"}));
    EXPECT_EQ(outbox.TakeChanges(),
              (std::vector<Outbox::Change>{
                  {kBob, {1, LineState::Undelivered, UndeliveredReason::Expired}},
                  {kBob, {2, LineState::Delivered}},
                  {kBob, {3, LineState::Delivered}},
              }));
    EXPECT_EQ(receiverStore.receivers.at(kAlice).epochs.back().delivered, 3u);
}

// A save that fails keeps the state saved before: a line whose number was not saved is refused
// and never sent, and the next line takes its number; a receiver whose mark was not saved
// neither shows nor acknowledges, so the sender's retry is shown once the store works again.
TEST(Outbox, NothingGoesOutOrIsShownUnlessItsStateWasSaved) {
    MemoryDeliveryStore senderStore;
    MemoryDeliveryStore receiverStore;
    Outbox outbox(senderStore);
    Inbox inbox(receiverStore);
    outbox.KeyProven(kBob);
    ASSERT_EQ(outbox.Submit(kBob, "one", 0), 1u);
    outbox.TakeChanges();
    const SenderState savedBefore = senderStore.senders.at(kBob);

    senderStore.failing = true;
    EXPECT_EQ(outbox.Submit(kBob, "refused", 1), std::nullopt);
    EXPECT_TRUE(outbox.TakeChanges().empty());
    EXPECT_EQ(senderStore.senders.at(kBob), savedBefore);
    const std::vector<Outbox::Outgoing> sent = outbox.Poll(2);
    ASSERT_EQ(KeysAndLines(sent), (std::vector<std::pair<QByteArray, QByteArray>>{{kBob, "one"}}));

    receiverStore.failing = true;
    EXPECT_FALSE(inbox.LineArrived(kAlice, sent.front().record).has_value());
    EXPECT_TRUE(receiverStore.receivers.empty());

    senderStore.failing = false;
    receiverStore.failing = false;
    EXPECT_EQ(outbox.Submit(kBob, "two", 3), 2u);
    EXPECT_EQ(senderStore.senders.at(kBob).lines,
              (std::vector<StoredLine>{{1, "one", 0}, {2, "two", 3}}));
    std::vector<QByteArray> shown;
    for (const Outbox::Outgoing& outgoing : outbox.Poll(1000)) {
        const std::optional<IncomingStream::Arrival> arrival =
            inbox.LineArrived(kAlice, outgoing.record);
        ASSERT_TRUE(arrival);
        shown.insert(shown.end(), arrival->shown.begin(), arrival->shown.end());
        outbox.ReceiptArrived(kBob, arrival->receipt);
    }
    EXPECT_EQ(shown, (std::vector<QByteArray>{"one", "two"}));
    EXPECT_EQ(receiverStore.receivers.at(kAlice).epochs.back().delivered, 2u);
    EXPECT_TRUE(senderStore.senders.at(kBob).lines.empty());
}

std::vector<quint64> StoredSequences(const SenderState& state) {
    std::vector<quint64> sequences;
    for (const StoredLine& line : state.lines) {
        sequences.push_back(line.sequence);
    }
    return sequences;
}

// Another program of the user saved the stream to Bob after this one sent lines 1 and 2: it was
// told line 1 was shown, and numbered line 3. Whatever this program does next with the stream
// goes on from there: the other's line is sent as its own, line 1 is told of as shown, and a
// new line comes after the other's; also when the other saves just as this one would.
TEST(Outbox, GoesOnFromAStreamAnotherProgramSaved) {
    const struct {
        const char* what;
        bool savedJustThen;
        std::function<void(Outbox&, quint64 epoch)> act;
        std::vector<QByteArray> sent;
        std::vector<LineChange> changes;
        std::vector<quint64> stored;
    } cases[] = {
        {"a line written",
         false,
         [](Outbox& outbox, quint64) { EXPECT_EQ(outbox.Submit(kBob, "mine", 10), 4u); },
         {"theirs", "mine"},
         {{3, LineState::Sending}, {4, LineState::Sending}, {1, LineState::Delivered}},
         {2, 3, 4}},
        {"the key proven again",
         false,
         [](Outbox& outbox, quint64) { outbox.KeyProven(kBob); },
         {"two", "theirs"},
         {{3, LineState::Sending}, {1, LineState::Delivered}},
         {2, 3}},
        {"the peer heard",
         false,
         [](Outbox& outbox, quint64) { outbox.PresenceHeard(kBob); },
         {"theirs"},
         {{3, LineState::Sending}, {1, LineState::Delivered}},
         {2, 3}},
        {"a receipt for the other's line",
         false,
         [](Outbox& outbox, quint64 epoch) {
             outbox.ReceiptArrived(kBob, {epoch, 3, 0});
         },
         {},
         {{3, LineState::Sending},
          {2, LineState::Delivered},
          {3, LineState::Delivered},
          {1, LineState::Delivered}},
         {}},
        {"a receipt for both lines just then",
         true,
         [](Outbox& outbox, quint64 epoch) {
             outbox.ReceiptArrived(kBob, {epoch, 2, 0});
         },
         {"theirs"},
         {{1, LineState::Delivered}, {2, LineState::Delivered}, {3, LineState::Sending}},
         {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDeliveryStore store;
        Outbox outbox(store);
        outbox.KeyProven(kBob);
        outbox.Submit(kBob, "one", 0);
        outbox.Submit(kBob, "two", 0);
        ASSERT_EQ(outbox.Poll(0).size(), 2u);
        outbox.TakeChanges();
        const quint64 epoch = store.senders.at(kBob).epoch;
        const SenderState there{epoch, 4, {{2, "two", 0}, {3, "theirs", 5}}};
        if (c.savedJustThen) {
            store.beforeNextSave = [&] { store.SaveElsewhere(kBob, there); };
        } else {
            store.SaveElsewhere(kBob, there);
        }

        c.act(outbox, epoch);
        std::vector<QByteArray> sent;
        for (const Outbox::Outgoing& outgoing : outbox.Poll(10)) {
            EXPECT_EQ(outgoing.record.epoch, epoch);
            sent.push_back(outgoing.record.line);
        }
        EXPECT_EQ(sent, c.sent);
        std::vector<LineChange> changes;
        for (const Outbox::Change& change : outbox.TakeChanges()) {
            changes.push_back(change.change);
        }
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(StoredSequences(store.senders.at(kBob)), c.stored);
        // This program holds the stream again: its next line is saved.
        EXPECT_TRUE(outbox.Submit(kBob, "later", 20).has_value());
    }
}

// A line the other program gave up, seven days after it was written, is told of as given up.
TEST(Outbox, ALineAnotherProgramGaveUpIsToldOfAsGivenUp) {
    MemoryDeliveryStore store;
    Outbox outbox(store);
    outbox.Submit(kBob, "old", 0);
    outbox.TakeChanges();
    const SenderState saved = store.senders.at(kBob);
    store.SaveElsewhere(kBob, {saved.epoch, saved.nextSequence, {}});

    outbox.KeyProven(kBob);
    EXPECT_EQ(outbox.NextWakeMs(), std::numeric_limits<qint64>::min());
    EXPECT_TRUE(outbox.Poll(OutgoingStream::kExpiryMs).empty());
    EXPECT_EQ(outbox.TakeChanges(),
              (std::vector<Outbox::Change>{
                  {kBob, {1, LineState::Undelivered, UndeliveredReason::Expired}}}));
}

// The other program saves the stream just as this one saves a line given up: this one goes on
// from what the other saved, and sends the other's line in the same round.
TEST(Outbox, ARoundWhoseSaveIsRefusedSendsWhatTheOtherProgramAdded) {
    MemoryDeliveryStore store;
    Outbox outbox(store);
    outbox.KeyProven(kBob);
    outbox.Submit(kBob, "old", 0);
    ASSERT_EQ(outbox.Poll(0).size(), 1u);
    outbox.TakeChanges();
    const quint64 epoch = store.senders.at(kBob).epoch;
    constexpr qint64 kLater = OutgoingStream::kExpiryMs;
    store.beforeNextSave = [&] {
        store.SaveElsewhere(kBob, {epoch, 3, {{1, "old", 0}, {2, "theirs", kLater}}});
    };

    const std::vector<Outbox::Outgoing> sent = outbox.Poll(kLater);
    EXPECT_EQ(KeysAndLines(sent),
              (std::vector<std::pair<QByteArray, QByteArray>>{{kBob, "theirs"}}));
    EXPECT_EQ(store.senders.at(kBob), (SenderState{epoch, 3, {{2, "theirs", kLater}}}));
    EXPECT_EQ(outbox.NextWakeMs(), kLater + OutgoingStream::kRetryOffsetsMs[0]);
    EXPECT_EQ(outbox.TakeChanges(),
              (std::vector<Outbox::Change>{
                  {kBob, {1, LineState::Undelivered, UndeliveredReason::Expired}},
                  {kBob, {2, LineState::Sending}}}));
}

// Another program saves the stream just between this one's look at it and its save: the save is
// refused, and goes once more on what the other saved. A store that fails refuses for good.
TEST(Outbox, ASaveRefusedAsAnotherProgramSavedJustThenGoesOnceMore) {
    const struct {
        const char* what;
        bool failing;
        std::optional<quint64> sequence;
        std::vector<quint64> stored;
    } cases[] = {
        {"another program saved", false, 3, {1, 2, 3}},
        {"and then the store failed", true, std::nullopt, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDeliveryStore store;
        Outbox outbox(store);
        outbox.Submit(kBob, "one", 0);
        outbox.TakeChanges();
        const quint64 epoch = store.senders.at(kBob).epoch;
        store.beforeNextSave = [&] {
            store.SaveElsewhere(kBob, {epoch, 3, {{1, "one", 0}, {2, "theirs", 1}}});
            store.failing = c.failing;
        };
        EXPECT_EQ(outbox.Submit(kBob, "mine", 2), c.sequence);
        EXPECT_EQ(StoredSequences(store.senders.at(kBob)), c.stored);
        store.failing = false;
        EXPECT_EQ(outbox.Submit(kBob, "next", 3), c.stored.size() + 1);
        outbox.KeyProven(kBob);
        std::vector<quint64> sent;
        for (const Outbox::Outgoing& outgoing : outbox.Poll(4)) {
            sent.push_back(outgoing.record.sequence);
        }
        EXPECT_EQ(sent.size(), c.stored.size() + 1);
        EXPECT_EQ(sent.back(), c.stored.size() + 1);
    }
}

// Another program of the user showed lines from Alice after this one showed line 1 and held
// line 3 past the gap; then a line arrives here. What the other showed is not shown again, and
// a held line it did not show is; also when the other saves just as this one would.
TEST(Inbox, GoesOnFromMarksAnotherProgramSaved) {
    constexpr quint64 kAlicesEpoch = 9;
    const struct {
        const char* what;
        quint64 shownThere;
        bool savedJustThen;
        quint64 arriving;
        std::vector<QByteArray> shown;
        quint64 cumulative;
    } cases[] = {
        {"the other showed the missing line", 2, false, 4, {"3", "4"}, 4},
        {"the other showed the held line too", 3, false, 4, {"4"}, 4},
        {"the other showed them all and more", 5, false, 4, {}, 5},
        {"the other showed the missing line just then", 2, true, 2, {"3"}, 3},
        {"the other showed the held line too just then", 3, true, 2, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDeliveryStore store;
        Inbox inbox(store);
        auto line = [](quint64 sequence) {
            return LineRecord{kAlicesEpoch, sequence, 1, QByteArray::number(sequence)};
        };
        ASSERT_EQ(inbox.LineArrived(kAlice, line(1))->shown, std::vector<QByteArray>{"1"});
        ASSERT_TRUE(inbox.LineArrived(kAlice, line(3))->shown.empty());
        const ReceiverState there{{{kAlicesEpoch, c.shownThere}}};
        if (c.savedJustThen) {
            store.beforeNextSave = [&] { store.SaveElsewhere(kAlice, there); };
        } else {
            store.SaveElsewhere(kAlice, there);
        }

        const std::optional<IncomingStream::Arrival> arrival =
            inbox.LineArrived(kAlice, line(c.arriving));
        ASSERT_TRUE(arrival);
        EXPECT_EQ(arrival->shown, c.shown);
        EXPECT_EQ(arrival->receipt.cumulative, c.cumulative);
        EXPECT_EQ(store.receivers.at(kAlice).epochs.back().delivered, c.cumulative);
    }
}

}  // namespace
}  // namespace lanchat::delivery
