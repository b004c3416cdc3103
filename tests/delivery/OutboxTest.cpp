#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lanchat::delivery
