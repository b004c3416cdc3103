#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "support/FakeClock.h"
#include "support/FakeEndpoint.h"
#include "support/NullChatParts.h"
#include "support/WaitUntil.h"
#include "tools/peer/KeyWait.h"
#include "tools/peer/SealedLinesSetup.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::WaitUntil;

const QByteArray kBroadcast = "255.255.255.255";

XdgFolders FoldersIn(const QString& dataHome) {
    QProcessEnvironment environment;
    environment.insert(u"XDG_DATA_HOME"_s, dataHome);
    return XdgFolders(environment);
}

// One lanchat program on a fake network, with sealed lines when its data folder is given.
struct Program {
    Program(const QByteArray& address, const QString& machine, const Clock& clock,
            const QString& dataHome)
        : user(MachineNames{machine, u"user"_s}, random, clock),
          room(user, peers, endpoint, formatter, clock),
          greetings(user, endpoint, clock) {
        user.Address = address;
        user.Nickname = machine.toLatin1();
        room.SetWindow(&window);
        room.AddExtension(greetings);
        if (!dataHome.isEmpty()) {
            std::FILE* err = std::tmpfile();
            sealed = OpenSealedLines(FoldersIn(dataHome), room, user, peers, endpoint, greetings,
                                     clock, err);
            std::fclose(err);
        }
        EXPECT_TRUE(room.Start());
    }

    QRandomGenerator random{7};
    TChatUser user;
    PeerTable peers;
    testing::FakeEndpoint endpoint;
    testing::NullWindow window;
    testing::PlainFormatter formatter;
    ChatRoom room;
    transfer::Greetings greetings;
    std::unique_ptr<sealedlines::SealedLines> sealed;
    std::size_t relayed = 0;  // of endpoint.sent
};

// A waits for B's key; what B's program is, and what of A's reaches it, differ by test.
class KeyWaitTest : public ::testing::Test {
  protected:
    KeyWaitTest() {
        relay_.setInterval(5);
        QObject::connect(&relay_, &QTimer::timeout, [this] {
            Relay(*a_, b_.get(), dropToB_);
            if (b_) {
                Relay(*b_, a_.get(), false);
            }
        });
        relay_.start();
    }

    // Hands what one program sent since the last turn to the other, as the network would.
    static void Relay(Program& from, Program* to, bool dropUnicast) {
        while (from.relayed < from.endpoint.sent.size()) {
            const testing::SentDatagram datagram = from.endpoint.sent[from.relayed++];
            if (to == nullptr || (datagram.host != kBroadcast &&
                                  (dropUnicast || datagram.host != to->user.Address))) {
                continue;
            }
            to->endpoint.Deliver(datagram.data, from.user.Address);
        }
    }

    std::unique_ptr<Program> StartA() {
        return std::make_unique<Program>("10.0.0.1", u"AYE"_s, clock_, homeA_.path());
    }

    void StartB(bool seals) {
        b_ = std::make_unique<Program>("10.0.0.2", u"BEE"_s, clock_,
                                       seals ? homeB_.path() : QString());
    }

    // A's wait for B (or another), and how long it took to say what it found.
    std::pair<std::optional<KeyWait::Outcome>, qint64> Wait(
        int timeoutMs, const QByteArray& address = "10.0.0.2") {
        std::optional<KeyWait::Outcome> outcome;
        QElapsedTimer took;
        took.start();
        KeyWait wait(a_->room, a_->greetings, *a_->sealed, address, timeoutMs,
                     [&](KeyWait::Outcome found) { outcome = found; });
        EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); }, timeoutMs + 2000));
        return {outcome, took.elapsed()};
    }

    testing::FakeClock clock_;
    QTemporaryDir homeA_;
    QTemporaryDir homeB_;
    std::unique_ptr<Program> a_ = StartA();
    std::unique_ptr<Program> b_;
    bool dropToB_ = false;
    QTimer relay_;
};

TEST_F(KeyWaitTest, AProgramThatProvesItsKeyEndsTheWaitAtOnceAlsoInTheNextRun) {
    ASSERT_NE(a_->sealed, nullptr);
    StartB(true);
    const auto [outcome, took] = Wait(10000);
    EXPECT_EQ(outcome, KeyWait::Outcome::Proven);
    EXPECT_LT(took, 5000);
    const std::optional<sealedlines::PeerTrust> seen = a_->sealed->TrustOf("10.0.0.2");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->key, b_->sealed->OwnKey());
    ASSERT_TRUE(WaitUntil([&] { return b_->sealed->TrustOf("10.0.0.1").has_value(); }));
    EXPECT_EQ(b_->sealed->TrustOf("10.0.0.1")->safetyNumber, seen->safetyNumber);

    // A's next run, a while later: B greeted this address within the hour and does not greet
    // it again on its own, but answers A's hello.
    a_.reset();
    clock_.AdvanceMs(11'000);
    a_ = StartA();
    const auto [again, tookAgain] = Wait(10000);
    EXPECT_EQ(again, KeyWait::Outcome::Proven);
    EXPECT_LT(tookAgain, 5000);
}

TEST_F(KeyWaitTest, AProgramWhoseSealedLinesAreOffEndsTheWaitAtOnceWithNoKey) {
    StartB(false);
    const auto [outcome, took] = Wait(10000);
    EXPECT_EQ(outcome, KeyWait::Outcome::NoKey);
    EXPECT_LT(took, 5000);
}

TEST_F(KeyWaitTest, WhatTheWaitFindsWhenItRunsOut) {
    // B greets A with its key, but nothing A sends to B alone arrives: no handshake.
    StartB(true);
    dropToB_ = true;
    EXPECT_EQ(Wait(300).first, KeyWait::Outcome::Claimed);
    // Nobody there.
    EXPECT_EQ(Wait(300, "10.0.0.9").first, KeyWait::Outcome::NoKey);
}

TEST(SealedLinesSetup, UnusableTrustFilesLeaveTheRoomPlainAndSayWhy) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile blocker(home.filePath(u"lanchat"_s));  // a file where the folder goes
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    testing::FakeClock clock;
    QRandomGenerator random(3);
    TChatUser user(MachineNames{}, random, clock);
    PeerTable peers;
    testing::FakeEndpoint endpoint;
    testing::PlainFormatter formatter;
    ChatRoom room(user, peers, endpoint, formatter, clock);
    transfer::Greetings greetings(user, endpoint, clock);
    char* text = nullptr;
    size_t size = 0;
    std::FILE* err = ::open_memstream(&text, &size);
    EXPECT_EQ(
        OpenSealedLines(FoldersIn(home.path()), room, user, peers, endpoint, greetings, clock, err),
        nullptr);
    std::fclose(err);
    const QString said = QString::fromLocal8Bit(text, qsizetype(size));
    std::free(text);
    EXPECT_TRUE(said.startsWith(u"lanchat-peer: sealed private lines are off: "_s))
        << said.toStdString();
    EXPECT_TRUE(said.contains(home.filePath(u"lanchat"_s))) << said.toStdString();
    EXPECT_EQ(said.count(u'\n'), 1);
}

}  // namespace
}  // namespace lanchat
