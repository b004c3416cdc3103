// The delivery streams' state in a real trust.sqlite3, reopened as a later start would, held by
// another program, and shared by two programs of the user.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <limits>
#include <map>
#include <vector>

#include "delivery/DeliveryPrinters.h"
#include "delivery/Inbox.h"
#include "delivery/Outbox.h"
#include "trust/PrintTrust.h"
#include "trust/SqliteDeliveryStore.h"

using namespace Qt::StringLiterals;

namespace lanchat::trust {
namespace {

using delivery::EpochMark;
using delivery::ReceiverState;
using delivery::SenderState;
using delivery::StoredLine;
using Reason = TrustFailureReason;

constexpr quint64 kTop = std::numeric_limits<quint64>::max();
const QByteArray kAnnsKey(32, 'a');
const QByteArray kBobsKey(32, 'b');

// Short, so that the tests of a held file do not wait long.
constexpr std::chrono::milliseconds kShortWait{50};

class SqliteDeliveryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        path_ = home_.filePath(u"lanchat/trust.sqlite3"_s);
        store_ = Open();
        ASSERT_TRUE(store_);
    }

    std::unique_ptr<SqliteDeliveryStore> Open() { return OpenAt(path_); }
    static std::unique_ptr<SqliteDeliveryStore> OpenAt(const QString& path) {
        TrustFailure failure;
        std::unique_ptr<SqliteDeliveryStore> store =
            SqliteDeliveryStore::Open(path, &failure, kShortWait);
        EXPECT_TRUE(store) << ::testing::PrintToString(failure);
        return store;
    }

    // Another program of the user, having loaded the streams as they are now.
    std::unique_ptr<SqliteDeliveryStore> OtherProgram() {
        std::unique_ptr<SqliteDeliveryStore> other = Open();
        other->LoadSenders();
        other->LoadReceivers();
        return other;
    }

    // What a later start of the program finds.
    std::map<QByteArray, SenderState> SendersAfterRestart() { return Open()->LoadSenders(); }
    std::map<QByteArray, ReceiverState> ReceiversAfterRestart() { return Open()->LoadReceivers(); }

    // Another program of the user in the middle of a write, for as long as it lives.
    std::unique_ptr<SqliteDatabase> HoldFile() {
        std::unique_ptr<SqliteDatabase> holder;
        EXPECT_EQ(SqliteDatabase::Open(path_, &holder), 0);
        EXPECT_EQ(holder->Execute("BEGIN IMMEDIATE"), 0);
        return holder;
    }

    QTemporaryDir home_;
    QString path_;
    std::unique_ptr<SqliteDeliveryStore> store_;
};

// Each stream goes through the states a sender saves one after another; after each save a
// restart finds exactly the last one, also when nothing is left to send.
TEST_F(SqliteDeliveryStoreTest, ASendersStreamOutlivesARestartAsLastSaved) {
    const struct {
        const char* what;
        std::vector<SenderState> saves;
    } cases[] = {
        {"new and empty", {{7, 1, {}}}},
        {"lines numbered, then acknowledged one by one until none is left",
         {{7, 2, {{1, "one", 10}}},
          {7, 4, {{1, "one", 10}, {2, "two", 20}, {3, "three", 30}}},
          {7, 4, {{2, "two", 20}, {3, "three", 30}}},
          {7, 5, {{3, "three", 30}, {4, "four", 40}}},
          {7, 5, {}}}},
        {"all numbered lines given up at once, then more written",
         {{9, 3, {{1, "a", 1}, {2, "b", 2}}}, {9, 3, {}}, {9, 4, {{3, "c", 3}}}}},
        {"every bit of the numbers, and lines of any bytes",
         {{kTop, kTop, {{kTop - 2, QByteArray(), -5}, {kTop - 1, QByteArray("\0\xff", 2), 0}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray key = QByteArray(c.what).leftJustified(32, '.');
        for (const SenderState& state : c.saves) {
            ASSERT_TRUE(store_->SaveSender(key, state))
                << ::testing::PrintToString(store_->LastFailure());
            EXPECT_EQ(SendersAfterRestart().at(key), state);
        }
    }
    EXPECT_EQ(SendersAfterRestart().size(), std::size(cases));
}

TEST_F(SqliteDeliveryStoreTest, AReceiversMarksOutliveARestartInTheirOrder) {
    const std::vector<ReceiverState> saves = {
        {{{5, 1}}},
        {{{5, 3}, {kTop, 0}}},
        {{{kTop, 2}, {5, 3}}},
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, kTop}}},
    };
    for (const ReceiverState& state : saves) {
        ASSERT_TRUE(store_->SaveReceiver(kAnnsKey, state));
        ASSERT_TRUE(store_->SaveReceiver(kBobsKey, {{{42, 1}}}));
        const std::map<QByteArray, ReceiverState> loaded = ReceiversAfterRestart();
        EXPECT_EQ(loaded.at(kAnnsKey), state);
        EXPECT_EQ(loaded.at(kBobsKey), (ReceiverState{{{42, 1}}}));
    }
}

// A save that cannot be made says so and leaves the state saved before whole: while another
// program holds the file beyond the wait, and when a write fails after others of the same
// save went through.
TEST_F(SqliteDeliveryStoreTest, ASaveThatFailsIsReportedAndLeavesNothingHalfWritten) {
    const SenderState before{7, 3, {{1, "one", 10}, {2, "two", 20}}};
    const SenderState after{7, 4, {{2, "two", 20}, {3, "three", 30}}};
    ASSERT_TRUE(store_->SaveSender(kAnnsKey, before));
    ASSERT_TRUE(store_->SaveReceiver(kBobsKey, {{{5, 1}}}));
    {
        const std::unique_ptr<SqliteDatabase> holder = HoldFile();
        EXPECT_FALSE(store_->SaveSender(kAnnsKey, after));
        EXPECT_EQ(store_->LastFailure()->reason, Reason::PinsLocked);
        EXPECT_FALSE(store_->SaveReceiver(kBobsKey, {{{5, 2}}}));
        EXPECT_EQ(store_->LastFailure()->reason, Reason::PinsLocked);
    }
    EXPECT_EQ(SendersAfterRestart().at(kAnnsKey), before);
    EXPECT_EQ(ReceiversAfterRestart().at(kBobsKey), (ReceiverState{{{5, 1}}}));

    // A stray line where the next one goes: the stream's numbers and the acknowledged line's
    // removal, written before the new line failed, go back too.
    {
        std::unique_ptr<SqliteDatabase> other;
        ASSERT_EQ(SqliteDatabase::Open(path_, &other), 0);
        SqliteStatement stray;
        ASSERT_EQ(other->Prepare("INSERT INTO sender_lines VALUES (?1, 3, 'stray', 0)", &stray), 0);
        stray.BindBlob(1, kAnnsKey);
        ASSERT_EQ(stray.Run(), 0);
    }
    EXPECT_FALSE(store_->SaveSender(kAnnsKey, after));
    EXPECT_EQ(store_->LastFailure()->reason, Reason::PinsUnusable);
    SenderState withStray = before;
    withStray.lines.push_back({3, "stray", 0});
    EXPECT_EQ(SendersAfterRestart().at(kAnnsKey), withStray);

    // Once the file is free again, the same store saves.
    EXPECT_TRUE(store_->SaveReceiver(kBobsKey, {{{5, 2}}}));
    EXPECT_EQ(store_->LastFailure(), std::nullopt);
    EXPECT_EQ(ReceiversAfterRestart().at(kBobsKey), (ReceiverState{{{5, 2}}}));
}

// Two programs of the user that loaded the same streams: the first to save one keeps it, and
// the other's saves of it are refused until it loads again, so lines are never numbered alike
// nor marks moved back.
TEST_F(SqliteDeliveryStoreTest, OfTwoProgramsTheFirstToSaveAStreamKeepsIt) {
    ASSERT_TRUE(store_->SaveSender(kAnnsKey, {7, 2, {{1, "one", 10}}}));
    ASSERT_TRUE(store_->SaveReceiver(kBobsKey, {{{5, 1}}}));
    const std::unique_ptr<SqliteDeliveryStore> other = OtherProgram();
    store_->LoadSenders();
    store_->LoadReceivers();

    const SenderState mine{7, 3, {{1, "one", 10}, {2, "mine", 20}}};
    ASSERT_TRUE(store_->SaveSender(kAnnsKey, mine));
    ASSERT_TRUE(store_->SaveReceiver(kBobsKey, {{{5, 4}}}));
    EXPECT_FALSE(other->SaveSender(kAnnsKey, {7, 3, {{1, "one", 10}, {2, "theirs", 21}}}));
    EXPECT_EQ(other->LastFailure()->reason, Reason::StreamSavedElsewhere);
    EXPECT_FALSE(other->SaveReceiver(kBobsKey, {{{5, 2}}}));
    EXPECT_EQ(other->LastFailure()->reason, Reason::StreamSavedElsewhere);
    // A stream new to both: the second to begin it is refused as well.
    ASSERT_TRUE(store_->SaveSender(kBobsKey, {8, 1, {}}));
    EXPECT_FALSE(other->SaveSender(kBobsKey, {9, 1, {}}));
    EXPECT_EQ(SendersAfterRestart(),
              (std::map<QByteArray, SenderState>{{kAnnsKey, mine}, {kBobsKey, {8, 1, {}}}}));
    EXPECT_EQ(ReceiversAfterRestart().at(kBobsKey), (ReceiverState{{{5, 4}}}));

    // Having loaded what the first saved, the other goes on from there.
    EXPECT_EQ(other->LoadSenders().at(kAnnsKey), mine);
    const SenderState next{7, 4, {{1, "one", 10}, {2, "mine", 20}, {3, "theirs", 30}}};
    EXPECT_TRUE(other->SaveSender(kAnnsKey, next));
    EXPECT_EQ(SendersAfterRestart().at(kAnnsKey), next);
}

// A program takes up what another saved since it loaded or saved a stream, the file's stream
// itself read only then, and holds the stream again: its saves go through, the other's are
// refused until that one reloads in turn.
TEST_F(SqliteDeliveryStoreTest, AReloadTakesUpWhatAnotherProgramSavedAndHoldsTheStreamAgain) {
    ASSERT_TRUE(store_->SaveSender(kAnnsKey, {7, 2, {{1, "one", 10}}}));
    ASSERT_TRUE(store_->SaveReceiver(kBobsKey, {{{5, 1}}}));
    const std::unique_ptr<SqliteDeliveryStore> other = OtherProgram();
    EXPECT_EQ(other->ReloadSenderIfChanged(kAnnsKey), std::nullopt);
    EXPECT_EQ(other->ReloadReceiverIfChanged(kBobsKey), std::nullopt);
    EXPECT_EQ(other->ReloadSenderIfChanged(kBobsKey), std::nullopt);
    EXPECT_EQ(other->LastFailure(), std::nullopt);
    {
        const std::unique_ptr<SqliteDatabase> holder = HoldFile();
        EXPECT_FALSE(other->SaveReceiver(kBobsKey, {{{5, 2}}}));
    }
    // Still why the save failed, which a caller asks once the outbox or inbox gives up.
    EXPECT_EQ(other->ReloadReceiverIfChanged(kBobsKey), std::nullopt);
    EXPECT_EQ(other->LastFailure()->reason, Reason::PinsLocked);

    const SenderState mine{7, 3, {{1, "one", 10}, {2, "mine", 20}}};
    ASSERT_TRUE(store_->SaveSender(kAnnsKey, mine));
    ASSERT_TRUE(store_->SaveReceiver(kBobsKey, {{{5, 4}}}));
    ASSERT_TRUE(store_->SaveSender(kBobsKey, {8, 1, {}}));
    {
        // A reload waits for no writer.
        const std::unique_ptr<SqliteDatabase> holder = HoldFile();
        EXPECT_EQ(other->ReloadSenderIfChanged(kAnnsKey), mine);
    }
    EXPECT_EQ(other->ReloadSenderIfChanged(kAnnsKey), std::nullopt);
    EXPECT_EQ(other->ReloadReceiverIfChanged(kBobsKey), (ReceiverState{{{5, 4}}}));
    EXPECT_EQ(other->ReloadSenderIfChanged(kBobsKey), (SenderState{8, 1, {}}));

    const SenderState theirs{7, 4, {{2, "mine", 20}, {3, "theirs", 30}}};
    ASSERT_TRUE(other->SaveSender(kAnnsKey, theirs));
    ASSERT_TRUE(other->SaveReceiver(kBobsKey, {{{5, 6}}}));
    EXPECT_FALSE(store_->SaveSender(kAnnsKey, {7, 4, {{2, "mine", 20}, {3, "clash", 31}}}));
    EXPECT_FALSE(store_->SaveReceiver(kBobsKey, {{{5, 5}}}));
    EXPECT_EQ(store_->ReloadSenderIfChanged(kAnnsKey), theirs);
    EXPECT_EQ(store_->ReloadReceiverIfChanged(kBobsKey), (ReceiverState{{{5, 6}}}));
    const SenderState next{7, 5, {{3, "theirs", 30}, {4, "next", 40}}};
    EXPECT_TRUE(store_->SaveSender(kAnnsKey, next));
    EXPECT_TRUE(store_->SaveReceiver(kBobsKey, {{{5, 7}}}));
    EXPECT_FALSE(other->SaveSender(kAnnsKey, {7, 5, {{3, "theirs", 30}, {4, "clash", 41}}}));
    EXPECT_EQ(SendersAfterRestart().at(kAnnsKey), next);
    EXPECT_EQ(ReceiversAfterRestart().at(kBobsKey), (ReceiverState{{{5, 7}}}));
}

// The desktop program writes to Bob while he is away; `say` writes one line from a script and
// stops, having reached Bob or not; the desktop writes again, and Bob's key is proven. Every
// line has a number of its own, each is saved as it is written, and Bob is shown each once, in
// order; the desktop tells of every line it wrote or took up as delivered, once.
TEST_F(SqliteDeliveryStoreTest, TheDesktopProgramGoesOnFromALineSayWrote) {
    QTemporaryDir bobsHome;
    ASSERT_TRUE(bobsHome.isValid());
    const struct {
        const char* what;
        bool sayReachesBob;
        std::vector<quint64> deliveredAtDesktop;
    } cases[] = {
        {"say's line waits", false, {1, 2, 3}},
        {"say reaches Bob", true, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = QString::fromUtf8(c.what) + u".sqlite3"_s;
        const QString usersPath = home_.filePath(u"lanchat/"_s + file);
        const std::unique_ptr<SqliteDeliveryStore> bobsStore = OpenAt(bobsHome.filePath(file));
        delivery::Inbox bob(*bobsStore);
        std::vector<QByteArray> shown;
        std::map<quint64, QByteArray> numbered;
        auto carry = [&](delivery::Outbox& outbox, qint64 now) {
            for (const delivery::Outbox::Outgoing& outgoing : outbox.Poll(now)) {
                const auto [line, added] =
                    numbered.try_emplace(outgoing.record.sequence, outgoing.record.line);
                EXPECT_EQ(line->second, outgoing.record.line) << "numbered twice";
                const auto arrival = bob.LineArrived(kAnnsKey, outgoing.record);
                ASSERT_TRUE(arrival);
                shown.insert(shown.end(), arrival->shown.begin(), arrival->shown.end());
                outbox.ReceiptArrived(kBobsKey, arrival->receipt);
            }
        };

        const std::unique_ptr<SqliteDeliveryStore> desktopsStore = OpenAt(usersPath);
        delivery::Outbox desktop(*desktopsStore);
        EXPECT_EQ(desktop.Submit(kBobsKey, "a1", 0), 1u);
        {
            const std::unique_ptr<SqliteDeliveryStore> saysStore = OpenAt(usersPath);
            delivery::Outbox say(*saysStore);
            EXPECT_EQ(say.Submit(kBobsKey, "s1", 1), 2u);
            if (c.sayReachesBob) {
                say.KeyProven(kBobsKey);
            }
            carry(say, 1);
        }
        EXPECT_EQ(desktop.Submit(kBobsKey, "a2", 2), 3u);
        desktop.KeyProven(kBobsKey);
        carry(desktop, 3);

        EXPECT_EQ(shown, (std::vector<QByteArray>{"a1", "s1", "a2"}));
        std::vector<quint64> delivered;
        for (const delivery::Outbox::Change& change : desktop.TakeChanges()) {
            if (change.change.state == delivery::LineState::Delivered) {
                delivered.push_back(change.change.sequence);
            }
        }
        EXPECT_EQ(delivered, c.deliveredAtDesktop);
        EXPECT_TRUE(OpenAt(usersPath)->LoadSenders().at(kBobsKey).lines.empty());
    }
}

// Two programs of the user both have sessions with Ann, whose lines reach one or the other as
// her sessions go, and some of whose receipts are lost: every line is shown once, in order.
TEST_F(SqliteDeliveryStoreTest, TwoProgramsOfTheUserShowEachLineFromAKeyOnce) {
    QTemporaryDir annsHome;
    ASSERT_TRUE(annsHome.isValid());
    const std::unique_ptr<SqliteDeliveryStore> annsStore =
        OpenAt(annsHome.filePath(u"trust.sqlite3"_s));
    delivery::Outbox ann(*annsStore);
    ann.KeyProven(kBobsKey);
    const std::unique_ptr<SqliteDeliveryStore> otherStore = Open();
    delivery::Inbox programs[] = {delivery::Inbox(*store_), delivery::Inbox(*otherStore)};

    std::vector<QByteArray> written;
    std::vector<QByteArray> shown;
    int arrivals = 0;
    qint64 now = 0;
    for (int round = 0; round < 40; ++round, now += 600) {
        if (round < 12) {
            written.push_back("line " + QByteArray::number(round));
            ASSERT_TRUE(ann.Submit(kBobsKey, written.back(), now));
        }
        for (const delivery::Outbox::Outgoing& outgoing : ann.Poll(now)) {
            ++arrivals;
            const auto arrival = programs[arrivals % 3 % 2].LineArrived(kAnnsKey, outgoing.record);
            ASSERT_TRUE(arrival);
            shown.insert(shown.end(), arrival->shown.begin(), arrival->shown.end());
            if (arrivals % 2 == 0) {
                ann.ReceiptArrived(kBobsKey, arrival->receipt);
            }
        }
    }
    EXPECT_EQ(shown, written);
}

// Two programs writing to each other, each restarted from trust.sqlite3 (closed and opened
// again) now and then, with every other receipt lost: each line is shown once, in order.
TEST_F(SqliteDeliveryStoreTest, OutboxAndInboxOverTheFileShowEachLineOnceAcrossRestarts) {
    store_.reset();
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QString receiverPath = otherHome.filePath(u"lanchat/trust.sqlite3"_s);
    struct Program {
        QString path;
        std::unique_ptr<SqliteDeliveryStore> store;
        std::unique_ptr<delivery::Outbox> outbox;
        std::unique_ptr<delivery::Inbox> inbox;

        void Restart() {
            inbox.reset();
            outbox.reset();
            store.reset();
            TrustFailure failure;
            store = SqliteDeliveryStore::Open(path, &failure);
            ASSERT_TRUE(store) << ::testing::PrintToString(failure);
            outbox = std::make_unique<delivery::Outbox>(*store);
            inbox = std::make_unique<delivery::Inbox>(*store);
            outbox->KeyProven(kBobsKey);
        }
    };
    Program sender{path_, {}, {}, {}};
    Program receiver{receiverPath, {}, {}, {}};
    sender.Restart();
    receiver.Restart();

    constexpr int kLines = 12;
    std::vector<QByteArray> written;
    std::vector<QByteArray> shown;
    int receipts = 0;
    qint64 now = 0;
    for (int round = 0; round < 40; ++round, now += 600) {
        if (round < kLines) {
            written.push_back("line " + QByteArray::number(round));
            ASSERT_TRUE(sender.outbox->Submit(kBobsKey, written.back(), now));
        }
        if (round % 5 == 4) {
            sender.Restart();
            receiver.Restart();
        }
        for (const delivery::Outbox::Outgoing& outgoing : sender.outbox->Poll(now)) {
            const auto arrival = receiver.inbox->LineArrived(kAnnsKey, outgoing.record);
            ASSERT_TRUE(arrival);
            shown.insert(shown.end(), arrival->shown.begin(), arrival->shown.end());
            if (++receipts % 2 == 0) {
                sender.outbox->ReceiptArrived(kBobsKey, arrival->receipt);
            }
        }
    }
    EXPECT_EQ(shown, written);
    sender.Restart();
    EXPECT_TRUE(sender.store->LoadSenders().at(kBobsKey).lines.empty());
}

}  // namespace
}  // namespace lanchat::trust
