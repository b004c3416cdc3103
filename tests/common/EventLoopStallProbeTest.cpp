/*
 * Tests EventLoopStallProbe by blocking the test thread with a sleep and then waiting for the
 * probe to report the stall. Given a path, the probe writes a file of "name value" lines, read
 * back through Figure; without one, it keeps the largest lateness for LargestMs. FromEnvironment
 * gives a probe only when LANCHAT_LATENCY_LOG names a file.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "common/EventLoopStallProbe.h"
#include "support/FileBytes.h"
#include "support/WaitUntil.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// The number after a name at the start of a line of the probe's file; -1 when absent.
qint64 Figure(const QByteArray& report, QByteArrayView name) {
    // Only the first two space-separated words of a line count, so "largest_ms 312" gives 312.
    for (const QByteArray& line : report.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words[0] == name) {
            return words[1].toLongLong();
        }
    }
    return -1;
}

// Read from steady_clock, the same kind of clock the probe's stall_at_ms is compared against.
qint64 MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(EventLoopStallProbe, RecordsABlockedEventLoopWithItsTime) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"latency"_s);
    EventLoopStallProbe probe(path);
    // Lets the probe start before the thread is blocked.
    testing::RunEventsFor(50);

    const qint64 blockedAt = MonotonicMs();
    // A 300 ms block must count over 200 ms and over 100 ms; the largest figure need only reach
    // 280 to allow for timer slack.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return Figure(testing::FileBytes(path), "over_200ms") >= 1; }, 3000))
        << testing::FileBytes(path).toStdString();

    const QByteArray report = testing::FileBytes(path);
    EXPECT_GE(Figure(report, "largest_ms"), 280) << report.toStdString();
    EXPECT_GE(Figure(report, "over_100ms"), 1) << report.toStdString();
    // The stall is dated where the thread stopped answering, on the clock other processes read.
    const qint64 stallAt = Figure(report, "stall_at_ms");
    // The stall must be dated within 100 ms of when the sleep began.
    EXPECT_GE(stallAt, blockedAt - 100) << report.toStdString();
    EXPECT_LE(stallAt, blockedAt + 100) << report.toStdString();
}

// lanchat-peer's use: the largest lateness, asked at the end.
TEST(EventLoopStallProbe, WithoutAFileKeepsTheLargestForItsOwner) {
    EventLoopStallProbe probe;
    testing::RunEventsFor(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(testing::WaitUntil([&] { return probe.LargestMs() >= 280; }, 3000))
        << probe.LargestMs();
}

TEST(EventLoopStallProbe, RunsOnlyWhenTheEnvironmentNamesAFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"from-environment"_s);
    qunsetenv("LANCHAT_LATENCY_LOG");
    EXPECT_EQ(EventLoopStallProbe::FromEnvironment(), nullptr);

    qputenv("LANCHAT_LATENCY_LOG", path.toLocal8Bit());
    const std::unique_ptr<EventLoopStallProbe> probe = EventLoopStallProbe::FromEnvironment();
    // The variable is cleared right after creation so later tests start no probe, yet this probe
    // must still write its file, seen once largest_ms is 0 or more.
    qunsetenv("LANCHAT_LATENCY_LOG");
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(testing::WaitUntil(
        [&] { return Figure(testing::FileBytes(path), "largest_ms") >= 0; }, 3000));
}

}  // namespace
}  // namespace lanchat
