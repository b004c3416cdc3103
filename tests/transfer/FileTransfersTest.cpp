/*
 * Tests the FileTransfers extension behind a real ChatRoom that also carries Greetings, on a fake
 * endpoint and a fake clock. Receive builds a packet from another user and delivers it as if it
 * came from the given address. Sent decodes every datagram sent so far and keeps only the
 * extension's own kinds, those at kKindHello or above. Milestone signals are recorded in order.
 * The tests cover when hellos are sent, which peers may receive files, offers through a sealed
 * channel, offer size and rate limits, blocked senders, the ways an offer ends, and notices that
 * move an outgoing offer on.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "support/FakeClock.h"
#include "support/FakeEndpoint.h"
#include "support/NullChatParts.h"
#include "support/PrintFailure.h"
#include "support/WaitUntil.h"
#include "transfer/FileTransfers.h"

namespace lanchat::transfer {
namespace {

// The extension behind a real room, with a fake endpoint: what the room lets through is what
// the extension hears, and every datagram either of them sends is kept.
class FileTransfersTest : public ::testing::Test {
  protected:
    static inline const QByteArray kMe = "10.0.0.1";
    static inline const QByteArray kAnn = "10.0.0.2";
    static inline const QByteArray kBob = "10.0.0.3";

    // The members are built in declaration order, so clock_ and random_ exist before me_, room_
    // and the extensions that take them. Greetings is added to the room before transfers. The
    // milestone connection is made after Start, so only milestones caused by the tests are
    // recorded.
    FileTransfersTest()
        : random_(5),
          me_(MachineNames{QStringLiteral("ME"), QStringLiteral("me")}, random_, clock_),
          room_(me_, peers_, endpoint_, formatter_, clock_),
          greetings_(me_, endpoint_, clock_),
          transfers_(me_, endpoint_, greetings_, clock_, 0) {
        me_.Address = kMe;
        me_.Nickname = "Me";
        me_.Comment = "about me";
        room_.SetWindow(&window_);
        room_.AddExtension(greetings_);
        room_.AddExtension(transfers_);
        room_.Start();
        QObject::connect(
            &transfers_, &FileTransfers::MilestoneReached,
            [this](quint64 id, Milestone milestone) { milestones_.emplace_back(id, milestone); });
    }

    void Receive(const QByteArray& from, quint8 kind = mkPresence, const QByteArray& text = {}) {
        // Every packet comes from the same fixed-seed profile, addressed to kMe. Only the address
        // passed to Deliver tells senders apart, and the default kind is a presence.
        QRandomGenerator random(1);
        TChatUser sender(MachineNames{QStringLiteral("PC"), QStringLiteral("x")}, random, clock_);
        sender.Nickname = "peer";
        endpoint_.Deliver(sender.BuildPacket(kMe, kind, 0, text), from);
    }

    // The datagrams of the extension's kinds sent so far, decoded, with their destinations.
    std::vector<std::pair<QByteArray, TChatMessage>> Sent() const {
        std::vector<std::pair<QByteArray, TChatMessage>> sent;
        for (const testing::SentDatagram& datagram : endpoint_.sent) {
            TChatMessage message;
            // Every datagram is expected to decode, including the room's own kinds, which are then
            // skipped.
            EXPECT_TRUE(message.ReadPacket(datagram.data));
            if (message.Kind >= kKindHello) {
                sent.emplace_back(datagram.host, message);
            }
        }
        return sent;
    }

    std::vector<QByteArray> SentKinds() const {
        // "host kind" strings make whole send sequences easy to compare in one assertion.
        std::vector<QByteArray> kinds;
        for (const auto& [host, message] : Sent()) {
            kinds.push_back(host + ' ' + QByteArray::number(message.Kind));
        }
        return kinds;
    }

    void Leave() {
        // After 31 seconds and one update tick, a participant not heard from again no longer
        // counts as present. It then loses its ability to receive files, and the next presence
        // from it counts as a return.
        clock_.AdvanceMs(31'000);
        room_.tmrUpdateTimer();
    }

    QByteArray OfferFrom(quint8 tokenByte) {
        // Every byte of the token is tokenByte and the other fields are fixed. So equal bytes give
        // the same offer, and different bytes give distinct offers.
        return EncodeOffer({QByteArray(kTokenSize, static_cast<char>(tokenByte)), 6299, 1, 10,
                            QStringLiteral("a.txt")},
                           2000);
    }

    std::vector<const Transfer*> Incoming() const {
        std::vector<const Transfer*> incoming;
        for (const Transfer* transfer : transfers_.Transfers()) {
            if (transfer->direction == Direction::Incoming) {
                incoming.push_back(transfer);
            }
        }
        return incoming;
    }

    testing::FakeClock clock_;
    QRandomGenerator random_;
    TChatUser me_;
    PeerTable peers_;
    testing::FakeEndpoint endpoint_;
    testing::NullWindow window_;
    testing::PlainFormatter formatter_;
    ChatRoom room_;
    Greetings greetings_;
    FileTransfers transfers_;
    std::vector<std::pair<quint64, Milestone>> milestones_;
};

TEST_F(FileTransfersTest, AHelloGoesToEachOtherParticipantHeardTwiceWithTheRealProfile) {
    Receive(kAnn);
    Receive(kMe);  // the local user's own presence lists it too
    Receive(kMe);
    Receive(kBob, mkPublic, "line");
    // Events run for a while so that any hello already queued would have been sent before the list
    // is checked empty.
    testing::RunEventsFor(50);
    EXPECT_EQ(SentKinds(), std::vector<QByteArray>{});
    // Only a second presence from kAnn triggers a hello. The local user's own address is never
    // greeted, and kBob's single public line was not enough.
    Receive(kAnn);
    ASSERT_TRUE(testing::WaitUntil([&] { return !Sent().empty(); }));
    EXPECT_EQ(SentKinds(), (std::vector<QByteArray>{kAnn + " 40"}));
    const TChatMessage hello = Sent()[0].second;
    EXPECT_EQ(hello.Nickname, me_.Nickname);
    EXPECT_EQ(hello.MachineId, me_.MachineId);
    EXPECT_EQ(hello.Comment, me_.Comment);
    EXPECT_EQ(hello.IconIndex, me_.IconIndex);
    EXPECT_EQ(hello.Target, kAnn);
    EXPECT_EQ(hello.FaceIndex, 0);
    EXPECT_TRUE(DecodeCapabilities(hello.Text));

    Leave();  // within the hour, back again: no second hello
    // kAnn was greeted within the hour, so it gets no second hello. kBob is now heard for the
    // second time and gets its first.
    Receive(kAnn);
    Receive(kAnn);
    Receive(kBob);
    Receive(kBob);
    EXPECT_TRUE(testing::WaitUntil([&] {
        return SentKinds() == std::vector<QByteArray>{kAnn + " 40", kBob + " 40"};
    }));
}

TEST_F(FileTransfersTest, AHelloIsAnsweredAndOnlyPeersThatSpokeCanReceiveFiles) {
    // Only kAnn's hello is answered; capability records get no reply. The truncated record from
    // kMe is rejected, so kMe cannot receive files.
    Receive(kAnn, kKindHello, EncodeCapabilities({6299}));
    Receive(kBob, kKindCapabilities, EncodeCapabilities({6299}));
    Receive(kMe, kKindCapabilities, "LCXF\x01");  // cut short
    EXPECT_TRUE(
        testing::WaitUntil([&] { return SentKinds() == std::vector<QByteArray>{kAnn + " 41"}; }));
    EXPECT_TRUE(transfers_.CanReceiveFiles(kAnn));
    EXPECT_TRUE(transfers_.CanReceiveFiles(kBob));
    EXPECT_FALSE(transfers_.CanReceiveFiles(kMe));
    Leave();
    EXPECT_FALSE(transfers_.CanReceiveFiles(kAnn));
}

// Stands in for the sealed private lines: a key proven or not, and the records it seals kept.
class FakeSealedChannel final : public SealedChannel {
  public:
    // The proven set decides both ProvenKey and whether SendRecord succeeds. Every record is
    // logged whether or not it goes through. The stored events let the test fire keyProven and
    // recordArrived by hand.
    void SetEvents(Events newEvents) override { events = std::move(newEvents); }
    std::optional<IdentityKey> ProvenKey(const QByteArray& peer) const override {
        return proven.contains(peer) ? std::optional(IdentityKey{}) : std::nullopt;
    }
    bool SendRecord(const QByteArray& peer, quint8 kind, const QByteArray& payload) override {
        sealed.push_back({peer, kind, payload});
        return proven.contains(peer);
    }
    std::shared_ptr<const crypto::KeyPair> LocalKeys() const override { return keys; }

    struct Record {
        QByteArray peer;
        quint8 kind;
        QByteArray payload;
    };
    Events events;
    std::shared_ptr<const crypto::KeyPair> keys =
        std::make_shared<const crypto::KeyPair>(crypto::GenerateKeyPair());
    QSet<QByteArray> proven;
    std::vector<Record> sealed;
};

TEST_F(FileTransfersTest, AProgramThatNamesAKeyIsOfferedFilesOnlySealedOnceItProvedTheKey) {
    FakeSealedChannel channel;
    transfers_.SetSealedChannel(channel);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Receive(kAnn, kKindCapabilities, EncodeCapabilities({6299, IdentityKey{}}));
    Receive(kBob, kKindCapabilities, EncodeCapabilities({6299}));
    // A peer that names a key in its capabilities may not receive files until the channel reports
    // that key proven. A peer that names no key may receive them at once.
    EXPECT_FALSE(transfers_.CanReceiveFiles(kAnn)) << "not before the key is proven";
    EXPECT_TRUE(transfers_.CanReceiveFiles(kBob)) << "a program without a key, as ever";
    channel.proven.insert(kAnn);
    channel.events.keyProven(kAnn);
    EXPECT_TRUE(transfers_.CanReceiveFiles(kAnn));

    Failure failure;
    // Once kAnn's key is proven, the offer goes only through the channel as a sealed record, and
    // nothing of it is sent in plain datagrams.
    ASSERT_TRUE(transfers_.Offer(kAnn, {path}, &failure));
    ASSERT_TRUE(testing::WaitUntil([&] { return !channel.sealed.empty(); }));
    EXPECT_EQ(channel.sealed[0].kind, kKindOffer);
    EXPECT_TRUE(DecodeOffer(channel.sealed[0].payload));
    EXPECT_EQ(SentKinds(), std::vector<QByteArray>{}) << "nothing of it in plain";

    // Its offers count only sealed: a plain one under its address is not its own.
    Receive(kAnn, kKindOffer, OfferFrom(1));
    // A plain offer from kAnn's address is ignored, while the sealed one with token byte 2 is
    // taken.
    EXPECT_EQ(Incoming().size(), 0u);
    channel.events.recordArrived(kAnn, IdentityKey{}, kKindOffer, OfferFrom(2));
    ASSERT_EQ(Incoming().size(), 1u);
    EXPECT_EQ(Incoming()[0]->token, QByteArray(kTokenSize, '\x02'));
}

TEST_F(FileTransfersTest, OffersGoByUnicastOnlyToListedReceiversAndFitOneDatagram) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QString(80, u'名') + QStringLiteral(".txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    // A comment of 1800 bytes leaves so little room in the datagram that the 80-character file
    // name must be cut to a non-empty prefix for the offer to fit within kDatagramLimit.
    me_.Comment = QByteArray(1800, 'c');  // leaves less room than the name takes
    Receive(kAnn, kKindCapabilities, EncodeCapabilities({6299}));
    Receive(kBob);
    Failure failure;
    EXPECT_FALSE(transfers_.Offer(kBob, {path}, &failure));
    EXPECT_EQ(failure, Failure{FailureReason::PeerCannotReceive});
    EXPECT_FALSE(transfers_.Offer("10.0.0.9", {path}, &failure));
    EXPECT_EQ(failure, Failure{FailureReason::PeerCannotReceive});
    const QString missing = folder.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(transfers_.Offer(kAnn, {missing}, &failure));
    EXPECT_EQ(failure, (Failure{FailureReason::PathUnreadable, missing}));
    ASSERT_TRUE(transfers_.Offer(kAnn, {path}, &failure));
    ASSERT_TRUE(testing::WaitUntil([&] {
        return !SentKinds().empty() && SentKinds().back() == kAnn + " 42";
    })) << "the offer leaves once its files are listed";
    const testing::SentDatagram& sent = endpoint_.sent.back();
    EXPECT_LE(sent.data.size(), ChatEndpoint::kDatagramLimit);
    const TChatMessage message = Sent().back().second;
    const std::optional<OfferPayload> offer = DecodeOffer(message.Text);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->fileCount, 1U);
    EXPECT_EQ(offer->totalSize, 5U);
    EXPECT_TRUE(QString(80, u'名').startsWith(offer->firstName));
    EXPECT_LT(offer->firstName.size(), 80);
    EXPECT_FALSE(offer->firstName.isEmpty());
    EXPECT_EQ(offer->token, transfers_.Transfers().back()->token);
}

TEST_F(FileTransfersTest, OffersAreLimitedPerSenderEachMinuteAndInTotal) {
    Receive(kAnn);
    for (int n = 0; n < 12; ++n) {
        Receive(kAnn, kKindOffer, OfferFrom(static_cast<quint8>(n)));
    }
    Receive(kAnn, kKindOffer, OfferFrom(0));  // the same offer again adds nothing
    // Of the 13 offers from kAnn within one minute, only 10 are kept. The repeat of token byte 0
    // would not have added one in any case.
    EXPECT_EQ(Incoming().size(), 10U);
    clock_.AdvanceMs(60'000);
    room_.tmrUpdateTimer();
    Receive(kAnn, kKindOffer, OfferFrom(20));
    // After the minute passes, kAnn's next offer is taken again, making 11.
    EXPECT_EQ(Incoming().size(), 11U);
    for (int sender = 10; sender < 14; ++sender) {
        for (int n = 0; n < 10; ++n) {
            Receive("10.0.0." + QByteArray::number(sender), kKindOffer,
                    OfferFrom(static_cast<quint8>(sender * 10 + n)));
        }
    }
    // Four more senders offer 10 each, 51 in all, but the open incoming offers stop at
    // kOpenIncomingLimit.
    EXPECT_EQ(Incoming().size(), static_cast<size_t>(TransferBook::kOpenIncomingLimit));
}

TEST_F(FileTransfersTest, OffersFromBlockedParticipantsAreNeverSeen) {
    Receive(kAnn);
    // kAnn's record is blocked after its first presence, so its later offer creates no transfer
    // and no milestone.
    peers_.RecordAt(peers_.IndexOf(kAnn)).Blocked = true;
    Receive(kAnn, kKindOffer, OfferFrom(1));
    EXPECT_TRUE(Incoming().empty());
    EXPECT_TRUE(milestones_.empty());
}

TEST_F(FileTransfersTest, DeclineCancelAndAnHourIdleEndAnOfferAndTellTheSender) {
    Receive(kAnn, kKindOffer, OfferFrom(1));
    Receive(kAnn, kKindOffer, OfferFrom(2));
    Receive(kAnn, kKindOffer, OfferFrom(3));
    const std::vector<const Transfer*> offers = Incoming();
    ASSERT_EQ(offers.size(), 3U);
    transfers_.Decline(offers[0]->id);
    Receive(kBob, kKindNotice, EncodeNotice({offers[1]->token, NoticeWhat::Cancelled}));
    // A cancel from kBob is ignored because the offer came from kAnn. Notices count only from an
    // offer's own sender.
    EXPECT_EQ(offers[1]->state, TransferState::Offered);  // not Bob's offer
    Receive(kAnn, kKindNotice, EncodeNotice({offers[1]->token, NoticeWhat::Cancelled}));
    // At 1000 ms before the idle limit the third offer survives ExpireIdle. After 2000 ms more,
    // 1000 ms past the limit, it expires.
    clock_.AdvanceMs(TransferBook::kIdleLimitMs - 1000);
    Receive(kAnn);
    transfers_.ExpireIdle();
    EXPECT_EQ(offers[2]->state, TransferState::Offered);
    clock_.AdvanceMs(2000);
    Receive(kAnn);
    transfers_.ExpireIdle();
    EXPECT_EQ(offers[0]->state, TransferState::Declined);
    EXPECT_EQ(offers[1]->state, TransferState::Cancelled);
    EXPECT_EQ(offers[2]->state, TransferState::Expired);
    std::vector<std::pair<QByteArray, NoticeWhat>> notices;
    for (const auto& [host, message] : Sent()) {
        if (message.Kind == kKindNotice) {
            notices.emplace_back(host, DecodeNotice(message.Text)->what);
        }
    }
    // Three offers end in three ways, but only two notices go out, both to kAnn.
    EXPECT_EQ(notices, (std::vector<std::pair<QByteArray, NoticeWhat>>{
                           {kAnn, NoticeWhat::Declined}, {kAnn, NoticeWhat::Cancelled}}));
    // Each offer records OfferReceived when it arrives and Ended once, in the order the offers
    // ended.
    EXPECT_EQ(milestones_, (std::vector<std::pair<quint64, Milestone>>{
                               {offers[0]->id, Milestone::OfferReceived},
                               {offers[1]->id, Milestone::OfferReceived},
                               {offers[2]->id, Milestone::OfferReceived},
                               {offers[0]->id, Milestone::Ended},
                               {offers[1]->id, Milestone::Ended},
                               {offers[2]->id, Milestone::Ended},
                           }));
}

TEST_F(FileTransfersTest, TheReceiversNoticesMoveAnOutgoingOfferOn) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Receive(kAnn, kKindHello, EncodeCapabilities({6299}));
    Failure failure;
    const std::optional<quint64> id = transfers_.Offer(kAnn, {file.fileName()}, &failure);
    ASSERT_TRUE(id);
    const Transfer* sent = transfers_.Find(*id);
    // A notice from kBob does not touch kAnn's offer. kAnn's Accepted moves it to Running and Done
    // finishes it. A Failed notice that arrives after Done leaves the state as it is, and adds no
    // milestone beyond OfferAccepted and Ended.
    Receive(kBob, kKindNotice, EncodeNotice({sent->token, NoticeWhat::Accepted}));
    EXPECT_EQ(sent->state, TransferState::Offered);
    Receive(kAnn, kKindNotice, EncodeNotice({sent->token, NoticeWhat::Accepted}));
    EXPECT_EQ(sent->state, TransferState::Running);
    Receive(kAnn, kKindNotice, EncodeNotice({sent->token, NoticeWhat::Done}));
    EXPECT_EQ(sent->state, TransferState::Done);
    Receive(kAnn, kKindNotice, EncodeNotice({sent->token, NoticeWhat::Failed}));
    EXPECT_EQ(sent->state, TransferState::Done);
    EXPECT_EQ(milestones_, (std::vector<std::pair<quint64, Milestone>>{
                               {*id, Milestone::OfferAccepted}, {*id, Milestone::Ended}}));
}

}  // namespace
}  // namespace lanchat::transfer
