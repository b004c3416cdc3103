// Two programs in one process, each a room with its file transfers on a loopback address of
// its own: their datagrams go through fake endpoints to each other, their files over TCP.

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "chat/ChatMessage.h"
#include "chat/ChatRoom.h"
#include "support/FakeClock.h"
#include "support/FakeEndpoint.h"
#include "support/FileTree.h"
#include "support/NullChatParts.h"
#include "support/PrintFailure.h"
#include "support/WaitUntil.h"
#include "transfer/FileTransfers.h"

namespace lanchat::transfer {
namespace {

using namespace Qt::StringLiterals;
using testing::WaitUntil;

const QByteArray kSenderAddress = "127.0.0.2";
const QByteArray kReceiverAddress = "127.0.0.3";
const QByteArray kBroadcast = "255.255.255.255";

// One program: its user, its room behind a fake endpoint, and its file transfers listening
// on a free port of its address.
struct Program {
    Program(const QByteArray& address, const QString& machine, const Clock& clock)
        : user(MachineNames{machine, u"user"_s}, random, clock),
          room(user, peers, endpoint, formatter, clock),
          greetings(user, endpoint, clock),
          transfers(user, endpoint, greetings, clock, 0) {
        user.Address = address;
        user.Nickname = machine.toLatin1();
        room.SetWindow(&window);
        room.AddExtension(greetings);
        room.AddExtension(transfers);
        QObject::connect(&transfers, &FileTransfers::MilestoneReached,
                         [this](quint64, Milestone milestone) { milestones.push_back(milestone); });
    }

    const Transfer& Only() const { return *transfers.Transfers().at(0); }

    QRandomGenerator random{7};
    TChatUser user;
    PeerTable peers;
    testing::FakeEndpoint endpoint;
    testing::NullWindow window;
    testing::PlainFormatter formatter;
    ChatRoom room;
    Greetings greetings;
    FileTransfers transfers;
    std::vector<Milestone> milestones;
    std::size_t relayed = 0;  // of endpoint.sent
};

bool IsDoneNotice(const QByteArray& datagram) {
    TChatMessage message;
    if (!message.ReadPacket(datagram) || message.Kind != kKindNotice) {
        return false;
    }
    const std::optional<Notice> notice = DecodeNotice(message.Text);
    return notice && notice->what == NoticeWhat::Done;
}

class TwoProgramsTransferTest : public ::testing::Test {
  protected:
    TwoProgramsTransferTest() {
        for (Program* program : {&sender_, &receiver_}) {
            QString error;
            EXPECT_TRUE(program->transfers.Start(&error)) << error.toStdString();
            EXPECT_TRUE(program->room.Start());
        }
        relay_.setInterval(5);
        QObject::connect(&relay_, &QTimer::timeout, [this] {
            Relay(sender_, receiver_);
            Relay(receiver_, sender_);
        });
        relay_.start();
    }

    // Hands what one program sent since the last turn to the other, from its address, as the
    // network would a moment later; the receiver's done notices wait while they are held.
    void Relay(Program& from, Program& to) {
        while (from.relayed < from.endpoint.sent.size()) {
            const testing::SentDatagram datagram = from.endpoint.sent[from.relayed++];
            if (datagram.host != to.user.Address && datagram.host != kBroadcast) {
                continue;
            }
            if (holdDoneNotices_ && IsDoneNotice(datagram.data)) {
                held_.push_back(datagram.data);
                continue;
            }
            to.endpoint.Deliver(datagram.data, from.user.Address);
        }
    }

    testing::FakeClock clock_;
    Program sender_{kSenderAddress, u"SENDER"_s, clock_};
    Program receiver_{kReceiverAddress, u"RECEIVER"_s, clock_};
    QTimer relay_;
    bool holdDoneNotices_ = false;
    std::vector<QByteArray> held_;
};

TEST_F(TwoProgramsTransferTest, AnOfferedFolderArrivesWholeAndBothSidesSeeItDone) {
    QTemporaryDir from;
    QTemporaryDir into;
    const QString album = from.filePath(u"相册"_s);
    const QByteArray photo = QByteArray(300'000, 'p') + "end";
    ASSERT_TRUE(testing::WriteFileWithFolders(album + u"/2026/photo.jpg"_s, photo));
    ASSERT_TRUE(testing::WriteFileWithFolders(album + u"/notes.txt"_s, "notes"));
    ASSERT_TRUE(testing::WriteFileWithFolders(album + u"/empty.txt"_s, {}));
    ASSERT_TRUE(QDir().mkpath(album + u"/nothing"_s));

    // Heard twice, each greets the other.
    for (int round = 0; round < 2; ++round) {
        sender_.room.AnnouncePresence();
        receiver_.room.AnnouncePresence();
    }
    ASSERT_TRUE(WaitUntil([&] {
        return sender_.transfers.CanReceiveFiles(kReceiverAddress) &&
               receiver_.transfers.CanReceiveFiles(kSenderAddress);
    })) << "each greets the other, and each answers";

    Failure failure;
    ASSERT_TRUE(sender_.transfers.Offer(kReceiverAddress, {album}, &failure))
        << ::testing::PrintToString(failure);
    ASSERT_TRUE(WaitUntil([&] { return !receiver_.transfers.Transfers().empty(); }));
    const Transfer& offered = receiver_.Only();
    EXPECT_EQ(offered.firstName, u"相册"_s);
    EXPECT_EQ(offered.fileCount, 3U);
    EXPECT_EQ(offered.totalSize, static_cast<quint64>(photo.size()) + 5);

    // The sender learns of the end from the connection alone: the notice is held back.
    holdDoneNotices_ = true;
    EXPECT_EQ(receiver_.transfers.Accept(offered.id, into.path()), std::nullopt);
    ASSERT_TRUE(WaitUntil(
        [&] { return !IsLive(sender_.Only().state) && !IsLive(receiver_.Only().state); }, 10000));
    for (const Program* program : {&sender_, &receiver_}) {
        const Transfer& transfer = program->Only();
        EXPECT_EQ(transfer.state, TransferState::Done) << program->user.Address.constData();
        EXPECT_EQ(transfer.bytesDone, transfer.totalSize);
        EXPECT_EQ(transfer.failure, std::nullopt);
    }
    EXPECT_EQ(sender_.milestones, (std::vector{Milestone::OfferAccepted, Milestone::Ended}));
    EXPECT_EQ(receiver_.milestones, (std::vector{Milestone::OfferReceived, Milestone::Ended}));
    EXPECT_EQ(testing::FileTree(into.path()), testing::FileTree(from.path()));
    EXPECT_EQ(testing::FileBytes(into.filePath(u"相册/2026/photo.jpg"_s)), photo);
    EXPECT_EQ(testing::FileBytes(into.filePath(u"相册/notes.txt"_s)), "notes");

    // The notice, let through late, finds the transfer done and changes nothing.
    ASSERT_TRUE(WaitUntil([&] { return !held_.empty(); }));
    EXPECT_EQ(held_.size(), 1U);
    sender_.endpoint.Deliver(held_.front(), kReceiverAddress);
    EXPECT_EQ(sender_.Only().state, TransferState::Done);
    EXPECT_EQ(sender_.milestones.size(), 2U);
}

}  // namespace
}  // namespace lanchat::transfer
