// Programs with sealed private lines in one process, their rooms joined by a fake network that
// hands each datagram to its addressee: meeting and pinning, a sealed line shown once and
// reported delivered, lines kept for someone away and given to their key alone, suspect plain
// lines, and a checked participant's changed key.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "chat/Cp936Text.h"
#include "sealedlines/SealedLines.h"
#include "support/FakeClock.h"
#include "support/FakeEndpoint.h"
#include "support/NullChatParts.h"
#include "support/WaitUntil.h"
#include "transfer/FileTransfers.h"
#include "transfer/Greetings.h"

namespace lanchat::sealedlines {
namespace {

using namespace Qt::StringLiterals;

// A datagram addressed here is handed by Pump to every program except its sender, as a broadcast
// on a real network would be.
const QByteArray kBroadcast = "255.255.255.255";

// Keeps everything the room shows or reports, so a test can inspect panes, marks, own-line states
// and errors after the programs have run.
class RecordingWindow final : public testing::NullWindow {
  public:
    struct Line {
        Pane pane;
        QByteArray text;
        LineMarks marks;
    };
    // Plain lines are stored with default marks, so only lines added through AddMarkedLine can
    // count as sealed, suspect or own.
    void AddChatLine(Pane pane, qint32, const QByteArray& line) override {
        lines.push_back({pane, line, {}});
    }
    void AddMarkedLine(Pane pane, qint32, const QByteArray& line, const LineMarks& marks) override {
        lines.push_back({pane, line, marks});
    }
    // Every state change is appended rather than overwritten, so the full history of a line stays
    // available and LastState picks the newest.
    void SetOwnLineState(quint64 id, OwnLineState state, const QString&) override {
        states.emplace_back(id, state);
    }
    void ShowError(const QString& message) override { errors.push_back(message); }

    // The lines from others in the for-me pane.
    std::vector<Line> Received(const QByteArray& marker) const {
        // Own lines carry a nonzero ownLineId, which Whisper relies on; skipping them keeps a
        // sender's echo of its own text out of the count.
        std::vector<Line> found;
        for (const Line& line : lines) {
            if (line.pane == Pane::ForMe && line.text.contains(marker) &&
                line.marks.ownLineId == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    // The scan runs to the end so that a later report for the same id replaces an earlier one; an
    // id that was never reported gives nullopt.
    std::optional<OwnLineState> LastState(quint64 id) const {
        std::optional<OwnLineState> last;
        for (const auto& [line, state] : states) {
            if (line == id) {
                last = state;
            }
        }
        return last;
    }

    std::vector<Line> lines;
    std::vector<std::pair<quint64, OwnLineState>> states;
    std::vector<QString> errors;
};

// One program of one user: its room behind a fake endpoint, its greetings and, when its trust
// files open, its sealed lines. The user's files live in dataHome, so a program made again on
// the same one is the same user after a restart.
struct Program {
    // Members are built in declaration order, so random exists before user uses it and room before
    // greetings and transfers; SealedLines is made only when the trust files open, and room.Start
    // runs last, after every extension is added.
    Program(const QByteArray& address, const QString& machine, const QString& dataHome,
            const Clock& clock)
        : user(MachineNames{machine, u"user"_s}, random, clock),
          room(user, peers, endpoint, formatter, clock),
          greetings(user, endpoint, clock),
          transfers(user, endpoint, greetings, clock, 0) {
        // The address set here is what Pump matches against a datagram's host and passes as the
        // source of what this program sends.
        user.Address = address;
        user.Nickname = machine.toLatin1();
        room.SetWindow(&window);
        room.AddExtension(greetings);
        // The environment holds only XDG_DATA_HOME, so the trust files are looked up under the
        // given home; a new Program on the same home finds the same files.
        QProcessEnvironment environment;
        environment.insert(u"XDG_DATA_HOME"_s, dataHome);
        OpenedTrust opened = OpenTrust(XdgFolders(environment));
        // A failure here is recorded but does not stop construction: the program then runs without
        // sealed lines and without a sealed channel for its transfers.
        EXPECT_TRUE(opened.parts) << "trust files of " << dataHome.toStdString();
        if (opened.parts) {
            sealed = std::make_unique<SealedLines>(room, user, peers, endpoint, greetings, clock,
                                                   std::move(*opened.parts));
            transfers.SetSealedChannel(*sealed);
        }
        room.AddExtension(transfers);
        room.Start();
    }

    // Sends a private line; the id the courier gave it, or 0.
    quint64 Whisper(const QByteArray& to, const QByteArray& text) {
        // A refused line returns 0 before the window is read, so the lines vector is never read
        // for a line that was not sent.
        if (!room.SendLine(to, true, 7, text)) {
            return 0;
        }
        // This assumes the room has already shown the own line, with its id in the marks, by the
        // time SendLine returns.
        return window.lines.back().marks.ownLineId;
    }

    // A fixed seed gives every program, and every restart, the same sequence from this generator.
    QRandomGenerator random{11};
    TChatUser user;
    PeerTable peers;
    testing::FakeEndpoint endpoint;
    RecordingWindow window;
    testing::PlainFormatter formatter;
    ChatRoom room;
    transfer::Greetings greetings;
    std::unique_ptr<SealedLines> sealed;
    // Serves files only once started; on a loopback address then, as its TCP is real.
    transfer::FileTransfers transfers;
    // Index into endpoint.sent of the first datagram Pump has not yet relayed; it only grows, so
    // each datagram goes out once.
    std::size_t relayed = 0;
};

class SealedLinesTest : public ::testing::Test {
  protected:
    // The Program lives behind a unique_ptr, so the reference returned stays valid while other
    // programs are added, until Stop removes this one.
    Program& Start(const QByteArray& address, const QString& machine, const QString& dataHome) {
        programs_.push_back(std::make_unique<Program>(address, machine, dataHome, clock_));
        return *programs_.back();
    }
    // Destroying the Program is the test's way of ending that process: whatever it sent that Pump
    // had not relayed is dropped, and datagrams for its address find no receiver afterwards.
    void Stop(Program& program) {
        std::erase_if(programs_, [&](const auto& running) { return running.get() == &program; });
    }

    // Hands every datagram sent to its addressees, from the sender's address, until the
    // programs fall quiet.
    void Pump() {
        // The round limit keeps a pair that never stops answering from hanging the test; when it
        // runs out, Pump returns without any failure.
        for (int round = 0; round < 200; ++round) {
            bool moved = false;
            for (std::size_t from = 0; from < programs_.size(); ++from) {
                Program& sender = *programs_[from];
                // Datagrams sent while this one is delivered are appended to the receiver's own
                // list; a receiver later in programs_ is drained in this same round, an earlier
                // one in the next.
                while (sender.relayed < sender.endpoint.sent.size()) {
                    const testing::SentDatagram datagram = sender.endpoint.sent[sender.relayed++];
                    moved = true;
                    wire_.push_back(datagram.data);
                    for (std::size_t to = 0; to < programs_.size(); ++to) {
                        Program& receiver = *programs_[to];
                        // The sender never receives its own datagram; a unicast reaches every
                        // program whose address matches the host, which is how the look-alike at a
                        // reused address gets traffic.
                        if (to != from && (datagram.host == receiver.user.Address ||
                                           datagram.host == kBroadcast)) {
                            // The source given is the sender's configured address, so receivers
                            // see the datagram as coming from where the sender claims to be.
                            receiver.endpoint.Deliver(datagram.data, sender.user.Address);
                        }
                    }
                }
            }
            // Lets queued Qt work from the deliveries run before the next round looks for new
            // datagrams.
            QCoreApplication::processEvents();
            // Only a round that moved nothing may end the pump, and then only if the short run of
            // events that follows also produced nothing new to send.
            if (!moved) {
                testing::RunEventsFor(5);
                if (std::none_of(programs_.begin(), programs_.end(), [](const auto& program) {
                        return program->relayed < program->endpoint.sent.size();
                    })) {
                    return;
                }
            }
        }
    }

    // Everyone announces twice, so that each hears each twice and greets.
    void Announce() {
        // Pumping after each round lets the answers to the first announcements finish before the
        // second round is sent.
        for (int round = 0; round < 2; ++round) {
            for (const auto& program : programs_) {
                program->room.AnnouncePresence();
            }
            Pump();
        }
    }

    // Time passes until the silent ones expire from every list.
    void ExpireSilent() {
        // The fake clock does not fire the room's timer by itself, so each room's update timer is
        // run by hand once the time has moved on.
        clock_.AdvanceMs(31'000);
        for (const auto& program : programs_) {
            program->room.tmrUpdateTimer();
        }
        Pump();
    }

    // The directory is owned by homes_ for the whole test, so a home outlives Stop and a restarted
    // program finds its files; it is removed at teardown.
    QString NewHome() { return homes_.emplace_back(std::make_unique<QTemporaryDir>())->path(); }

    testing::FakeClock clock_;
    std::vector<std::unique_ptr<QTemporaryDir>> homes_;
    // Declared after clock_ and homes_, so the programs are destroyed before the clock they hold
    // and before their data directories are deleted.
    std::vector<std::unique_ptr<Program>> programs_;
    // Every datagram Pump relayed, in order, so a test can check that no plain text or plain
    // private packet ever crossed the wire.
    std::vector<QByteArray> wire_;
};

// True when at least one of the given lines carries the sealed mark.
bool AnySealed(const std::vector<RecordingWindow::Line>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const RecordingWindow::Line& line) { return line.marks.sealed; });
}

TEST_F(SealedLinesTest, ASealedLineIsShownOnceMarkedAndReportedDeliveredWithNothingInPlain) {
    Program& ann = Start("10.0.0.1", u"ANN"_s, NewHome());
    Program& bob = Start("10.0.0.2", u"BOB"_s, NewHome());
    Announce();
    // Each side must hold the other's proven key after the two announcement rounds, without any
    // line having been sent yet.
    const std::optional<PeerTrust> annSees = ann.sealed->TrustOf("10.0.0.2");
    const std::optional<PeerTrust> bobSees = bob.sealed->TrustOf("10.0.0.1");
    ASSERT_TRUE(annSees && bobSees) << "each proved its key to the other";
    EXPECT_EQ(annSees->key, bob.sealed->OwnKey());
    EXPECT_EQ(annSees->safetyNumber, bobSees->safetyNumber);
    // Both sides derive the same safety number from the pair of keys, and its length is fixed.
    EXPECT_EQ(annSees->safetyNumber.size(), 60 + 11);
    EXPECT_FALSE(annSees->checked || annSees->changed);

    const quint64 id = ann.Whisper("10.0.0.2", "secret one");
    ASSERT_NE(id, 0u);
    Pump();
    const std::vector<RecordingWindow::Line> shown = bob.window.Received("secret one");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].marks.sealed);
    EXPECT_FALSE(shown[0].marks.suspect);
    EXPECT_TRUE(testing::WaitUntil([&] {
        Pump();
        return ann.window.LastState(id) == OwnLineState::Delivered;
    }));
    // Every relayed datagram must still parse as a chat packet, while none of them is of the plain
    // private kind and none contains the text.
    for (const QByteArray& datagram : wire_) {
        EXPECT_FALSE(datagram.contains("secret")) << "the text travels sealed";
        TChatMessage message;
        ASSERT_TRUE(message.ReadPacket(datagram));
        EXPECT_NE(message.Kind, mkPrivate);
    }
}

TEST_F(SealedLinesTest, LinesForSomeoneAwayWaitForTheirKeyFromAnyAddressAndNotForALookAlike) {
    const QString annHome = NewHome();
    const QString bobHome = NewHome();
    Program* ann = &Start("10.0.0.1", u"ANN"_s, annHome);
    // The first start creates this home's trust files, so the second start tests a program that
    // loads an existing identity.
    Stop(*ann);  // a program whose files exist already starts as the same user
    ann = &Start("10.0.0.1", u"ANN"_s, annHome);
    Program* bob = &Start("10.0.0.2", u"BOB"_s, bobHome);
    Announce();
    ASSERT_TRUE(ann->sealed->TrustOf("10.0.0.2"));

    Stop(*bob);  // gone without a word, still listed
    const quint64 first = ann->Whisper("10.0.0.2", "kept 1");
    const quint64 second = ann->Whisper("10.0.0.2", "kept 2");
    ASSERT_NE(first, 0u);
    Pump();
    // Time moves on with no answer from BOB, so the two lines are reported Away rather than
    // failing.
    clock_.AdvanceMs(17'000);
    EXPECT_TRUE(testing::WaitUntil([&] {
        Pump();
        return ann->window.LastState(first) == OwnLineState::Away &&
               ann->window.LastState(second) == OwnLineState::Away;
    })) << "unanswered, the lines wait for their receiver";
    // BOB drops out of ANN's lists before ANN restarts, so the kept lines must be found again by
    // key, not through a listing carried over.
    ExpireSilent();
    Stop(*ann);  // the lines outlive a restart of their sender
    ann = &Start("10.0.0.1", u"ANN"_s, annHome);

    // Another key under the same names at the old address: warned of, and given nothing.
    Program& lookAlike = Start("10.0.0.2", u"BOB"_s, NewHome());
    Announce();
    EXPECT_TRUE(lookAlike.window.Received("kept").empty());
    const std::optional<PeerTrust> impostor = ann->sealed->TrustOf("10.0.0.2");
    ASSERT_TRUE(impostor);
    EXPECT_TRUE(impostor->changed);

    // The receiver is back, at another address: its key alone gets the lines, once, in order.
    bob = &Start("10.0.0.9", u"BOB"_s, bobHome);
    Announce();
    EXPECT_TRUE(testing::WaitUntil([&] {
        Pump();
        return bob->window.Received("kept").size() == 2;
    }));
    const std::vector<RecordingWindow::Line> shown = bob->window.Received("kept");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "kept 1");
    EXPECT_EQ(shown[1].text, "kept 2");
    EXPECT_TRUE(AnySealed(shown));
    EXPECT_TRUE(lookAlike.window.Received("kept").empty());
    // The sender restarted, so no pane shows the lines: a notice tells of each.
    const QByteArray delivered = Cp936FromUtf8(u8"您之前留给 BOB 的一句私聊已送达");
    EXPECT_TRUE(testing::WaitUntil([&] {
        Pump();
        // Exactly two notices, one for each kept line, none repeated.
        return std::count_if(ann->window.lines.begin(), ann->window.lines.end(),
                             [&](const RecordingWindow::Line& line) {
                                 return line.text.contains(delivered);
                             }) == 2;
    }));
}

TEST_F(SealedLinesTest, ALineWrittenBeforeTheSessionIsThereIsNotToldAwayWhenItGoesAMomentLater) {
    const QString annHome = NewHome();
    Program* ann = &Start("10.0.0.1", u"ANN"_s, annHome);
    Program& bob = Start("10.0.0.2", u"BOB"_s, NewHome());
    Announce();
    Stop(*ann);
    ann = &Start("10.0.0.1", u"ANN"_s, annHome);
    bob.room.AnnouncePresence();  // listed anew, not greeted yet: only the pin knows the key
    Pump();
    const quint64 id = ann->Whisper("10.0.0.2", "early");
    ASSERT_NE(id, 0u) << "a pinned participant gets no plain line";
    Announce();
    EXPECT_TRUE(testing::WaitUntil([&] {
        Pump();
        return ann->window.LastState(id) == OwnLineState::Delivered;
    }));
    // No state reported for any of ANN's lines may be Away, not even briefly before the session
    // forms.
    for (const auto& [line, state] : ann->window.states) {
        EXPECT_NE(state, OwnLineState::Away) << line;
    }
}

TEST_F(SealedLinesTest, PlainPrivateLinesThatCannotBeWhatTheyClaimAreSuspect) {
    Program& ann = Start("10.0.0.1", u"ANN"_s, NewHome());
    Program& bob = Start("10.0.0.2", u"BOB"_s, NewHome());
    Announce();
    ASSERT_TRUE(ann.sealed->TrustOf("10.0.0.2"));
    // The packet is built by BOB's user, so it claims his names, but arrives from whatever address
    // is given; the check is that it is shown once and marked suspect.
    const auto plainLine = [&](const QByteArray& from, const QByteArray& text) {
        ann.endpoint.Deliver(bob.user.BuildPacket("10.0.0.1", mkPrivate, 0, text), from);
        const std::vector<RecordingWindow::Line> shown = ann.window.Received(text);
        return shown.size() == 1 && shown[0].marks.suspect;
    };
    EXPECT_TRUE(plainLine("10.0.0.2", "from the address of a program that seals"));
    // An unchecked participant's names coming from another address are not enough to mark a plain
    // line suspect.
    EXPECT_FALSE(plainLine("10.0.0.5", "a look-alike of someone unchecked"));
    ASSERT_TRUE(ann.sealed->MarkChecked("10.0.0.2", true));
    EXPECT_TRUE(ann.sealed->TrustOf("10.0.0.2")->checked);
    // Once BOB is checked, the same names from an unknown address make the line suspect.
    EXPECT_TRUE(plainLine("10.0.0.6", "a look-alike of someone checked"));
    // A user with other machine names, from an address no sealing program uses, is shown as a
    // normal plain line.
    TChatUser other(MachineNames{u"PC"_s, u"win"_s}, bob.random, clock_);
    ann.endpoint.Deliver(other.BuildPacket("10.0.0.1", mkPrivate, 0, "windows peer"), "10.0.0.7");
    ASSERT_EQ(ann.window.Received("windows peer").size(), 1u);
    EXPECT_FALSE(ann.window.Received("windows peer")[0].marks.suspect);
}

TEST_F(SealedLinesTest, ACheckedParticipantsNewKeyIsWarnedOfOnceAndGetsNothingUntilAccepted) {
    Program& ann = Start("10.0.0.1", u"ANN"_s, NewHome());
    Program* bob = &Start("10.0.0.2", u"BOB"_s, NewHome());
    Announce();
    ASSERT_TRUE(ann.sealed->MarkChecked("10.0.0.2", true));
    const QByteArray warning = Cp936FromUtf8(u8"的密钥变了");
    const auto warnings = [&] {
        return std::count_if(ann.window.lines.begin(), ann.window.lines.end(),
                             [&](const RecordingWindow::Line& line) {
                                 return line.pane == Pane::ForMe && line.text.contains(warning);
                             });
    };

    const QString newHome = NewHome();
    // The second start shows the same new key again; the warning count below proves it is not
    // repeated.
    for (int start = 0; start < 2; ++start) {  // the new key, shown twice
        Stop(*bob);
        bob = &Start("10.0.0.2", u"BOB"_s, newHome);
        ASSERT_TRUE(testing::WaitUntil([&] {
            clock_.AdvanceMs(11'000);  // an answer to the same address goes at most every 10 s
            Announce();
            const std::optional<PeerTrust> trust = ann.sealed->TrustOf("10.0.0.2");
            // Both directions must hold: ANN has pinned the new key and the new BOB has a trust
            // entry for ANN.
            return trust && trust->key == bob->sealed->OwnKey() && bob->sealed->TrustOf("10.0.0.1");
        })) << "the new program and the old one meet";
    }
    EXPECT_EQ(warnings(), 1);
    const std::optional<PeerTrust> trust = ann.sealed->TrustOf("10.0.0.2");
    EXPECT_TRUE(trust->changed && trust->held);
    // While the changed key is held, the room refuses the line, so Whisper returns 0, and a single
    // error is shown.
    EXPECT_EQ(ann.Whisper("10.0.0.2", "held back"), 0u);
    EXPECT_EQ(ann.window.errors.size(), 1u);

    // Accepting the new key clears the changed flag, after which a line goes out and is delivered
    // to the new key.
    ASSERT_TRUE(ann.sealed->AcceptNewKey("10.0.0.2"));
    EXPECT_FALSE(ann.sealed->TrustOf("10.0.0.2")->changed);
    const quint64 id = ann.Whisper("10.0.0.2", "after accepting");
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(testing::WaitUntil([&] {
        Pump();
        return ann.window.LastState(id) == OwnLineState::Delivered;
    }));
    EXPECT_EQ(bob->window.Received("after accepting").size(), 1u);
}

TEST_F(SealedLinesTest, FilesGoToTheProvenKeyAloneWithNothingOfTheOfferInPlain) {
    // Loopback addresses, because FileTransfers serves over real TCP once started.
    Program& ann = Start("127.0.0.2", u"ANN"_s, NewHome());
    Program& bob = Start("127.0.0.3", u"BOB"_s, NewHome());
    for (Program* program : {&ann, &bob}) {
        QString error;
        ASSERT_TRUE(program->transfers.Start(&error)) << error.toStdString();
    }
    Announce();
    // ANN must already know that BOB can take files before any offer is made.
    ASSERT_TRUE(ann.transfers.CanReceiveFiles("127.0.0.3"));
    QTemporaryDir from;
    QTemporaryDir into;
    const QString path = from.filePath(u"机密报告.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the report itself");
    file.close();
    transfer::Failure failure;
    ASSERT_TRUE(ann.transfers.Offer("127.0.0.3", {path}, &failure));
    ASSERT_TRUE(testing::WaitUntil([&] {
        Pump();
        return !bob.transfers.Transfers().empty();
    }));
    // The reference points into BOB's transfer list, and its state is read again in the wait
    // below.
    const transfer::Transfer& offered = *bob.transfers.Transfers().front();
    EXPECT_EQ(offered.peerKey, ann.sealed->OwnKey()) << "the offer came sealed by its sender";
    // A nullopt result means the accept raised no failure.
    EXPECT_EQ(bob.transfers.Accept(offered.id, into.path()), std::nullopt);
    // A longer limit than the default, since the file moves over a real connection.
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            Pump();
            return offered.state == transfer::TransferState::Done;
        },
        10000));
    QFile received(into.filePath(u"机密报告.txt"_s));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), "the report itself");
    // Neither the offer token nor the file's name may appear in any relayed datagram.
    for (const QByteArray& datagram : wire_) {
        EXPECT_FALSE(datagram.contains(offered.token)) << "the offer token travels sealed";
        EXPECT_FALSE(datagram.contains(u"机密报告"_s.toUtf8())) << "so does the file's name";
    }
}

}  // namespace
}  // namespace lanchat::sealedlines
