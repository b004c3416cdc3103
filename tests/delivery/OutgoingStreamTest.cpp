/*
 * Drives OutgoingStream through its retry schedule, key proof and loss, presence, receipts,
 * in-flight and queue limits, seven-day expiry and restart, on a clock the tests pass in as
 * milliseconds. Each test builds a stream from an empty or saved SenderState and submits lines. It
 * then alternates Poll, which returns the records to send now, TakeChanges, which returns the
 * state changes since the last take, and NextWakeMs, which says when to poll again. WakeBetween
 * acts as a caller that polls only at the wakes the stream asks for. Event and its PrintTo let a
 * whole timeline be compared and printed in one assertion.
 */
#include <gtest/gtest.h>

#include "delivery/DeliveryPrinters.h"
#include "delivery/OutgoingStream.h"

namespace lanchat::delivery {
namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// Reduces records to their sequence numbers, so tests compare what was sent and not the text or
// the oldest field.
std::vector<quint64> Sequences(const std::vector<LineRecord>& records) {
    std::vector<quint64> sequences;
    for (const LineRecord& record : records) {
        sequences.push_back(record.sequence);
    }
    return sequences;
}

// What a caller that wakes only when told would see: each Poll at NextWakeMs, with the
// sendings and the states it brought.
struct Event {
    qint64 atMs;
    std::vector<quint64> sent;
    std::vector<LineChange> changes;
    friend bool operator==(const Event&, const Event&) = default;
};

void PrintTo(const Event& event, std::ostream* out) {
    *out << "{at " << event.atMs << " sent " << ::testing::PrintToString(event.sent) << ' '
         << ::testing::PrintToString(event.changes) << '}';
}

// Polls at each wake up to and including endMs and stops when there is none or it lies later. A
// wake already past is polled at fromMs instead, so after PresenceHeard at 70000 the resend is
// recorded at 70000. The loop ends only because each Poll moves NextWakeMs forward.
std::vector<Event> WakeBetween(OutgoingStream& stream, qint64 fromMs, qint64 endMs) {
    std::vector<Event> events;
    for (std::optional<qint64> wake = stream.NextWakeMs(); wake && *wake <= endMs;
         wake = stream.NextWakeMs()) {
        fromMs = std::max(*wake, fromMs);
        events.push_back({fromMs, Sequences(stream.Poll(fromMs)), stream.TakeChanges()});
    }
    return events;
}

TEST(OutgoingStream, RetriesOnScheduleThenWaitsForPresence) {
    OutgoingStream stream({});
    stream.KeyProven();
    // Sequences start at 1, and with the key proven a new line is reported Sending at once, before
    // any Poll.
    ASSERT_EQ(stream.Submit("hello", 0), 1u);
    EXPECT_EQ(stream.TakeChanges(), (std::vector<LineChange>{{1, LineState::Sending}}));
    // Resends fall at fixed times from the first sending, starting at 500 and doubling, which
    // gives gaps of 500, 500, 1000, 2000 and 4000. At 16000 nothing is sent and the line turns
    // Away; no later wake falls within the ten minutes given.
    const std::vector<Event> expected = {
        {0, {1}, {}},
        {500, {1}, {}},
        {1000, {1}, {}},
        {2000, {1}, {}},
        {4000, {1}, {}},
        {8000, {1}, {}},
        {16000, {}, {{1, LineState::Away}}},
    };
    EXPECT_EQ(WakeBetween(stream, 0, 10 * 60'000), expected);

    // Each presence sends it once more; it stays Away until a receipt.
    for (const qint64 at : {70'000, 90'000}) {
        stream.PresenceHeard();
        EXPECT_EQ(WakeBetween(stream, at, at), (std::vector<Event>{{at, {1}, {}}}));
    }
    // With the line Away, the only wake left is its expiry; the line was written at 0, so that
    // wake is kExpiryMs itself.
    EXPECT_EQ(stream.NextWakeMs(), OutgoingStream::kExpiryMs);
    // A receipt for sequence 1 under this stream's epoch delivers the line even while it is Away,
    // and nothing is left to wake for.
    EXPECT_TRUE(stream.ReceiptArrived({stream.Epoch(), 1, 0}));
    EXPECT_EQ(stream.TakeChanges(), (std::vector<LineChange>{{1, LineState::Delivered}}));
    EXPECT_EQ(stream.NextWakeMs(), std::nullopt);
}

// The schedule counts from the first sending, not from the last poll. A poll at 2500 covers the
// missed 500, 1000 and 2000 resends with one sending, and the next wake is still 4000. A poll at
// 12000 covers 4000 and 8000 the same way.
TEST(OutgoingStream, RetriesMissedWhileNotPolledGoAsOne) {
    OutgoingStream stream({});
    stream.KeyProven();
    stream.Submit("hello", 0);
    EXPECT_EQ(Sequences(stream.Poll(0)), (std::vector<quint64>{1}));
    EXPECT_EQ(Sequences(stream.Poll(2500)), (std::vector<quint64>{1}));
    EXPECT_EQ(stream.NextWakeMs(), 4000);
    EXPECT_EQ(Sequences(stream.Poll(12'000)), (std::vector<quint64>{1}));
    EXPECT_EQ(stream.NextWakeMs(), OutgoingStream::kAwayAfterMs);
}

// Without a proven key Poll sends nothing, the lines turn Away and only their expiry is waited
// for. Once the key is proven they go in submission order. After KeyLost nothing goes, and a
// second proof restarts the schedule from the proving poll: sent at 9000, the first resend is due
// at 9500 and not at 9499.
TEST(OutgoingStream, LinesWaitAwayUntilTheKeyIsProvenThenGoOldestFirst) {
    OutgoingStream stream({});
    stream.Submit("one", 0);
    stream.Submit("two", 10);
    EXPECT_TRUE(stream.Poll(100).empty());
    EXPECT_EQ(stream.NextWakeMs(), OutgoingStream::kExpiryMs);
    stream.KeyProven();
    EXPECT_EQ(Sequences(stream.Poll(200)), (std::vector<quint64>{1, 2}));
    EXPECT_EQ(stream.TakeChanges(), (std::vector<LineChange>{{1, LineState::Away},
                                                             {2, LineState::Away},
                                                             {1, LineState::Sending},
                                                             {2, LineState::Sending}}));
    stream.KeyLost();
    EXPECT_TRUE(stream.Poll(5000).empty());
    // A proof starts the schedule afresh.
    stream.KeyProven();
    EXPECT_EQ(Sequences(stream.Poll(9000)), (std::vector<quint64>{1, 2}));
    EXPECT_TRUE(stream.Poll(9499).empty());
    EXPECT_EQ(Sequences(stream.Poll(9500)), (std::vector<quint64>{1, 2}));
}

// The first poll sends only kInFlightLimit lines, numbered 1 up to the limit, and each names 1 as
// the oldest. The expected 33 to 37 follow from a limit of 32: five receipts free five slots, and
// the new records name 6, the first line not yet acknowledged.
TEST(OutgoingStream, KeepsABoundedNumberInFlightAndOthersWait) {
    OutgoingStream stream({});
    stream.KeyProven();
    const quint64 count = OutgoingStream::kInFlightLimit + 8;
    for (quint64 i = 0; i < count; ++i) {
        stream.Submit("line", 0);
    }
    const std::vector<LineRecord> first = stream.Poll(0);
    ASSERT_EQ(first.size(), OutgoingStream::kInFlightLimit);
    EXPECT_EQ(first.back().sequence, OutgoingStream::kInFlightLimit);
    EXPECT_EQ(first.back().oldest, 1u);
    // Five acknowledged make room for five more, sent at once and naming the new oldest.
    stream.ReceiptArrived({stream.Epoch(), 5, 0});
    const std::vector<LineRecord> next = stream.Poll(1);
    EXPECT_EQ(Sequences(next), (std::vector<quint64>{33, 34, 35, 36, 37}));
    EXPECT_EQ(next.front().oldest, 6u);
}

TEST(OutgoingStream, ReceiptsDeliverCumulativelyAndHeldLinesAreNotResent) {
    OutgoingStream stream({});
    stream.KeyProven();
    for (int i = 0; i < 5; ++i) {
        stream.Submit("line", 0);
    }
    stream.Poll(0);
    stream.TakeChanges();
    // Held after a gap is not shown yet: 3 and 5 stay Sending but are not sent again.
    EXPECT_TRUE(stream.ReceiptArrived({stream.Epoch(), 1, 0b1010}));
    EXPECT_EQ(stream.TakeChanges(), (std::vector<LineChange>{{1, LineState::Delivered}}));
    // Only the gaps, 2 and 4, are resent at the 500 ms wake.
    EXPECT_EQ(Sequences(stream.Poll(500)), (std::vector<quint64>{2, 4}));
    // Receipts of another stream, or for lines never written, change nothing.
    EXPECT_FALSE(stream.ReceiptArrived({stream.Epoch() + 1, 5, 0}));
    EXPECT_FALSE(stream.ReceiptArrived({stream.Epoch(), 6, 0}));
    EXPECT_TRUE(stream.TakeChanges().empty());
    // A cumulative receipt through 5 delivers 2 to 5 in order, held lines included, and with
    // nothing left there is no wake.
    EXPECT_TRUE(stream.ReceiptArrived({stream.Epoch(), 5, 0}));
    EXPECT_EQ(stream.TakeChanges(), (std::vector<LineChange>{{2, LineState::Delivered},
                                                             {3, LineState::Delivered},
                                                             {4, LineState::Delivered},
                                                             {5, LineState::Delivered}}));
    EXPECT_EQ(stream.NextWakeMs(), std::nullopt);
}

// The lines are written at 0, half a day and three days, and each expires seven days after its own
// writing. The cases poll at seven days less 1 ms, at exactly seven days, and at eight days, by
// which point the first two have lapsed. Expired lines are reported Undelivered with reason
// Expired, and the first record sent names the oldest line still alive.
TEST(OutgoingStream, ExpiresSevenDaysAfterWritingOldestFirst) {
    struct Case {
        const char* what;
        qint64 pollMs;
        std::vector<LineChange> changes;
        quint64 oldestSent;
    };
    const Case cases[] = {
        {"a moment before", 7 * kDayMs - 1, {}, 1},
        {"the first at seven days",
         7 * kDayMs,
         {{1, LineState::Undelivered, UndeliveredReason::Expired}},
         2},
        {"two of three a day later",
         8 * kDayMs,
         {{1, LineState::Undelivered, UndeliveredReason::Expired},
          {2, LineState::Undelivered, UndeliveredReason::Expired}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutgoingStream stream({});
        stream.Submit("one", 0);
        stream.Submit("two", kDayMs / 2);
        stream.Submit("three", 3 * kDayMs);
        stream.TakeChanges();
        // What expired is dropped from the saved state too; the rest goes after a restart.
        OutgoingStream restarted(stream.State());
        restarted.KeyProven();
        const std::vector<LineRecord> sent = restarted.Poll(c.pollMs);
        std::vector<LineChange> changes = restarted.TakeChanges();
        // Every remaining line is also reported Sending once the key is proven, so only the expiry
        // changes are compared.
        std::erase_if(changes,
                      [](const LineChange& change) { return change.state == LineState::Sending; });
        EXPECT_EQ(changes, c.changes);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().sequence, c.oldestSent);
        EXPECT_EQ(sent.front().oldest, c.oldestSent);
        // The three lines less the expired ones: an oldestSent of 1, 2 or 3 leaves 3, 2 or 1
        // saved.
        EXPECT_EQ(restarted.State().lines.size(), 4 - c.oldestSent);
    }
}

TEST(OutgoingStream, ARestartKeepsTheEpochAndTheNumbering) {
    OutgoingStream stream({});
    stream.Submit("one", 5);
    stream.Submit("two", 6);
    EXPECT_TRUE(stream.StateChanged());
    stream.ReceiptArrived({stream.Epoch(), 1, 0});
    const SenderState saved = stream.State();
    EXPECT_EQ(saved, (SenderState{stream.Epoch(), 3, {{2, "two", 6}}}));

    OutgoingStream restarted(saved);
    // Loading a saved state is not itself a change to save, but a fresh stream's new epoch is.
    EXPECT_FALSE(restarted.StateChanged());
    EXPECT_EQ(restarted.Epoch(), stream.Epoch());
    EXPECT_EQ(restarted.Submit("three", 7), 3u);
    // A stream of nothing saved gets an epoch of its own.
    OutgoingStream other({});
    EXPECT_TRUE(other.StateChanged());
    EXPECT_NE(other.Epoch(), 0u);
    EXPECT_NE(other.Epoch(), stream.Epoch());
}

// Submit returns no sequence once kQueueLimit lines are undelivered, even before any is sent.
// Delivering one makes room, and the refused line used no number, so the next line gets
// kQueueLimit + 1.
TEST(OutgoingStream, RefusesLinesBeyondTheQueueLimit) {
    OutgoingStream stream({});
    for (qsizetype i = 0; i < OutgoingStream::kQueueLimit; ++i) {
        ASSERT_TRUE(stream.Submit("line", 0));
    }
    EXPECT_EQ(stream.Submit("one too many", 0), std::nullopt);
    stream.KeyProven();
    stream.Poll(0);
    stream.ReceiptArrived({stream.Epoch(), 1, 0});
    EXPECT_EQ(stream.Submit("room again", 0), OutgoingStream::kQueueLimit + 1);
}

}  // namespace
}  // namespace lanchat::delivery
