/*
 * Drives IncomingStream::LineArrived through tables of arrivals and checks, at each step, which
 * texts are shown and which receipt is answered. The cases cover showing in order and holding past
 * a gap within the 64-bit bitmap and the hold limit. They also cover skipping lines below the
 * sender's oldest, keeping marks across a restart through State, the epoch limit, and the highest
 * sequences.
 */
#include <gtest/gtest.h>

#include "delivery/DeliveryPrinters.h"
#include "delivery/IncomingStream.h"

namespace lanchat::delivery {
namespace {

constexpr quint64 kEpoch = 77;

QByteArray Text(quint64 sequence) {
    return "line " + QByteArray::number(sequence);
}

// One arrival: the line's sequence and oldest, the sequences expected to be shown, and the
// expected receipt's cumulative and following.
struct ArrivalStep {
    quint64 sequence;
    quint64 oldest;
    std::vector<quint64> shown;
    quint64 cumulative;
    quint64 following;
};

void RunArrivals(IncomingStream& stream, const std::vector<ArrivalStep>& steps,
                 quint64 epoch = kEpoch) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const ArrivalStep& step = steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << ", line " << step.sequence);
        const IncomingStream::Arrival arrival =
            stream.LineArrived({epoch, step.sequence, step.oldest, Text(step.sequence)});
        std::vector<QByteArray> expected;
        for (const quint64 sequence : step.shown) {
            expected.push_back(Text(sequence));
        }
        EXPECT_EQ(arrival.shown, expected);
        EXPECT_EQ(arrival.receipt, (ReceiptRecord{epoch, step.cumulative, step.following}));
    }
}

TEST(IncomingStream, ShowsInOrderHoldsAfterAGapAndAcknowledgesDuplicatesAgain) {
    IncomingStream stream({});
    RunArrivals(stream, {
                            {1, 1, {1}, 1, 0},
                            {3, 1, {}, 1, 0b10},
                            // Duplicates, held or shown, are answered with the same receipt.
                            {3, 1, {}, 1, 0b10},
                            {1, 1, {}, 1, 0b10},
                            {2, 2, {2, 3}, 3, 0},
                            {2, 2, {}, 3, 0},
                            // Held up to the bitmap's span past the gap, and no further.
                            {3 + 65, 4, {}, 3, 0},
                            {3 + 64, 4, {}, 3, quint64{1} << 63},
                            {4, 4, {4}, 4, quint64{1} << 62},
                        });
}

TEST(IncomingStream, LinesBeyondTheHoldLimitAreNotAcknowledged) {
    IncomingStream stream({}, 2);
    RunArrivals(stream, {
                            {1, 1, {1}, 1, 0},
                            {3, 1, {}, 1, 0b010},
                            {4, 1, {}, 1, 0b110},
                            {5, 1, {}, 1, 0b110},
                            // One already held is taken again all the same.
                            {4, 1, {}, 1, 0b110},
                            {2, 1, {2, 3, 4}, 4, 0},
                            {5, 1, {5}, 5, 0},
                        });
}

TEST(IncomingStream, LinesTheSenderGaveUpAreSkippedAndNeverShown) {
    IncomingStream stream({});
    RunArrivals(stream, {
                            {1, 1, {1}, 1, 0},
                            {3, 2, {}, 1, 0b10},
                            {5, 2, {}, 1, 0b1010},
                            // 2 to 4 expired at the sender: 3, held, is dropped unshown.
                            {6, 5, {5, 6}, 6, 0},
                            {3, 2, {}, 6, 0},
                            {8, 6, {}, 6, 0b10},
                            // 7 expired too; 8, held, arrives again as the oldest.
                            {8, 8, {8}, 8, 0},
                        });
}

TEST(IncomingStream, DeDuplicationOutlivesARestartAndANewEpochCountsAfresh) {
    IncomingStream before({});
    RunArrivals(before, {{1, 1, {1}, 1, 0}, {2, 1, {2}, 2, 0}, {4, 3, {}, 2, 0b10}});
    EXPECT_TRUE(before.TakeStateChanged());
    // Each epoch is saved as its cumulative mark, here 2 for kEpoch.
    EXPECT_EQ(before.State(), (ReceiverState{{{kEpoch, 2}}}));

    // Held lines are not saved: the sender sends them again.
    IncomingStream after(before.State());
    RunArrivals(after, {{2, 1, {}, 2, 0}, {4, 3, {}, 2, 0b10}, {3, 3, {3, 4}, 4, 0}});
    RunArrivals(after, {{1, 1, {1}, 1, 0}}, kEpoch + 1);
    // The first epoch is still known.
    RunArrivals(after, {{4, 4, {}, 4, 0}, {5, 5, {5}, 5, 0}});
    // The epoch used last comes last in the saved list.
    EXPECT_EQ(after.State(), (ReceiverState{{{kEpoch + 1, 1}, {kEpoch, 5}}}));
}

// Found by fuzzing: a sum past the last sequence wrapped to zero and showed the line again.
TEST(IncomingStream, TheLastSequencesDoNotWrap) {
    constexpr quint64 kLast = ~quint64{0};
    // Starts with kLast - 2 shown. kLast, with oldest kLast, skips kLast - 1, which then counts as
    // a duplicate.
    IncomingStream stream(ReceiverState{{{kEpoch, kLast - 2}}});
    RunArrivals(stream, {
                            {kLast, kLast, {kLast}, kLast, 0},
                            {kLast, kLast, {}, kLast, 0},
                            {kLast - 1, kLast - 1, {}, kLast, 0},
                        });
}

TEST(IncomingStream, RemembersALimitedNumberOfEpochs) {
    IncomingStream stream({});
    for (quint64 epoch = 1; epoch <= IncomingStream::kEpochLimit + 1; ++epoch) {
        RunArrivals(stream, {{1, 1, {1}, 1, 0}}, epoch);
    }
    EXPECT_EQ(stream.State().epochs.size(), IncomingStream::kEpochLimit);
    // Epochs arrive in order from 1 up to the limit plus one, so epoch 1, used least recently, is
    // the one dropped.
    EXPECT_EQ(stream.State().epochs.front().epoch, 2u);
}

}  // namespace
}  // namespace lanchat::delivery
