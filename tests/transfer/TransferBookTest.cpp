/*
 * Tests TransferBook, which holds transfers with their state, direction and token, along with the
 * participants it knows. Incoming transfers arrive through TakeOffer and are limited per sender
 * and in total; outgoing ones come from AddOutgoing and take their size from ListedFiles.
 * TakeNotice moves a live transfer only when the notice comes from that transfer's peer and suits
 * its direction, while Idle, Prune and Left deal with inactivity, clean-up and departing
 * participants. Times are passed in as millisecond arguments, so each test sets the clock itself.
 */
#include <gtest/gtest.h>

#include "support/PrintFailure.h"
#include "transfer/TransferBook.h"

namespace lanchat::transfer {
namespace {

// kPeer is the other side of every transfer that Begin sets up; kStranger stands for anyone else
// on the network.
const QByteArray kPeer = "10.0.0.2";
const QByteArray kStranger = "10.0.0.3";

// A token of kTokenSize bytes that differs only in its last four characters, the number
// zero-padded, so TokenOf(7) ends in "0007" and tokens stay distinct for n below 10000.
QByteArray TokenOf(int n) {
    return QByteArray(kTokenSize - 4, 't') + QByteArray::number(n).rightJustified(4, '0');
}

// The 100 matches the size Begin lists for outgoing transfers, so both directions carry the same
// total, which the Done case expects as bytesDone.
OfferPayload OfferOf(int n) {
    return {TokenOf(n), 6299, 2, 100, QStringLiteral("a.txt")};
}

// Where a transfer with the peer stands before a notice arrives.
enum class Start { IncomingOffered, IncomingRunning, OutgoingOffered, OutgoingRunning, Declined };

// Puts a transfer with the peer where it is to start; its id.
quint64 Begin(TransferBook& book, Start start) {
    const bool incoming = start == Start::IncomingOffered || start == Start::IncomingRunning;
    quint64 id = 0;
    // Incoming transfers come from the peer's offer at time 0; outgoing ones are added, then
    // listed with the same count and size as that offer.
    if (incoming) {
        id = book.TakeOffer(OfferOf(1), kPeer, 0).second;
    } else {
        id = book.AddOutgoing(kPeer, TokenOf(1), QStringLiteral("a.txt"), 0);
        book.ListedFiles(TokenOf(1), 2, 100, QStringLiteral("a.txt"));
    }
    // A running incoming transfer is one accepted locally into a folder, while running outgoing
    // and Declined are reached through the peer's own notices, so Declined always starts from an
    // outgoing offer.
    if (start == Start::IncomingRunning) {
        book.Accept(id, QStringLiteral("/tmp/in"), 0);
    } else if (start == Start::OutgoingRunning) {
        book.TakeNotice({TokenOf(1), NoticeWhat::Accepted}, kPeer, 0);
    } else if (start == Start::Declined) {
        book.TakeNotice({TokenOf(1), NoticeWhat::Declined}, kPeer, 0);
    }
    return id;
}

TEST(TransferBook, NoticesMoveOnlyTheirOwnLiveTransferAndOnlyAsTheirSideMay) {
    using Step = TransferBook::Step;
    struct Case {
        const char* what;
        Start start;
        NoticeWhat notice;
        QByteArray from;
        Step step;
        TransferState after;
        std::optional<Failure> failure;
    };
    // Rows cover these rules: only kPeer can move its transfer, Accepted, Done and Failed come
    // only from a receiver and so reach only outgoing transfers, either side may cancel, Failed
    // records ReceiverFailed, and repeats and notices to ended transfers change nothing.
    const Case cases[] = {
        {"accepted", Start::OutgoingOffered, NoticeWhat::Accepted, kPeer, Step::Accepted,
         TransferState::Running, std::nullopt},
        {"accepted twice", Start::OutgoingRunning, NoticeWhat::Accepted, kPeer, Step::Nothing,
         TransferState::Running, std::nullopt},
        {"accepted by another", Start::OutgoingOffered, NoticeWhat::Accepted, kStranger,
         Step::Nothing, TransferState::Offered, std::nullopt},
        {"declined", Start::OutgoingOffered, NoticeWhat::Declined, kPeer, Step::Ended,
         TransferState::Declined, std::nullopt},
        {"done", Start::OutgoingRunning, NoticeWhat::Done, kPeer, Step::Ended, TransferState::Done,
         std::nullopt},
        {"failed", Start::OutgoingRunning, NoticeWhat::Failed, kPeer, Step::Ended,
         TransferState::Failed, Failure{FailureReason::ReceiverFailed}},
        {"receiver cancels", Start::OutgoingRunning, NoticeWhat::Cancelled, kPeer, Step::Ended,
         TransferState::Cancelled, std::nullopt},
        {"sender cancels", Start::IncomingOffered, NoticeWhat::Cancelled, kPeer, Step::Ended,
         TransferState::Cancelled, std::nullopt},
        {"another cancels", Start::IncomingOffered, NoticeWhat::Cancelled, kStranger, Step::Nothing,
         TransferState::Offered, std::nullopt},
        {"a sender cannot say done", Start::IncomingRunning, NoticeWhat::Done, kPeer, Step::Nothing,
         TransferState::Running, std::nullopt},
        {"a sender cannot accept", Start::IncomingOffered, NoticeWhat::Accepted, kPeer,
         Step::Nothing, TransferState::Offered, std::nullopt},
        {"ended stays ended", Start::Declined, NoticeWhat::Done, kPeer, Step::Nothing,
         TransferState::Declined, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransferBook book;
        const quint64 id = Begin(book, c.start);
        // Each notice arrives at 5000 ms, well inside the idle limit, with TokenOf(1), the token
        // Begin used; stepped is checked only when something moved.
        const auto [step, stepped] = book.TakeNotice({TokenOf(1), c.notice}, c.from, 5000);
        EXPECT_EQ(step, c.step);
        if (step != Step::Nothing) {
            EXPECT_EQ(stepped, id);
        }
        const Transfer& transfer = *book.Find(id);
        EXPECT_EQ(transfer.state, c.after);
        EXPECT_EQ(transfer.failure, c.failure);
        // Only a Done notice fills bytesDone up to the listed 100; every other row expects 0.
        EXPECT_EQ(transfer.bytesDone, c.after == TransferState::Done ? 100U : 0U);
        // LiveOutgoing finds a token only while its transfer is live and outgoing, so it vanishes
        // when an outgoing transfer ends and never finds an incoming one.
        EXPECT_EQ(book.LiveOutgoing(TokenOf(1)).has_value(),
                  IsLive(c.after) && transfer.direction == Direction::Outgoing);
    }
}

TEST(TransferBook, OffersAreLimitedPerSenderEachMinuteAndInTotal) {
    using Intake = TransferBook::Intake;
    TransferBook book;
    for (int n = 0; n < TransferBook::kOffersPerMinute; ++n) {
        // Offers come 1 ms apart from time 0 until the sender reaches kOffersPerMinute.
        EXPECT_EQ(book.TakeOffer(OfferOf(n), kPeer, n).first, Intake::Added);
    }
    // A token that is already live is refused before the rate check, even though this sender is at
    // its limit.
    EXPECT_EQ(book.TakeOffer(OfferOf(0), kPeer, 100).first, Intake::AlreadyLive);
    EXPECT_EQ(book.TakeOffer(OfferOf(0), kStranger, 100).first, Intake::AlreadyLive)
        << "a live token is never taken twice, whoever sends it";
    EXPECT_EQ(book.TakeOffer(OfferOf(50), kPeer, 100).first, Intake::TooFrequent);
    // At 60'000 the offer made at 0 is a minute old and stops counting, freeing one place; the
    // offer made at 1 ms still counts, so the next is refused.
    EXPECT_EQ(book.TakeOffer(OfferOf(50), kPeer, 60'000).first, Intake::Added)
        << "the first offer is a minute old";
    EXPECT_EQ(book.TakeOffer(OfferOf(51), kPeer, 60'000).first, Intake::TooFrequent);
    book.Left(kPeer);
    EXPECT_EQ(book.TakeOffer(OfferOf(51), kPeer, 60'000).first, Intake::Added)
        << "a participant that left starts afresh";

    // 12 live incoming so far; other senders fill the rest, and an outgoing one counts not.
    book.AddOutgoing(kStranger, TokenOf(99), QStringLiteral("mine"), 60'000);
    int sent = 0;
    for (int sender = 10; sent < TransferBook::kOpenIncomingLimit - 12; ++sender) {
        for (int n = 0; n < 5; ++n, ++sent) {
            const QByteArray peer = "10.0.1." + QByteArray::number(sender);
            EXPECT_EQ(book.TakeOffer(OfferOf(100 + sent), peer, 60'000).first, Intake::Added);
        }
    }
    EXPECT_EQ(book.TakeOffer(OfferOf(98), "10.0.2.1", 60'000).first, Intake::TooManyIncoming);
    // A fresh sender is refused for the total alone; ending the first transfer All lists, an
    // incoming one, frees a place for the same offer.
    const quint64 first = book.All().front()->id;
    book.End(first, TransferState::Declined);
    EXPECT_EQ(book.TakeOffer(OfferOf(98), "10.0.2.1", 60'000).first, Intake::Added);
}

TEST(TransferBook, LiveTransfersExpireAfterAnHourWithoutActivity) {
    TransferBook book;
    const quint64 offered = book.TakeOffer(OfferOf(1), kPeer, 0).second;
    const quint64 running = book.TakeOffer(OfferOf(2), kPeer, 0).second;
    book.Accept(running, QStringLiteral("/tmp/in"), 0);
    const quint64 ended = book.TakeOffer(OfferOf(3), kPeer, 0).second;
    book.End(ended, TransferState::Cancelled);
    // At exactly kIdleLimitMs nothing is idle yet, so an age equal to the limit is still allowed;
    // the cancelled transfer is never reported.
    EXPECT_EQ(book.Idle(TransferBook::kIdleLimitMs), std::vector<quint64>{});
    // Progress refreshes the running transfer's activity at kIdleLimitMs, so one millisecond later
    // only the untouched offer has gone idle.
    EXPECT_TRUE(book.Progress(running, 10, TransferBook::kIdleLimitMs));
    EXPECT_EQ(book.Idle(TransferBook::kIdleLimitMs + 1), std::vector<quint64>{offered});
    // Idle only reports ids: both live transfers are still listed by Live afterwards.
    EXPECT_EQ(book.Live(), (std::vector<quint64>{offered, running}));
    EXPECT_FALSE(book.Progress(ended, 10, 0)) << "an ended transfer does not move";
}

TEST(TransferBook, OnlyTheNewestFinishedTransfersAreKept) {
    TransferBook book;
    const quint64 live = book.AddOutgoing(kPeer, TokenOf(0), QStringLiteral("live"), 0);
    std::vector<quint64> ended;
    // One live transfer plus kFinishedKept + 3 that will end, leaving three finished ones too
    // many.
    for (int n = 1; n <= static_cast<int>(TransferBook::kFinishedKept) + 3; ++n) {
        ended.push_back(book.AddOutgoing(kPeer, TokenOf(n), QStringLiteral("f"), 0));
    }
    // Ended in another order than made: the first to end goes first.
    std::swap(ended[0], ended[5]);
    for (const quint64 id : ended) {
        EXPECT_TRUE(book.End(id, TransferState::Cancelled));
    }
    // Prune drops exactly the three that ended earliest and leaves the live transfer alone; a
    // second call finds nothing, and a pruned id can no longer be found or ended.
    EXPECT_EQ(book.Prune(), (std::vector<quint64>{ended[0], ended[1], ended[2]}));
    EXPECT_EQ(book.Prune(), std::vector<quint64>{});
    EXPECT_EQ(book.Find(ended[0]), nullptr);
    EXPECT_NE(book.Find(ended[3]), nullptr);
    EXPECT_NE(book.Find(live), nullptr);
    EXPECT_EQ(book.All().size(), TransferBook::kFinishedKept + 1);
    EXPECT_FALSE(book.End(ended[0], TransferState::Done));
}

TEST(TransferBook, ParticipantsCanReceiveFilesOnceTheyAnswerUntilTheyLeave) {
    TransferBook book;
    book.Listed(kPeer);
    EXPECT_TRUE(book.IsListed(kPeer));
    // Being listed is not enough to receive files: the participant must first answer, which
    // CanReceive records, returning true only when that is news.
    EXPECT_FALSE(book.CanReceiveFiles(kPeer));
    EXPECT_TRUE(book.CanReceive(kPeer)) << "news";
    EXPECT_FALSE(book.CanReceive(kPeer)) << "no news";
    EXPECT_TRUE(book.CanReceiveFiles(kPeer));
    // Left reports whether the participant was known; once it has left, it is neither listed nor
    // able to receive files.
    EXPECT_FALSE(book.Left(kStranger));
    EXPECT_TRUE(book.Left(kPeer));
    EXPECT_FALSE(book.IsListed(kPeer));
    EXPECT_FALSE(book.CanReceiveFiles(kPeer));
}

TEST(TransferBook, AnOutgoingOfferTakesItsSizeOnceListedAndRunsOnceTakenUp) {
    TransferBook book;
    const quint64 id = book.AddOutgoing(kPeer, TokenOf(1), QStringLiteral("folder"), 0);
    // An outgoing transfer starts in listing until ListedFiles reports its files, which clears
    // listing, sets totalSize and returns the transfer's id.
    EXPECT_TRUE(book.Find(id)->listing);
    EXPECT_EQ(book.ListedFiles(TokenOf(1), 3, 30, QStringLiteral("folder")), id);
    EXPECT_FALSE(book.Find(id)->listing);
    EXPECT_EQ(book.Find(id)->totalSize, 30U);
    // TakenUp moves the offer to Running when its receiver connects, and only the first call does
    // so.
    EXPECT_TRUE(book.TakenUp(id, 10)) << "its receiver connected";
    EXPECT_EQ(book.Find(id)->state, TransferState::Running);
    EXPECT_FALSE(book.TakenUp(id, 20)) << "once";
    EXPECT_EQ(book.TakeNotice({TokenOf(1), NoticeWhat::Accepted}, kPeer, 30).first,
              TransferBook::Step::Nothing)
        << "its notice, late, adds nothing";
    // ListedFiles returns nullopt and changes nothing for an ended transfer or for a token held by
    // an incoming one, and TakenUp refuses an incoming transfer.
    const quint64 cancelled = book.AddOutgoing(kPeer, TokenOf(2), QStringLiteral("other"), 0);
    book.End(cancelled, TransferState::Cancelled);
    EXPECT_EQ(book.ListedFiles(TokenOf(2), 3, 30, QStringLiteral("other")), std::nullopt);
    EXPECT_EQ(book.Find(cancelled)->totalSize, 0U);
    const quint64 incoming = book.TakeOffer(OfferOf(3), kPeer, 0).second;
    EXPECT_EQ(book.LiveOutgoing(TokenOf(3)), std::nullopt);
    EXPECT_EQ(book.ListedFiles(TokenOf(3), 1, 1, QStringLiteral("x")), std::nullopt);
    EXPECT_FALSE(book.TakenUp(incoming, 0));
}

}  // namespace
}  // namespace lanchat::transfer
