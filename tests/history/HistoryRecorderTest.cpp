/*
 * Checks how the history recorder keeps shown lines, against a real store in a temporary folder,
 * with a fake clock giving the times lines are kept. What was written is read back through
 * reader_, a second store opened in SetUp. Lines handed to Keep are written later by the batch
 * timer, or at once by Flush, Close or the destructor. Tests that need the writer held up take the
 * file's write lock from another connection with HoldFile and roll it back once the limits have
 * shown. Tests that wait for the writer poll with WaitUntil.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "history/HistoryRecorder.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

namespace lanchat {
namespace {

ShownLine Line(const QByteArray& text) {
    return {.inPublic = true,
            .sender = "10.0.0.2",
            .nickname = "Ann",
            .machineId = "PC-2",
            .target = "255.255.255.255",
            .faceIndex = 3,
            .text = text};
}

class HistoryRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        path_ = folder_.filePath(QStringLiteral("history.sqlite3"));
        // Opened before any recorder, so the file and its tables exist for the recorders and for
        // HoldFile.
        reader_ = Open();
        ASSERT_TRUE(reader_);
    }

    std::unique_ptr<HistoryStore> Open(
        std::chrono::milliseconds busyTimeout = HistoryStore::kBusyTimeout) {
        HistoryFailure failure;
        std::unique_ptr<HistoryStore> store = HistoryStore::Open(path_, &failure, busyTimeout);
        EXPECT_TRUE(store) << failure.reason.toStdString();
        return store;
    }

    // Another connection that holds the file in a write transaction, begun once the
    // recorder's first turn, which looks at the index and the file's size, is done.
    std::unique_ptr<SqliteDatabase> HoldFile() {
        std::unique_ptr<SqliteDatabase> other;
        EXPECT_EQ(SqliteDatabase::Open(path_, &other), 0);
        EXPECT_TRUE(testing::WaitUntil([&] { return other->Execute("BEGIN IMMEDIATE") == 0; }));
        return other;
    }

    std::vector<HistoryLine> Kept() {
        HistoryQuery everything;
        everything.order = HistoryQuery::Order::OldestFirst;
        std::vector<HistoryLine> found;
        EXPECT_FALSE(reader_->Search(everything, &found));
        return found;
    }

    QTemporaryDir folder_;
    QString path_;
    std::unique_ptr<HistoryStore> reader_;
    testing::FakeClock clock_;
};

TEST_F(HistoryRecorderTest, LinesWaitForTheBatchAndCarryTheTimeTheyWereKept) {
    HistoryRecorder recorder(Open(), clock_);
    recorder.SetLocalAddress("10.0.0.1");
    const ShownLine first = Line("first");
    recorder.Keep({&first, 1});
    // The fake clock moves 1.5 s between the two Keeps, so the first line was kept 1500 ms before
    // the others.
    clock_.AdvanceMs(1500);
    const std::vector<ShownLine> more{Line("second"), Line("third")};
    recorder.Keep(more);
    EXPECT_TRUE(Kept().empty());  // nothing is written in the turn that keeps it

    // The batch timer hands them to the writer.
    ASSERT_TRUE(testing::WaitUntil([&] { return Kept().size() == 3; }));
    const std::vector<HistoryLine> kept = Kept();
    EXPECT_EQ(kept[0].text, "first");
    // Kept times come from the clock at Keep, not at writing, and the local address from
    // SetLocalAddress.
    EXPECT_EQ(kept[0].KeptAt(), clock_.Now().addMSecs(-1500));
    EXPECT_EQ(kept[2].text, "third");
    EXPECT_EQ(kept[2].KeptAt(), clock_.Now());
    EXPECT_EQ(kept[2].faceIndex, 3);
    EXPECT_EQ(kept[2].localAddress, "10.0.0.1");
}

TEST_F(HistoryRecorderTest, FlushAndTheDestructorWriteWhatIsPending) {
    {
        HistoryRecorder recorder(Open(), clock_);
        const ShownLine flushed = Line("flushed");
        recorder.Keep({&flushed, 1});
        // Flush writes before it returns, so the line is there without waiting.
        recorder.Flush();
        ASSERT_EQ(Kept().size(), 1u);
        const ShownLine closing = Line("at closing");
        recorder.Keep({&closing, 1});
    }
    // Destroying the recorder at the brace above wrote the second line, with no Flush.
    const std::vector<HistoryLine> kept = Kept();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].text, "at closing");
}

TEST_F(HistoryRecorderTest, AFailedWriteIsSaidOnceAndTurnsKeepingOff) {
    // A 100 ms busy timeout makes the held file fail the write quickly, as Locked.
    HistoryRecorder recorder(Open(std::chrono::milliseconds(100)), clock_);
    QSignalSpy failed(&recorder, &HistoryRecorder::Failed);
    const std::unique_ptr<SqliteDatabase> other = HoldFile();

    const ShownLine line = Line("held up");
    recorder.Keep({&line, 1});
    recorder.Flush();
    // The write that Flush tried has failed and turned keeping off.
    EXPECT_FALSE(recorder.IsOn());
    ASSERT_EQ(other->Execute("ROLLBACK"), 0);
    // After the rollback the file is free, yet this Keep writes nothing and raises no second
    // Failed.
    recorder.Keep({&line, 1});
    recorder.Flush();

    // What the writes said was posted before Flush returned: delivering it shows it all.
    ASSERT_TRUE(testing::WaitUntil([&] { return !failed.isEmpty(); }));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].value<HistoryFailure>().kind, HistoryFailure::Kind::Locked);
    EXPECT_TRUE(Kept().empty());
}

std::vector<ShownLine> Numbered(const QByteArray& tag, int count) {
    std::vector<ShownLine> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(Line(tag + ' ' + QByteArray::number(i)));
    }
    return lines;
}

TEST_F(HistoryRecorderTest, AFullBacklogCountsWhatItCannotHoldSaysSoOnceAndTellsOfItInItsPlace) {
    // A backlog of 10 lines and a busy timeout of a minute: the writer waits on the held file
    // rather than failing.
    HistoryRecorder recorder(Open(std::chrono::minutes(1)), clock_, {.backlog = 10});
    QSignalSpy notKept(&recorder, &HistoryRecorder::LinesNotKept);
    // Another program holds the file: the writer waits, and the backlog fills.
    const std::unique_ptr<SqliteDatabase> other = HoldFile();
    // Of 25 lines, 10 fit the backlog and 15 find no room.
    recorder.Keep(Numbered("flood", 25));
    ASSERT_TRUE(testing::WaitUntil([&] { return !notKept.isEmpty(); }));
    EXPECT_EQ(notKept[0][0].value<HistoryRecorder::Shortfall>(),
              HistoryRecorder::Shortfall::WriterBehind);

    ASSERT_EQ(other->Execute("ROLLBACK"), 0);
    // Once the lock is gone, the 10 waiting lines are written, then a note of the 15 in the place
    // they were lost, before "after".
    recorder.Flush();
    const ShownLine after = Line("after");
    recorder.Keep({&after, 1});
    recorder.Flush();
    const std::vector<HistoryLine> kept = Kept();
    ASSERT_EQ(kept.size(), 12u);
    EXPECT_EQ(kept[0].text, "flood 0");
    EXPECT_EQ(kept[9].text, "flood 9");
    // The note counts 15 lines and no participants, with empty text.
    EXPECT_EQ(kept[10].notKept, (NotKept{.lines = 15, .participants = 0}));
    EXPECT_EQ(kept[10].text, "");
    EXPECT_EQ(kept[11].text, "after");
    EXPECT_EQ(notKept.size(), 1);
}

TEST_F(HistoryRecorderTest, ClosingWaitsNoLongerThanItsTimeAndCountsWhatItCouldNotWrite) {
    HistoryRecorder recorder(Open(std::chrono::minutes(1)), clock_, {.backlog = 10});
    QSignalSpy notKept(&recorder, &HistoryRecorder::LinesNotKept);
    const std::unique_ptr<SqliteDatabase> other = HoldFile();
    recorder.Keep(Numbered("flood", 25));

    QElapsedTimer closing;
    closing.start();
    EXPECT_EQ(recorder.Close(), 25);  // 10 waited for the writer, 15 found no room
    // Well below the minute the store would wait for the file, whatever the machine's load.
    EXPECT_LT(closing.elapsed(), 10'000);
    // Close gave up on the 10 waiting lines without a second signal, and nothing reaches the file
    // even after the rollback.
    EXPECT_EQ(notKept.size(), 1);
    ASSERT_EQ(other->Execute("ROLLBACK"), 0);
    EXPECT_TRUE(Kept().empty());
    const ShownLine late = Line("after closing");
    // Lines kept after closing are dropped uncounted: Close again gives the same 25.
    recorder.Keep({&late, 1});
    EXPECT_EQ(recorder.Close(), 25);
    EXPECT_TRUE(Kept().empty());
}

std::vector<ShownLine> From(const QByteArray& address, int count) {
    std::vector<ShownLine> lines = Numbered(address, count);
    for (ShownLine& line : lines) {
        line.sender = address;
    }
    return lines;
}

TEST_F(HistoryRecorderTest, AFloodFromOthersIsCountedAndToldOfWhileTheUsersOwnLinesAreAllKept) {
    KeepLimits limits;
    // Each other participant keeps a burst of 3 lines and gains no more in a minute; everyone
    // together may keep 100.
    limits.quota = {.perParticipant = {.burst = 3, .perMinute = 0},
                    .everyone = {.burst = 100, .perMinute = 0},
                    .quietAfter = std::chrono::milliseconds(20)};
    HistoryRecorder recorder(Open(), clock_, limits);
    recorder.SetLocalAddress("10.0.0.1");
    QSignalSpy notKept(&recorder, &HistoryRecorder::LinesNotKept);
    recorder.Keep(From("10.0.0.2", 50));
    recorder.Keep(From("10.0.0.1", 50));
    ASSERT_EQ(notKept.size(), 1);
    EXPECT_EQ(notKept[0][0].value<HistoryRecorder::Shortfall>(),
              HistoryRecorder::Shortfall::SentTooFast);
    // Told of once the flood has been quiet for a while.
    clock_.AdvanceMs(20);
    // Advancing by exactly quietAfter ends the run. 54 is 3 plus 50 lines and one note.
    ASSERT_TRUE(testing::WaitUntil([&] { return Kept().size() == 54; }));
    std::vector<HistoryLine> kept = Kept();
    EXPECT_EQ(kept[2].text, "10.0.0.2 2");
    EXPECT_EQ(kept[52].text, "10.0.0.1 49");
    // The note stands for 47 lines from one participant and carries the flooder's address and
    // nickname.
    EXPECT_EQ(kept[53].notKept, (NotKept{.lines = 47, .participants = 1}));
    EXPECT_EQ(kept[53].sender, "10.0.0.2");
    EXPECT_EQ(kept[53].nickname, "Ann");

    // A run not yet told of when the program closes is told of then.
    recorder.Keep(From("10.0.0.3", 10));
    recorder.Close();
    kept = Kept();
    ASSERT_EQ(kept.size(), 58u);
    EXPECT_EQ(kept[57].notKept, (NotKept{.lines = 7, .participants = 1}));
    EXPECT_EQ(kept[57].sender, "10.0.0.3");
    EXPECT_EQ(notKept.size(), 1);
}

TEST_F(HistoryRecorderTest, AFileOverItsBoundLosesItsOldestLinesOnceTheWriterStarts) {
    std::vector<KeptLine> lines;
    for (const ShownLine& line : Numbered("old", 5000)) {
        lines.push_back({clock_.Now(), line});
    }
    ASSERT_FALSE(reader_->Append(lines));
    qint64 used = 0;
    ASSERT_FALSE(reader_->UsedBytes(&used));
    // A bound of half the bytes in use, so the file is over it before anything is kept.
    HistoryRecorder recorder(Open(), clock_, {.storeBytes = used / 2});
    // Trimming comes from the writer's start alone: nothing is handed to Keep.
    ASSERT_TRUE(testing::WaitUntil([&] {
        qint64 now = 0;
        return !reader_->UsedBytes(&now) && now <= used / 2;
    }));
    const std::vector<HistoryLine> oldest = Kept();
    ASSERT_FALSE(oldest.empty());
    EXPECT_NE(oldest.front().text, "old 0");
    // The query's own order with limit 1 gives "old 4999", the last line appended, which trimming
    // left in place.
    HistoryQuery newestFirst;
    newestFirst.limit = 1;
    std::vector<HistoryLine> newest;
    ASSERT_FALSE(reader_->Search(newestFirst, &newest));
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].text, "old 4999");
}

}  // namespace
}  // namespace lanchat
