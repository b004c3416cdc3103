#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <climits>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "chat/Cp936Text.h"
#include "support/FakeClock.h"
#include "support/FakeEndpoint.h"

namespace lanchat {
namespace {

// The local address, two peers, and the broadcast address that stands for everyone.
const QByteArray kMe = "10.0.0.1";
const QByteArray kAnn = "10.0.0.2";
const QByteArray kBob = "10.0.0.3";
const QByteArray kAll = "255.255.255.255";

// One AddChatLine call as the window saw it; defaulted equality lets whole sequences be compared.
struct PaneLine {
    Pane pane;
    qint32 face;
    QByteArray line;
    bool operator==(const PaneLine&) const = default;
};

// Decodes the CP936 bytes so a failing expectation prints readable text.
void PrintTo(const PaneLine& line, std::ostream* os) {
    *os << (line.pane == Pane::Public ? "Public" : "ForMe") << " face " << line.face << " \""
        << DecodeCp936(line.line).toStdString() << '"';
}

// Records every call the room makes on its window; tests preset the entry text, check box and
// face, and the room reads them back.
class FakeWindow final : public ChatRoomWindow {
  public:
    void AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) override {
        lines.push_back({pane, faceIndex, line});
    }
    QByteArray EntryText() const override { return entry; }
    void SetEntryText(const QByteArray& text) override { entry = text; }
    // Clearing is all the fake does; focus is not recorded.
    void ClearEntryAndFocus() override { entry.clear(); }
    bool PrivateChecked() const override { return isPrivate; }
    qint32 CurrentFace() const override { return face; }
    void AlertIfInactive(const QByteArray& sender, const QByteArray& shownName,
                         const QByteArray& body) override {
        ++alerts;
        // Joins the three arguments with bars so one comparison checks the sender, the name shown
        // and the alert body.
        lastAlert = sender + '|' + shownName + '|' + body;
    }
    QByteArray lastAlert;
    void ShowError(const QString& message) override { errors.push_back(message); }

    std::vector<PaneLine> lines;
    QByteArray entry;
    bool isPrivate = false;
    // Face 12 is what a sent line carries unless a test changes it, as the send tests check.
    qint32 face = 12;
    int alerts = 0;
    std::vector<QString> errors;
};

// Shows what it was asked, so the room's choices are visible in the lines.
class FakeFormatter final : public LineFormatter {
  public:
    QByteArray FormatChatLine(const QByteArray& sender, const QByteArray& target, bool isPrivate,
                              const QByteArray& text) const override {
        return sender + '|' + target + '|' + (isPrivate ? "private" : "public") + '|' + text;
    }
};

// A room notice as FakeFormatter renders it: empty sender, broadcast target, public.
QByteArray Notice(const QByteArray& text) {
    return "|255.255.255.255|public|" + text;
}
// Join and leave notice bodies are the nickname followed by fixed text in CP936, the encoding the
// lines carry.
QByteArray Joined(const QByteArray& nickname) {
    return Notice(nickname + Cp936FromUtf8(u8" 进来了，大家快掌声欢迎……"));
}
QByteArray Left(const QByteArray& nickname) {
    return Notice(nickname + Cp936FromUtf8(u8" 悄悄地离开了聊天室……"));
}

class ChatRoomTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so clock_ and random_ exist before localUser_ uses
    // them, and the room, created in the body, comes after everything it is given.
    ChatRoomTest()
        : random_(5),
          localUser_(MachineNames{QStringLiteral("ME"), QStringLiteral("me")}, random_, clock_) {
        localUser_.Address = kMe;
        localUser_.Nickname = "Me";
        room_ = std::make_unique<ChatRoom>(localUser_, peers_, endpoint_, formatter_, clock_);
        room_->SetWindow(&window_);
    }

    // Incoming packets carry icon 3 and face 7 by default; face 7 tells received lines apart from
    // notices (52) and sent lines (12) in the expectations.
    QByteArray Packet(const QByteArray& nickname, quint8 kind, const QByteArray& target,
                      const QByteArray& text, qint32 face = 7) {
        QRandomGenerator random(1);
        TChatUser sender(MachineNames{}, random, clock_);
        sender.Nickname = nickname;
        sender.IconIndex = 3;
        return sender.BuildPacket(target, kind, face, text);
    }

    // Presence with no target or text unless told otherwise, which is enough to list a new peer.
    void Receive(const QByteArray& from, const QByteArray& nickname, quint8 kind = mkPresence,
                 const QByteArray& target = {}, const QByteArray& text = {}) {
        endpoint_.Deliver(Packet(nickname, kind, target, text), from);
    }

    // Ann and Bob are present; the lines so far are forgotten.
    void AnnAndBobArePresent() {
        Receive(kAnn, "Ann");
        Receive(kBob, "Bob");
        window_.lines.clear();
    }

    // Parses a datagram the room sent; a parse failure fails the test, but the message is still
    // returned.
    TChatMessage Decode(const testing::SentDatagram& sent) {
        TChatMessage message;
        EXPECT_TRUE(message.ReadPacket(sent.data));
        return message;
    }

    testing::FakeClock clock_;
    QRandomGenerator random_;
    TChatUser localUser_;
    // Count includes an entry at index 0 besides the peers: it stays when all peers are gone, so
    // Count is 1, and selecting it sends to everyone.
    PeerTable peers_;
    testing::FakeEndpoint endpoint_;
    FakeWindow window_;
    FakeFormatter formatter_;
    std::unique_ptr<ChatRoom> room_;
};

TEST_F(ChatRoomTest, StartBindsTheChosenAddressAndWelcomesWithoutSending) {
    ASSERT_TRUE(room_->Start());
    EXPECT_EQ(endpoint_.binding, kMe);
    EXPECT_TRUE(endpoint_.active);
    EXPECT_TRUE(room_->PresenceTimerActive());
    EXPECT_EQ(room_->ExpirySeconds(), 30);
    EXPECT_TRUE(endpoint_.sent.empty());
    ASSERT_EQ(window_.lines.size(), 1u);
    // The welcome is a notice in the public pane with face 79, and Start itself sends nothing.
    EXPECT_EQ(window_.lines[0], (PaneLine{Pane::Public, 79, Notice(ChatRoom::WelcomeText())}));
    EXPECT_EQ(ChatRoom::WelcomeText().count('\r'), 3);
    EXPECT_TRUE(DecodeCp936(ChatRoom::WelcomeText()).startsWith(QStringLiteral("欢迎大家来到")));
}

TEST_F(ChatRoomTest, FailedBindShowsTheErrorAndStartsNothing) {
    endpoint_.activateError =
        QStringLiteral("Could not bind socket. Address and port are already in use.");
    // A failed bind shows the endpoint's own message once, leaves the timer off and shows no
    // welcome.
    EXPECT_FALSE(room_->Start());
    EXPECT_EQ(window_.errors, std::vector<QString>{*endpoint_.activateError});
    EXPECT_FALSE(room_->PresenceTimerActive());
    EXPECT_TRUE(window_.lines.empty());
}

TEST_F(ChatRoomTest, OnceTheHeldPortIsFreeTheFirstSendJoinsTheRoom) {
    endpoint_.activateError = QStringLiteral("Address and port are already in use.");
    ASSERT_FALSE(room_->Start());
    window_.entry = "still there?";
    // While binding still fails, a send neither goes out nor starts the timer.
    room_->btnSendClick();
    EXPECT_FALSE(room_->PresenceTimerActive());
    EXPECT_TRUE(endpoint_.sent.empty());

    endpoint_.activateError.reset();
    window_.entry = "now?";
    // Once the port is free the send goes out, a presence broadcast follows it in that order, and
    // only then does the timer run.
    room_->btnSendClick();
    ASSERT_EQ(endpoint_.sent.size(), 2u);
    EXPECT_EQ(Decode(endpoint_.sent[0]).Text, "now?");
    EXPECT_EQ(Decode(endpoint_.sent[1]).Kind, mkPresence);
    EXPECT_EQ(endpoint_.sent[1].host, kAll);
    EXPECT_TRUE(room_->PresenceTimerActive());

    // Once stopped for good, a late send does not bring the announcements back.
    room_->StopNetwork();
    window_.entry = "bye";
    room_->btnSendClick();
    EXPECT_FALSE(room_->PresenceTimerActive());
}

TEST_F(ChatRoomTest, TickAnnouncesPresenceToEveryone) {
    // A tick announces presence even without Start.
    room_->tmrUpdateTimer();
    ASSERT_EQ(endpoint_.sent.size(), 1u);
    EXPECT_EQ(endpoint_.sent[0].host, kAll);
    const TChatMessage presence = Decode(endpoint_.sent[0]);
    EXPECT_EQ(presence.Kind, mkPresence);
    EXPECT_EQ(presence.Nickname, "Me");
    EXPECT_EQ(presence.MachineId, "ME\\me");
    EXPECT_TRUE(presence.Target.isEmpty());
    EXPECT_EQ(presence.FaceIndex, 0);
    EXPECT_TRUE(presence.Text.isEmpty());
}

TEST_F(ChatRoomTest, SilentPeersLeaveAtTheFirstTickMoreThanThirtySecondsLater) {
    AnnAndBobArePresent();
    clock_.AdvanceMs(10'000);
    Receive(kBob, "Bob");
    clock_.AdvanceMs(20'000);  // Ann exactly 30 s silent
    room_->tmrUpdateTimer();
    // Exactly 30 s of silence is not past the threshold, so both peers stay; Count 3 includes
    // index 0.
    EXPECT_EQ(peers_.Count(), 3);
    EXPECT_TRUE(window_.lines.empty());

    clock_.AdvanceMs(10'000);  // Ann 40 s, Bob 30 s
    room_->tmrUpdateTimer();
    // Only silence of more than 30 s removes: Ann at 40 s goes, and Bob at 30 s stays and moves up
    // to index 1.
    EXPECT_EQ(window_.lines, (std::vector<PaneLine>{{Pane::Public, 52, Left("Ann")}}));
    EXPECT_EQ(peers_.IndexOf(kAnn), -1);
    EXPECT_EQ(peers_.IndexOf(kBob), 1);
}

TEST_F(ChatRoomTest, ClockSetForwardRemovesEveryoneLastFirstAndTheyComeBack) {
    AnnAndBobArePresent();
    // An hour forward puts every peer past the threshold, and removal runs from the end of the
    // table, so Bob's notice comes before Ann's.
    clock_.AdvanceMs(3'600'000);
    room_->tmrUpdateTimer();
    EXPECT_EQ(window_.lines, (std::vector<PaneLine>{{Pane::Public, 52, Left("Bob")},
                                                    {Pane::Public, 52, Left("Ann")}}));
    EXPECT_EQ(peers_.Count(), 1);
    // A removed peer that is heard again is a newcomer and gets a fresh join notice.
    Receive(kAnn, "Ann");
    EXPECT_EQ(window_.lines.back(), (PaneLine{Pane::Public, 52, Joined("Ann")}));
}

TEST_F(ChatRoomTest, ExpiryThresholdFollowsTheInterval) {
    // This room has a 2000 ms interval and shares the fixture's peer table; its threshold is 6 s,
    // so 6001 ms of silence removes both peers.
    ChatRoom fast(localUser_, peers_, endpoint_, formatter_, clock_, 2000);
    fast.SetWindow(&window_);
    EXPECT_EQ(fast.ExpirySeconds(), 6);
    AnnAndBobArePresent();
    clock_.AdvanceMs(6'001);
    fast.tmrUpdateTimer();
    EXPECT_EQ(peers_.Count(), 1);
}

TEST_F(ChatRoomTest, FailedAnnouncementsSkipTheExpiryPassUntilTheAddressIsBack) {
    AnnAndBobArePresent();
    clock_.AdvanceMs(60'000);
    // While announcements fail the expiry pass is skipped, so 60 s of silence removes no one.
    endpoint_.sendError = QStringLiteral("Socket Error # 101\r\nNetwork is unreachable");
    room_->tmrUpdateTimer();
    room_->tmrUpdateTimer();
    // Every failed tick says so; what a repeated error shows is the window's business.
    EXPECT_EQ(window_.errors, std::vector<QString>(2, *endpoint_.sendError));
    EXPECT_EQ(peers_.Count(), 3);

    endpoint_.sendError.reset();
    // The first announcement that goes out brings the expiry pass back in the same tick, removing
    // both peers without a new error.
    room_->tmrUpdateTimer();
    ASSERT_EQ(endpoint_.sent.size(), 1u);
    EXPECT_EQ(Decode(endpoint_.sent[0]).Kind, mkPresence);
    EXPECT_EQ(peers_.Count(), 1);
    EXPECT_EQ(window_.errors.size(), 2u);
}

TEST_F(ChatRoomTest, ANewcomerIsAnnouncedOnceAndRefreshedAfterwards) {
    Receive(kAnn, "Ann");
    clock_.AdvanceMs(5'000);
    Receive(kAnn, "Annie");  // a new nickname keeps the entry, without a notice
    EXPECT_EQ(window_.lines, (std::vector<PaneLine>{{Pane::Public, 52, Joined("Ann")}}));
    ASSERT_EQ(peers_.Count(), 2);
    EXPECT_EQ(peers_.RecordAt(1).Nickname, "Annie");
    // The second packet refreshes LastSeen to the 5 s mark.
    EXPECT_EQ(peers_.RecordAt(1).LastSeen, clock_.Now());
}

TEST_F(ChatRoomTest, ReceivedLinesGoToThePanesTheyAreFor) {
    AnnAndBobArePresent();
    Receive(kAnn, "Ann", mkPublic, kAll, "to all");
    Receive(kAnn, "Ann", mkPublic, kMe, "to me");
    Receive(kAnn, "Ann", mkPublic, kBob, "to bob");
    Receive(kAnn, "Ann", mkPrivate, kMe, "whisper");
    Receive(kAnn, "Ann", mkPrivate, kBob, "not mine");
    Receive(kAnn, "Ann", 7, kMe, "kind 7");
    // A public line to me is shown twice, for-me pane first; a private line to someone else and
    // the kind 7 packet show nothing.
    EXPECT_EQ(window_.lines, (std::vector<PaneLine>{
                                 {Pane::Public, 7, kAnn + "|" + kAll + "|public|to all"},
                                 {Pane::ForMe, 7, kAnn + "|" + kMe + "|public|to me"},
                                 {Pane::Public, 7, kAnn + "|" + kMe + "|public|to me"},
                                 {Pane::Public, 7, kAnn + "|" + kBob + "|public|to bob"},
                                 {Pane::ForMe, 7, kAnn + "|" + kMe + "|private|whisper"},
                             }));
    // Alerts come only for the two lines addressed to me; the body is the formatted line and the
    // shown name is the sender's nickname.
    EXPECT_EQ(window_.alerts, 2);
    EXPECT_EQ(window_.lastAlert, kAnn + "|Ann|" + kAnn + "|" + kMe + "|private|whisper");
}

TEST_F(ChatRoomTest, AnUnknownSenderOfAnyKindJoinsFirst) {
    // Even a kind that shows nothing lists its sender with a join notice, and a stranger's chat
    // line is preceded by its join notice.
    Receive(kAnn, "Ann", 200, kAll, "odd kind");
    Receive(kBob, "Bob", mkPublic, kAll, "hello");
    EXPECT_EQ(window_.lines,
              (std::vector<PaneLine>{{Pane::Public, 52, Joined("Ann")},
                                     {Pane::Public, 52, Joined("Bob")},
                                     {Pane::Public, 7, kBob + "|" + kAll + "|public|hello"}}));
}

TEST_F(ChatRoomTest, ABlockedPeerStaysListedButItsLinesAreDropped) {
    AnnAndBobArePresent();
    // Index 1 is Ann, listed before Bob.
    peers_.RecordAt(1).Blocked = true;
    clock_.AdvanceMs(25'000);
    Receive(kAnn, "Ann", mkPublic, kMe, "hello?");
    EXPECT_TRUE(window_.lines.empty());
    EXPECT_EQ(window_.alerts, 0);
    // A blocked peer's packets still refresh LastSeen.
    EXPECT_EQ(peers_.RecordAt(1).LastSeen, clock_.Now());
    clock_.AdvanceMs(10'000);
    // At this tick Ann has been silent 10 s, so she keeps index 1.
    room_->tmrUpdateTimer();
    EXPECT_EQ(peers_.IndexOf(kAnn), 1);
}

TEST_F(ChatRoomTest, HostileDatagramsChangeNothingAndAValidOneStillWorks) {
    QRandomGenerator random(42);
    // The fixed seed gives the same junk on every run; half the datagrams get a valid signature so
    // they reach the length checks.
    for (int i = 0; i < 2000; ++i) {
        QByteArray junk(random.bounded(0, 120), '\0');
        for (char& byte : junk) {
            byte = static_cast<char>(random.bounded(256));
        }
        if (i % 2 == 0 && junk.size() >= 13) {
            junk.replace(0, 13, kPacketSignature.toByteArray());  // past the signature check
        }
        endpoint_.Deliver(junk, kAnn);
    }
    // Whatever got in came from one address: at most one entry, one notice, and lines
    // only in the panes a valid packet's fields allow.
    EXPECT_LE(peers_.Count(), 2);
    for (const PaneLine& line : window_.lines) {
        // Field 1 of a formatted line is its target, so a for-me line must have been addressed to
        // the local address.
        EXPECT_TRUE(line.pane == Pane::Public || line.line.split('|').value(1) == kMe);
    }
    window_.lines.clear();
    peers_.Select(-1);
    Receive(kBob, "Bob", mkPublic, kAll, "still fine");
    EXPECT_EQ(window_.lines.back(),
              (PaneLine{Pane::Public, 7, kBob + "|" + kAll + "|public|still fine"}));
}

TEST_F(ChatRoomTest, ASenderClaimingTheBroadcastAddressIsIgnored) {
    for (int i = 0; i < 3; ++i) {
        // A datagram whose source is the broadcast address never lists a peer or shows a line,
        // however often it comes.
        Receive(kAll, "spoof", mkPublic, kAll, "again");
    }
    EXPECT_EQ(peers_.Count(), 1);
    EXPECT_TRUE(window_.lines.empty());
}

TEST_F(ChatRoomTest, OutOfRangeNumbersAndOddTextsPassThroughUnchecked) {
    // Face values outside any range, a target that is no address and a text with nul, CR and a
    // high byte are shown exactly as received.
    for (const qint32 face : {0, -1, 97, INT_MIN, INT_MAX}) {
        endpoint_.Deliver(
            Packet("Ann", mkPublic, "not an address", QByteArray("a\0\r\x81", 4), face), kAnn);
        EXPECT_EQ(window_.lines.back(),
                  (PaneLine{Pane::Public, face,
                            kAnn + "|not an address|public|" + QByteArray("a\0\r\x81", 4)}));
    }
}

TEST_F(ChatRoomTest, SendingToEveryoneWhenNothingIsSelected) {
    window_.entry = "hello";
    // With nothing selected the room selects index 0, which means everyone.
    room_->btnSendClick();
    EXPECT_EQ(peers_.SelectedIndex(), 0);
    ASSERT_EQ(endpoint_.sent.size(), 1u);
    EXPECT_EQ(endpoint_.sent[0].host, kAll);
    const TChatMessage line = Decode(endpoint_.sent[0]);
    EXPECT_EQ(line.Kind, mkPublic);
    EXPECT_EQ(line.Target, kAll);
    // The face comes from the window's CurrentFace, 12 here.
    EXPECT_EQ(line.FaceIndex, 12);
    EXPECT_EQ(line.Text, "hello");
    // The echo goes to the for-me pane with the local address as sender, and a successful send
    // clears the entry.
    EXPECT_EQ(window_.lines,
              (std::vector<PaneLine>{{Pane::ForMe, 12, kMe + "|" + kAll + "|public|hello"}}));
    EXPECT_TRUE(window_.entry.isEmpty());
}

TEST_F(ChatRoomTest, AnEmptyEntrySendsThreeDots) {
    // The entry starts empty, so the text sent is three dots.
    room_->btnSendClick();
    ASSERT_EQ(endpoint_.sent.size(), 1u);
    EXPECT_EQ(Decode(endpoint_.sent[0]).Text, "...");
}

TEST_F(ChatRoomTest, PrivateGoesOnlyToTheSelectedPeerButNeverToEveryone) {
    AnnAndBobArePresent();
    window_.isPrivate = true;
    peers_.Select(peers_.IndexOf(kBob));
    window_.entry = "psst";
    room_->btnSendClick();
    // Index 0 with the box still checked: the line goes out public to everyone, because private
    // needs a chosen peer.
    peers_.Select(0);
    window_.entry = "all";
    room_->btnSendClick();

    ASSERT_EQ(endpoint_.sent.size(), 2u);
    EXPECT_EQ(endpoint_.sent[0].host, kBob);
    EXPECT_EQ(Decode(endpoint_.sent[0]).Kind, mkPrivate);
    EXPECT_EQ(Decode(endpoint_.sent[0]).Target, kBob);
    EXPECT_EQ(endpoint_.sent[1].host, kAll);
    EXPECT_EQ(Decode(endpoint_.sent[1]).Kind, mkPublic);
    // The echo carries the check box as it was, also where the line went out public.
    EXPECT_EQ(window_.lines,
              (std::vector<PaneLine>{{Pane::ForMe, 12, kMe + "|" + kBob + "|private|psst"},
                                     {Pane::ForMe, 12, kMe + "|" + kAll + "|private|all"}}));
}

TEST_F(ChatRoomTest, APublicLineToAPeerIsBroadcastWithItsTarget) {
    AnnAndBobArePresent();
    peers_.Select(peers_.IndexOf(kAnn));
    window_.entry = "hi ann";
    // Not private, so even with Ann selected the line is broadcast; only its target field names
    // her.
    room_->btnSendClick();
    ASSERT_EQ(endpoint_.sent.size(), 1u);
    EXPECT_EQ(endpoint_.sent[0].host, kAll);
    EXPECT_EQ(Decode(endpoint_.sent[0]).Target, kAnn);
}

TEST_F(ChatRoomTest, OwnEntrySelectedSendsNothingButEchoes) {
    Receive(kMe, "Me");
    window_.lines.clear();
    // The entry for the local address itself; a line to it is echoed but not sent.
    peers_.Select(peers_.IndexOf(kMe));
    window_.entry = "note to self";
    room_->btnSendClick();
    EXPECT_TRUE(endpoint_.sent.empty());
    EXPECT_EQ(window_.lines,
              (std::vector<PaneLine>{{Pane::ForMe, 12, kMe + "|" + kMe + "|public|note to self"}}));
    EXPECT_TRUE(window_.entry.isEmpty());
}

TEST_F(ChatRoomTest, AFailedSendKeepsTheTypedTextAndEchoesNothing) {
    // A send error keeps the typed entry, shows the endpoint's message and echoes nothing.
    endpoint_.sendError = QStringLiteral("Package Size Too Big.");
    window_.entry = "lost?";
    room_->btnSendClick();
    EXPECT_EQ(window_.entry, "lost?");
    EXPECT_TRUE(window_.lines.empty());
    EXPECT_EQ(window_.errors, std::vector<QString>{QStringLiteral("Package Size Too Big.")});
}

TEST_F(ChatRoomTest, RemovingTheSelectedPeerSendsTheNextLineToEveryone) {
    AnnAndBobArePresent();
    peers_.Select(peers_.IndexOf(kAnn));
    clock_.AdvanceMs(20'000);
    Receive(kBob, "Bob");
    clock_.AdvanceMs(20'000);
    // Ann, 40 s silent, goes and Bob, 20 s silent, stays; the removed entry was selected, so the
    // selection becomes -1 and the next line goes to everyone.
    room_->tmrUpdateTimer();
    ASSERT_EQ(peers_.IndexOf(kAnn), -1);
    EXPECT_EQ(peers_.SelectedIndex(), -1);
    window_.entry = "anyone?";
    room_->btnSendClick();
    EXPECT_EQ(Decode(endpoint_.sent.back()).Target, kAll);
}

TEST_F(ChatRoomTest, ShutdownStopsAnnouncingAndRemovesEveryoneLastFirst) {
    ASSERT_TRUE(room_->Start());
    AnnAndBobArePresent();
    // StopNetwork stops the timer and the endpoint; RemoveAllPeers then removes peers from the
    // last, with a leave notice for each and nothing sent.
    room_->StopNetwork();
    EXPECT_FALSE(room_->PresenceTimerActive());
    EXPECT_FALSE(endpoint_.active);
    room_->RemoveAllPeers();
    EXPECT_EQ(peers_.Count(), 1);
    EXPECT_EQ(window_.lines, (std::vector<PaneLine>{{Pane::Public, 52, Left("Bob")},
                                                    {Pane::Public, 52, Left("Ann")}}));
    EXPECT_TRUE(endpoint_.sent.empty());
}

// What the log kept, one line per record: panes, sender, about, nickname, target, kind, face,
// text.
class FakeLineLog final : public ShownLineLog {
  public:
    // Called once per batch; each record is built in CP936 and decoded, so kept records compare as
    // readable strings.
    void Keep(std::span<const ShownLine> lines) override {
        ++batches;
        for (const ShownLine& line : lines) {
            kept.push_back(DecodeCp936(QByteArray(line.inPublic ? "P" : "-") +
                                       (line.inForMe ? "M" : "-") + '|' + line.sender + '|' +
                                       line.about + '|' + line.nickname + '|' + line.target + '|' +
                                       (line.isPrivate ? "private" : "public") + '|' +
                                       QByteArray::number(line.faceIndex) + '|' + line.text)
                               .toStdString());
        }
    }
    std::vector<std::string> kept;
    int batches = 0;
};

// Records each hook with a sign: + listed, ~ heard, - left, and the kind and text of each packet
// passed on.
class FakeExtension final : public RoomExtension {
  public:
    void ParticipantListed(const QByteArray& address) override { events.push_back("+" + address); }
    void ParticipantHeard(const QByteArray& address) override { events.push_back("~" + address); }
    void ParticipantLeft(const QByteArray& address) override { events.push_back("-" + address); }
    void ExtensionPacket(const TChatMessage& message, const QByteArray& source) override {
        events.push_back(source + " kind " + QByteArray::number(message.Kind) + ' ' + message.Text);
    }
    std::vector<QByteArray> events;
};

TEST_F(ChatRoomTest, TheLogKeepsEveryShownLineWithItsFactsAndNothingOfTheBlocked) {
    FakeLineLog log;
    room_->AddLineLog(log);
    ASSERT_TRUE(room_->Start());
    Receive(kAnn, "Ann");
    Receive(kBob, "Bob");
    Receive(kAnn, "Ann", mkPublic, kMe, "to me");
    Receive(kAnn, "Ann", mkPublic, kAll, "to all");
    Receive(kAnn, "Ann", mkPrivate, kMe, "whisper");
    peers_.RecordAt(peers_.IndexOf(kBob)).Blocked = true;
    Receive(kBob, "Bob", mkPublic, kAll, "blocked");
    peers_.Select(peers_.IndexOf(kAnn));
    window_.entry = "mine";
    window_.isPrivate = true;
    room_->btnSendClick();
    room_->RemoveAllPeers();
    const QByteArray joined = Cp936FromUtf8(u8" 进来了，大家快掌声欢迎……");
    const QByteArray left = Cp936FromUtf8(u8" 悄悄地离开了聊天室……");
    const auto utf8 = [](const QByteArray& line) { return DecodeCp936(line).toStdString(); };
    // Notices have no sender and name the peer in about and nickname; received and sent lines have
    // a sender and no about. The public line to me, shown in two panes, is one record with both
    // marks, and the blocked Bob's line is not kept.
    EXPECT_EQ(log.kept, (std::vector<std::string>{
                            utf8("P-||||" + kAll + "|public|79|" + ChatRoom::WelcomeText()),
                            utf8("P-||" + kAnn + "|Ann|" + kAll + "|public|52|Ann" + joined),
                            utf8("P-||" + kBob + "|Bob|" + kAll + "|public|52|Bob" + joined),
                            utf8("PM|" + kAnn + "||Ann|" + kMe + "|public|7|to me"),
                            utf8("P-|" + kAnn + "||Ann|" + kAll + "|public|7|to all"),
                            utf8("-M|" + kAnn + "||Ann|" + kMe + "|private|7|whisper"),
                            utf8("-M|" + kMe + "||Me|" + kAnn + "|private|12|mine"),
                            utf8("P-||" + kBob + "|Bob|" + kAll + "|public|52|Bob" + left),
                            utf8("P-||" + kAnn + "|Ann|" + kAll + "|public|52|Ann" + left),
                        }));
    EXPECT_EQ(log.batches, 8);  // the crowd's leave notices are one batch
}

TEST_F(ChatRoomTest, AnExtensionHearsOfArrivalsEachLaterPacketDeparturesAndTheUnusedKinds) {
    FakeExtension extension;
    room_->AddExtension(extension);
    // A first packet lists Ann without a heard event, even when its kind shows no line.
    Receive(kAnn, "Ann", 9, kMe, "hello");
    Receive(kAnn, "Ann", mkPresence);
    Receive(kAnn, "Ann", mkPublic, kAll, "line");
    Receive(kAnn, "Ann", 10, kMe, "again");
    Receive(kBob, "Bob");
    peers_.RecordAt(peers_.IndexOf(kBob)).Blocked = true;
    // A blocked peer is still heard, but its packet of kind 9 is not passed on.
    Receive(kBob, "Bob", 9, kMe, "from the blocked");
    clock_.AdvanceMs(31'000);
    room_->tmrUpdateTimer();
    // Heard fires before the kind 10 packet is passed on, and the leaves after 31 s run from the
    // end of the table, Bob before Ann.
    EXPECT_EQ(extension.events,
              (std::vector<QByteArray>{"+" + kAnn, kAnn + " kind 9 hello", "~" + kAnn, "~" + kAnn,
                                       "~" + kAnn, kAnn + " kind 10 again", "+" + kBob, "~" + kBob,
                                       "-" + kBob, "-" + kAnn}));
}

TEST_F(ChatRoomTest, EveryListenerOfAHookHearsAndOneThatGoesUnhooksItself) {
    FakeLineLog staying;
    auto leaving = std::make_unique<FakeLineLog>();
    FakeExtension stayingExtension;
    auto leavingExtension = std::make_unique<FakeExtension>();
    room_->AddLineLog(staying);
    room_->AddLineLog(*leaving);
    room_->AddExtension(stayingExtension);
    room_->AddExtension(*leavingExtension);
    Receive(kAnn, "Ann");
    EXPECT_EQ(leaving->kept.size(), 1u);
    EXPECT_EQ(leavingExtension->events, std::vector<QByteArray>{"+" + kAnn});
    // Destroying a listener removes it from the room, so the next packet reaches only those still
    // alive.
    leaving.reset();
    leavingExtension.reset();
    Receive(kBob, "Bob");
    EXPECT_EQ(staying.kept.size(), 2u);
    EXPECT_EQ(stayingExtension.events, (std::vector<QByteArray>{"+" + kAnn, "+" + kBob}));
    // Listeners that outlive the room have nothing to undo as they go.
    room_.reset();
}

TEST_F(ChatRoomTest, AProgramLineAboutAPeerIsAPrivateLineFromItShownKeptAndAlerted) {
    AnnAndBobArePresent();
    FakeLineLog log;
    room_->AddLineLog(log);
    // ShowLineFrom formats a private line from the given address to the local user, with face 52,
    // for the for-me pane, whether or not that address is listed.
    room_->ShowLineFrom(kAnn, "sends you files");
    room_->ShowLineFrom("10.0.0.9", "gone already");
    EXPECT_EQ(window_.lines, (std::vector<PaneLine>{
                                 {Pane::ForMe, 52, kAnn + "|" + kMe + "|private|sends you files"},
                                 {Pane::ForMe, 52, "10.0.0.9|" + kMe + "|private|gone already"}}));
    EXPECT_EQ(window_.alerts, 2);
    // For an unlisted address the shown name is empty.
    EXPECT_EQ(window_.lastAlert, "10.0.0.9||10.0.0.9|" + kMe + "|private|gone already");
    ASSERT_EQ(log.kept.size(), 2u);
    // For a listed address the log takes the peer's nickname.
    EXPECT_EQ(log.kept[0], "-M|" + kAnn.toStdString() + "||Ann|" + kMe.toStdString() +
                               "|private|52|sends you files");
}

}  // namespace
}  // namespace lanchat
