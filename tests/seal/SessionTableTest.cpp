// Two session tables exchanging datagrams in process: handshakes either way and at once, sealing
// and opening, a table of tampering, replays, a new source address, rekeying with late
// datagrams, a peer that restarted, a flood of forged initiations, and keys nobody pinned.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "seal/TablePair.h"

namespace lanchat::seal {
namespace {

using testing::Deliver;
using testing::Handshake;
using testing::SealFor;
using testing::SendLine;
using testing::Side;
using testing::Text;

constexpr qint64 kStart = 1'000'000;
constexpr qint64 kHourMs = 3'600'000;

class SessionTableTest : public ::testing::Test {
  protected:
    Side a{1, "10.0.0.1"};
    Side b{2, "10.0.0.2"};
};

TEST_F(SessionTableTest, HandshakeEitherWayGivesSessionsThatOpenOnlyWhatThePeerSealed) {
    Handshake(a, b, kStart);
    EXPECT_EQ(SendLine(a, b, Text("to b"), kStart), Text("to b"));
    EXPECT_EQ(SendLine(b, a, Text("to a"), kStart), Text("to a"));
    // A third program holds no session with either, and its key opens nothing of theirs.
    Side c{3, "10.0.0.3"};
    EXPECT_FALSE(c.table->Seal(a.key(), Text("x"), kStart));
    const std::optional<Outgoing> forB = SealFor(a, b, Text("for b only"), kStart);
    EXPECT_FALSE(Deliver(c, *forB, a.address, kStart).opened);

    // The other way round later: the new sessions replace the old ones.
    Handshake(b, a, kStart + 1000);
    EXPECT_EQ(SendLine(a, b, Text("again"), kStart + 1000), Text("again"));
    EXPECT_EQ(SendLine(b, a, Text("back"), kStart + 1000), Text("back"));
    EXPECT_EQ(SendLine(a, b, QByteArray(kMaxPlaintextSize, 'L'), kStart + 1000),
              QByteArray(kMaxPlaintextSize, 'L'));
    EXPECT_FALSE(a.table->Seal(b.key(), QByteArray(kMaxPlaintextSize + 1, 'L'), kStart + 1000));
}

TEST_F(SessionTableTest, InitiationsCrossingEachOtherEndInSessionsBothSidesKeepUsing) {
    const auto fromA = a.table->StartHandshake(b.key(), b.address, kStart);
    const auto fromB = b.table->StartHandshake(a.key(), a.address, kStart);
    ASSERT_TRUE(fromA && fromB);
    std::vector<std::pair<Side*, Outgoing>> wire;
    const auto send = [&](Side& to, const std::optional<Outgoing>& datagram) {
        if (datagram) {
            wire.emplace_back(&to, *datagram);
        }
    };
    send(b, fromA);
    send(a, fromB);
    int ready = 0;
    // Everything each side answers goes over, until nothing more is said.
    for (size_t n = 0; n < wire.size(); ++n) {
        Side& to = *wire[n].first;
        Side& other = &to == &a ? b : a;
        const Received received = Deliver(to, wire[n].second, other.address, kStart);
        ready += received.ready ? 1 : 0;
        send(other, received.reply);
    }
    EXPECT_GE(ready, 2);
    EXPECT_EQ(SendLine(a, b, Text("one"), kStart), Text("one"));
    EXPECT_EQ(SendLine(b, a, Text("two"), kStart), Text("two"));
    // Long after any previous session is gone, both still seal on the one the other kept.
    const qint64 later = kStart + 10 * 60'000;
    EXPECT_EQ(SendLine(a, b, Text("three"), later), Text("three"));
    EXPECT_EQ(SendLine(b, a, Text("four"), later), Text("four"));
}

// A change to one byte or bit of a payload, or to its length.
struct Tamper {
    const char* name;
    std::function<void(QByteArray&)> change;
};

QByteArray Tampered(QByteArray payload, const Tamper& tamper) {
    tamper.change(payload);
    return payload;
}

std::function<void(QByteArray&)> FlipBit(qsizetype offset, int bit = 0) {
    return [=](QByteArray& bytes) {
        const qsizetype at = offset < 0 ? bytes.size() + offset : offset;
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    };
}

std::function<void(QByteArray&)> Resize(qsizetype delta) {
    return [=](QByteArray& bytes) { bytes.resize(bytes.size() + delta, '\0'); };
}

// Changes every payload shares: the magic, the version, the type, the length.
std::vector<Tamper> HeaderTampers() {
    return {{"magic", FlipBit(0)},
            {"version", FlipBit(4)},
            {"type", FlipBit(5)},
            {"one byte short", Resize(-1)},
            {"one byte more", Resize(1)},
            {"header only", [](QByteArray& b) { b.resize(6); }},
            {"empty", [](QByteArray& b) { b.clear(); }}};
}

TEST_F(SessionTableTest, TamperedTransportIsDroppedAndTheGenuineOneStillOpens) {
    Handshake(a, b, kStart);
    const std::optional<Outgoing> genuine = SealFor(a, b, Text("a line of text"), kStart);
    std::vector<Tamper> tampers = HeaderTampers();
    tampers.push_back({"receiver index", FlipBit(6)});
    tampers.push_back({"counter", FlipBit(10)});
    tampers.push_back({"counter's high byte", FlipBit(17, 7)});
    tampers.push_back({"ciphertext", FlipBit(18, 3)});
    tampers.push_back({"tag", FlipBit(-1, 5)});
    tampers.push_back({"tag cut off", Resize(-16)});
    for (const Tamper& tamper : tampers) {
        SCOPED_TRACE(tamper.name);
        const Outgoing changed{genuine->kind, Tampered(genuine->payload, tamper), genuine->to};
        const Received received = Deliver(b, changed, a.address, kStart);
        EXPECT_FALSE(received.opened || received.reply || received.ready);
    }
    const Received received = Deliver(b, *genuine, a.address, kStart);
    ASSERT_TRUE(received.opened);
    EXPECT_EQ(received.opened->plaintext, Text("a line of text"));
}

TEST_F(SessionTableTest, TamperedHandshakeMessagesGetNoAnswerAndSpoilNothing) {
    const std::optional<Outgoing> initiation = a.table->StartHandshake(b.key(), b.address, kStart);
    std::vector<Tamper> initiationTampers = HeaderTampers();
    initiationTampers.push_back({"ephemeral key", FlipBit(6)});
    initiationTampers.push_back({"sealed static key", FlipBit(6 + 40)});
    initiationTampers.push_back({"sealed counter and index", FlipBit(6 + 80)});
    initiationTampers.push_back({"tag", FlipBit(-1)});
    for (const Tamper& tamper : initiationTampers) {
        SCOPED_TRACE(tamper.name);
        const Outgoing changed{kKindInitiation, Tampered(initiation->payload, tamper), b.address};
        const Received received = Deliver(b, changed, a.address, kStart);
        EXPECT_FALSE(received.reply || received.ready);
    }
    const Received answered = Deliver(b, *initiation, a.address, kStart);
    ASSERT_TRUE(answered.reply);

    std::vector<Tamper> responseTampers = HeaderTampers();
    responseTampers.push_back({"receiver index", FlipBit(6)});
    responseTampers.push_back({"ephemeral key", FlipBit(10)});
    responseTampers.push_back({"sealed index", FlipBit(10 + 33)});
    responseTampers.push_back({"tag", FlipBit(-1)});
    for (const Tamper& tamper : responseTampers) {
        SCOPED_TRACE(tamper.name);
        const Outgoing changed{kKindResponse, Tampered(answered.reply->payload, tamper), a.address};
        const Received received = Deliver(a, changed, b.address, kStart);
        EXPECT_FALSE(received.reply || received.ready);
    }
    // The handshake waiting for the answer was not spoilt by the forged ones.
    const Received finished = Deliver(a, *answered.reply, b.address, kStart);
    ASSERT_TRUE(finished.ready && finished.reply);
    EXPECT_TRUE(Deliver(b, *finished.reply, a.address, kStart).ready);
    EXPECT_EQ(SendLine(b, a, Text("fine"), kStart), Text("fine"));
}

TEST_F(SessionTableTest, ReplayedDatagramsAndStaleInitiationsAreRefused) {
    const std::optional<Outgoing> initiation = a.table->StartHandshake(b.key(), b.address, kStart);
    const Received answered = Deliver(b, *initiation, a.address, kStart);
    const Received finished = Deliver(a, *answered.reply, b.address, kStart);
    Deliver(b, *finished.reply, a.address, kStart);

    const std::optional<Outgoing> line = SealFor(a, b, Text("once"), kStart);
    EXPECT_TRUE(Deliver(b, *line, a.address, kStart).opened);
    const Received again = Deliver(b, *line, a.address, kStart);
    EXPECT_FALSE(again.opened || again.reply);
    // The keepalive that confirmed the session is a datagram like any other.
    EXPECT_FALSE(Deliver(b, *finished.reply, a.address, kStart).ready);

    // The old initiation again, from anywhere: its counter was taken, so no answer.
    EXPECT_FALSE(Deliver(b, *initiation, a.address, kStart + 10'000).reply);
    EXPECT_FALSE(Deliver(b, *initiation, "10.0.0.9", kStart + 10'000).reply);
    // The same keys with a stored counter lost: below the one taken, so refused as well.
    Side forgetful{1, "10.0.0.1"};
    const std::optional<Outgoing> stale =
        forgetful.table->StartHandshake(b.key(), b.address, kStart + 10'000);
    EXPECT_FALSE(Deliver(b, *stale, forgetful.address, kStart + 10'000).reply);
    // None of it disturbed the sessions.
    EXPECT_EQ(SendLine(a, b, Text("still"), kStart + 10'000), Text("still"));
    EXPECT_EQ(SendLine(b, a, Text("here"), kStart + 10'000), Text("here"));
}

TEST_F(SessionTableTest, ADatagramFromANewAddressOpensAndTheAnswersFollowIt) {
    Handshake(a, b, kStart);
    const std::optional<Outgoing> line = SealFor(a, b, Text("moved"), kStart);
    const Received received = Deliver(b, *line, "10.0.0.77", kStart);
    ASSERT_TRUE(received.opened);
    EXPECT_EQ(received.opened->address, Address("10.0.0.77"));
    EXPECT_EQ(SealFor(b, a, Text("answer"), kStart)->to, Address("10.0.0.77"));
}

TEST_F(SessionTableTest, RekeyAfterAnHourKeepsLateDatagramsOfTheOldSessionForAWhile) {
    Handshake(a, b, kStart);
    const qint64 hourLater = kStart + kHourMs;
    EXPECT_FALSE(a.table->Seal(b.key(), Text("early"), hourLater - 1)->rekey);
    // The side that answered the handshake leaves the rekey to the initiator.
    EXPECT_FALSE(b.table->Seal(a.key(), Text("early"), hourLater)->rekey);

    const std::optional<Sealed> due = a.table->Seal(b.key(), Text("due"), hourLater);
    ASSERT_TRUE(due && due->rekey);
    EXPECT_EQ(due->rekey->kind, kKindInitiation);
    EXPECT_TRUE(Deliver(b, due->transport, a.address, hourLater).opened);
    // Sealed on the old sessions, still on their way while the rekey happens.
    const std::optional<Outgoing> lateFromA = SealFor(a, b, Text("late a"), hourLater);
    const std::optional<Outgoing> lateFromB = SealFor(b, a, Text("late b"), hourLater);
    const std::optional<Outgoing> tooLate = SealFor(b, a, Text("too late"), hourLater);

    const Received answered = Deliver(b, *due->rekey, a.address, hourLater);
    const Received finished = Deliver(a, *answered.reply, b.address, hourLater);
    ASSERT_TRUE(finished.ready);
    EXPECT_TRUE(Deliver(b, *finished.reply, a.address, hourLater).ready);
    EXPECT_EQ(SendLine(a, b, Text("new a"), hourLater), Text("new a"));
    EXPECT_EQ(SendLine(b, a, Text("new b"), hourLater), Text("new b"));

    EXPECT_EQ(Deliver(b, *lateFromA, a.address, hourLater + 60'000).opened->plaintext,
              Text("late a"));
    EXPECT_EQ(Deliver(a, *lateFromB, b.address, hourLater + 60'000).opened->plaintext,
              Text("late b"));
    EXPECT_FALSE(Deliver(a, *tooLate, b.address, hourLater + 121'000).opened);
    // The new sessions live on past the old one's grace.
    EXPECT_EQ(SendLine(b, a, Text("later"), hourLater + 121'000), Text("later"));
}

TEST_F(SessionTableTest, RekeyAfterTheMessageLimitAndByTheResponderWhenTheInitiatorIsSilent) {
    SessionLimits limits;
    limits.rekeyAfterMessages = 3;
    a.Start(limits);
    Handshake(a, b, kStart);
    // The keepalive was the first datagram.
    EXPECT_FALSE(a.table->Seal(b.key(), Text("2"), kStart)->rekey);
    EXPECT_TRUE(a.table->Seal(b.key(), Text("3"), kStart)->rekey);

    // a never sends again: b, which answered, rekeys a minute after the hour.
    Handshake(a, b, kStart + 10'000);
    const qint64 hourLater = kStart + 10'000 + kHourMs;
    EXPECT_FALSE(b.table->Seal(a.key(), Text("x"), hourLater + 59'999)->rekey);
    const std::optional<Sealed> due = b.table->Seal(a.key(), Text("x"), hourLater + 60'000);
    ASSERT_TRUE(due->rekey);
    const Received answered = Deliver(a, *due->rekey, b.address, hourLater + 60'000);
    const Received finished = Deliver(b, *answered.reply, a.address, hourLater + 60'000);
    EXPECT_TRUE(Deliver(a, *finished.reply, b.address, hourLater + 60'000).ready);
    // Past the old session's last minute, the new one carries on.
    const qint64 end = kStart + 10'000 + SessionLimits{}.rejectAfterMs;
    EXPECT_EQ(SendLine(a, b, Text("on"), end), Text("on"));
    EXPECT_EQ(SendLine(b, a, Text("and on"), end), Text("and on"));
}

TEST_F(SessionTableTest, AResponderThatRestartedIsReachedAgainByAFreshHandshakeEitherWay) {
    for (const bool restartedSideBegins : {true, false}) {
        SCOPED_TRACE(restartedSideBegins ? "the restarted side begins" : "the other side begins");
        Handshake(a, b, kStart);
        b.Start();  // same keys and stored counter, sessions gone
        // a's session still seals, but nothing of it opens on the other side.
        const std::optional<Outgoing> lost = SealFor(a, b, Text("into the void"), kStart + 1);
        ASSERT_TRUE(lost);
        const Received dropped = Deliver(b, *lost, a.address, kStart + 1);
        EXPECT_FALSE(dropped.opened || dropped.reply);
        if (restartedSideBegins) {
            Handshake(b, a, kStart + 2);
        } else {
            Handshake(a, b, kStart + 2);
        }
        EXPECT_EQ(SendLine(a, b, Text("again"), kStart + 2), Text("again"));
        EXPECT_EQ(SendLine(b, a, Text("back"), kStart + 2), Text("back"));
    }
}

// Payloads of the right size and type from someone with no key: each costs the responder a
// Diffie-Hellman if it is read.
QByteArray ForgedInitiation(std::mt19937& random) {
    QByteArray handshake(kFirstMessageSize, '\0');
    for (char& byte : handshake) {
        byte = static_cast<char>(random());
    }
    return EncodeInitiation({handshake});
}

TEST_F(SessionTableTest, AFloodOfForgedInitiationsStaysWithinTheBudgetAndThePeerGetsThrough) {
    std::mt19937 random(7);
    for (int n = 0; n < 5000; ++n) {
        const Address from =
            "10.1." + QByteArray::number(n % 1000 / 250) + '.' + QByteArray::number(n % 250);
        const Received received =
            b.table->Receive(kKindInitiation, ForgedInitiation(random), from, kStart + n / 10);
        EXPECT_FALSE(received.reply);
    }
    const SessionTable::Counts counts = b.table->Count();
    // Half a second of flood: the burst and half a second's refill at most.
    EXPECT_LE(counts.handshakesRead, 300u);
    EXPECT_GE(counts.overBudget, 4700u);
    EXPECT_EQ(counts.peers, 0);
    Handshake(a, b, kStart + 2000);
    EXPECT_EQ(SendLine(a, b, Text("through"), kStart + 2000), Text("through"));
}

TEST_F(SessionTableTest, OneFloodingAddressLeavesTheBudgetToTheOthers) {
    std::mt19937 random(8);
    for (int n = 0; n < 1000; ++n) {
        b.table->Receive(kKindInitiation, ForgedInitiation(random), "10.0.0.66", kStart);
    }
    EXPECT_LE(b.table->Count().handshakesRead, 10u);
    Handshake(a, b, kStart);
}

TEST_F(SessionTableTest, HalfOpenSessionsFromMadeUpKeysStayBounded) {
    for (int n = 0; n < 150; ++n) {
        Side stranger{static_cast<std::uint8_t>(100 + n), "10.2.0.1"};
        stranger.address = "10.2.0." + QByteArray::number(n);
        const std::optional<Outgoing> initiation =
            stranger.table->StartHandshake(b.key(), b.address, kStart);
        EXPECT_TRUE(Deliver(b, *initiation, stranger.address, kStart + n * 10).reply);
    }
    const SessionTable::Counts counts = b.table->Count();
    EXPECT_EQ(counts.halfOpen, SessionLimits{}.halfOpenLimit);
    Handshake(a, b, kStart + 2000);
}

TEST_F(SessionTableTest, PeersBeyondTheLimitPushOutOnesWithoutASessionAndTimeEndsTheRest) {
    SessionLimits limits;
    limits.peerLimit = 2;
    b.Start(limits);
    Handshake(a, b, kStart);
    for (std::uint8_t fill = 20; fill < 24; ++fill) {
        Side stranger{fill, "10.0.0.20"};
        const auto initiation = stranger.table->StartHandshake(b.key(), b.address, kStart + fill);
        EXPECT_TRUE(Deliver(b, *initiation, stranger.address, kStart + fill).reply);
        EXPECT_LE(b.table->Count().peers, 2);
    }
    EXPECT_EQ(SendLine(a, b, Text("kept"), kStart + 100), Text("kept"));

    b.table->Expire(kStart + limits.rejectAfterMs + 100);
    EXPECT_EQ(b.table->Count().peers, 0);
    EXPECT_FALSE(b.table->Seal(a.key(), Text("gone"), kStart + limits.rejectAfterMs + 100));
    EXPECT_FALSE(SendLine(a, b, Text("gone"), kStart + limits.rejectAfterMs + 100));
}

TEST_F(SessionTableTest, AKeyNobodyPinnedIsReportedAndTheCallerMayForgetIt) {
    Side stranger{9, "10.0.0.9"};
    Handshake(stranger, b, kStart);
    const Received opened =
        Deliver(b, *SealFor(stranger, b, Text("hi"), kStart), stranger.address, kStart);
    ASSERT_TRUE(opened.opened);
    EXPECT_EQ(opened.opened->key, stranger.key());
    b.table->Forget(stranger.key());
    EXPECT_FALSE(
        Deliver(b, *SealFor(stranger, b, Text("hi"), kStart), stranger.address, kStart).opened);
    EXPECT_FALSE(b.table->Seal(stranger.key(), Text("x"), kStart));
}

TEST_F(SessionTableTest, AnInitiationNamingAKeyWithoutItsPrivateHalfIsDropped) {
    // The impostor sends a's public key but holds another private key.
    crypto::KeyPair impostor = crypto::testing::FilledPair(5);
    impostor.publicKey = a.key();
    SessionTable table(
        impostor, [] { return 42u; }, [] { return quint64{1'000}; });
    const std::optional<Outgoing> initiation = table.StartHandshake(b.key(), b.address, kStart);
    ASSERT_TRUE(initiation);
    EXPECT_FALSE(Deliver(b, *initiation, a.address, kStart).reply);
    EXPECT_EQ(b.table->Count().peers, 0);
}

// A counter that could not be stored might be given again after a restart: no handshake uses it.
TEST_F(SessionTableTest, NoHandshakeBeginsWithoutAStoredCounter) {
    bool stored = false;
    SessionTable table(
        crypto::testing::FilledPair(5), [] { return 42u; },
        [&stored]() -> std::optional<quint64> {
            return stored ? std::optional(quint64{7}) : std::nullopt;
        });
    EXPECT_FALSE(table.StartHandshake(b.key(), b.address, kStart));
    stored = true;
    EXPECT_TRUE(table.StartHandshake(b.key(), b.address, kStart));
}

}  // namespace
}  // namespace lanchat::seal
