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
    clock_.AdvanceMs(1500);
    const std::vector<ShownLine> more{Line("second"), Line("third")};
    recorder.Keep(more);
    EXPECT_TRUE(Kept().empty());  // nothing is written in the turn that keeps it

    // The batch timer hands them to the writer.
    ASSERT_TRUE(testing::WaitUntil([&] { return Kept().size() == 3; }));
    const std::vector<HistoryLine> kept = Kept();
    EXPECT_EQ(kept[0].text, "first");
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
        recorder.Flush();
        ASSERT_EQ(Kept().size(), 1u);
        const ShownLine closing = Line("at closing");
        recorder.Keep({&closing, 1});
    }
    const std::vector<HistoryLine> kept = Kept();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].text, "at closing");
}

TEST_F(HistoryRecorderTest, AFailedWriteIsSaidOnceAndTurnsKeepingOff) {
    HistoryRecorder recorder(Open(std::chrono::milliseconds(100)), clock_);
    QSignalSpy failed(&recorder, &HistoryRecorder::Failed);
    std::unique_ptr<SqliteDatabase> other;
    ASSERT_EQ(SqliteDatabase::Open(path_, &other), 0);
    ASSERT_EQ(other->Execute("BEGIN IMMEDIATE"), 0);

    const ShownLine line = Line("held up");
    recorder.Keep({&line, 1});
    recorder.Flush();
    EXPECT_FALSE(recorder.IsOn());
    ASSERT_EQ(other->Execute("ROLLBACK"), 0);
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
    HistoryRecorder recorder(Open(std::chrono::minutes(1)), clock_, {.backlog = 10});
    QSignalSpy notKept(&recorder, &HistoryRecorder::LinesNotKept);
    // Another program holds the file: the writer waits, and the backlog fills.
    std::unique_ptr<SqliteDatabase> other;
    ASSERT_EQ(SqliteDatabase::Open(path_, &other), 0);
    ASSERT_EQ(other->Execute("BEGIN IMMEDIATE"), 0);
    recorder.Keep(Numbered("flood", 25));
    ASSERT_TRUE(testing::WaitUntil([&] { return !notKept.isEmpty(); }));
    EXPECT_EQ(notKept[0][0].value<HistoryRecorder::Shortfall>(),
              HistoryRecorder::Shortfall::WriterBehind);

    ASSERT_EQ(other->Execute("ROLLBACK"), 0);
    recorder.Flush();
    const ShownLine after = Line("after");
    recorder.Keep({&after, 1});
    recorder.Flush();
    const std::vector<HistoryLine> kept = Kept();
    ASSERT_EQ(kept.size(), 12u);
    EXPECT_EQ(kept[0].text, "flood 0");
    EXPECT_EQ(kept[9].text, "flood 9");
    EXPECT_EQ(kept[10].notKept, (NotKept{.lines = 15, .participants = 0}));
    EXPECT_EQ(kept[10].text, "");
    EXPECT_EQ(kept[11].text, "after");
    EXPECT_EQ(notKept.size(), 1);
}

TEST_F(HistoryRecorderTest, ClosingWaitsNoLongerThanItsTimeAndCountsWhatItCouldNotWrite) {
    HistoryRecorder recorder(Open(std::chrono::minutes(1)), clock_, {.backlog = 10});
    QSignalSpy notKept(&recorder, &HistoryRecorder::LinesNotKept);
    std::unique_ptr<SqliteDatabase> other;
    ASSERT_EQ(SqliteDatabase::Open(path_, &other), 0);
    ASSERT_EQ(other->Execute("BEGIN IMMEDIATE"), 0);
    recorder.Keep(Numbered("flood", 25));

    QElapsedTimer closing;
    closing.start();
    EXPECT_EQ(recorder.Close(), 25);  // 10 waited for the writer, 15 found no room
    // Well below the minute the store would wait for the file, whatever the machine's load.
    EXPECT_LT(closing.elapsed(), 10'000);
    EXPECT_EQ(notKept.size(), 1);
    ASSERT_EQ(other->Execute("ROLLBACK"), 0);
    EXPECT_TRUE(Kept().empty());
    const ShownLine late = Line("after closing");
    recorder.Keep({&late, 1});
    EXPECT_EQ(recorder.Close(), 25);
    EXPECT_TRUE(Kept().empty());
}

}  // namespace
}  // namespace lanchat
