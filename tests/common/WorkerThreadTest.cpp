/*
 * Tests WorkerThread, a named thread that starts on its first Post, runs posted work in order on
 * itself, and offers Call to run work there and wait for it. Marker records which thread its
 * destructor ran on, so the test can check that objects handed over with Adopt are deleted on the
 * worker when it stops. Stop on a worker that never started leaves it unstarted.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <atomic>
#include <vector>

#include "common/WorkerThread.h"

namespace lanchat {
namespace {

// Notes the thread it is destroyed on.
class Marker : public QObject {
  public:
    explicit Marker(std::atomic<QThread*>& deletedOn) : deletedOn_(deletedOn) {}
    ~Marker() override { deletedOn_ = QThread::currentThread(); }

  private:
    std::atomic<QThread*>& deletedOn_;
};

TEST(WorkerThreadTest, RunsPostedWorkInOrderOnItsThreadStartingAtFirstUse) {
    WorkerThread worker(QStringLiteral("test worker"));
    EXPECT_FALSE(worker.Started());
    std::vector<int> order;  // written on the worker only, read after Call has returned
    bool everyPostOnWorker = true;
    for (int i = 0; i < 100; ++i) {
        worker.Post([&, i] {
            // Each posted task checks that it runs on the worker.
            everyPostOnWorker = everyPostOnWorker && worker.IsCurrent();
            order.push_back(i);
        });
    }
    // Post alone started the thread.
    EXPECT_TRUE(worker.Started());
    EXPECT_FALSE(worker.IsCurrent());
    bool callOnWorker = false;
    bool nestedRanInline = false;
    // The order checks below rely on Call returning only after everything posted before it has
    // run.
    worker.Call([&] {
        callOnWorker = worker.IsCurrent();
        worker.Call([&] { nestedRanInline = true; });  // would wait for ever if queued
    });
    EXPECT_TRUE(everyPostOnWorker);
    EXPECT_TRUE(callOnWorker);
    EXPECT_TRUE(nestedRanInline);
    ASSERT_EQ(order.size(), 100U);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(WorkerThreadTest, DeletesAdoptedObjectsOnItsThreadAsItStops) {
    std::atomic<QThread*> keptDeletedOn = nullptr;
    std::atomic<QThread*> earlyDeletedOn = nullptr;
    QThread* workerThread = nullptr;
    {
        WorkerThread worker(QStringLiteral("test worker"));
        auto* kept = new Marker(keptDeletedOn);
        auto* early = new Marker(earlyDeletedOn);
        worker.Adopt(kept);
        worker.Adopt(early);
        worker.Call([&] {
            workerThread = QThread::currentThread();
            EXPECT_TRUE(OnThreadOf(*kept));
            delete early;  // its owner is done with it before the thread stops
        });
        EXPECT_EQ(earlyDeletedOn.load(), workerThread);
        // Adopting alone does not delete: kept lives until Stop.
        EXPECT_EQ(keptDeletedOn.load(), nullptr);
        worker.Stop();
        EXPECT_EQ(keptDeletedOn.load(), workerThread);
    }
    // The worker ran on a thread other than the test's.
    EXPECT_NE(workerThread, QThread::currentThread());
}

TEST(WorkerThreadTest, StoppingANeverStartedThreadDoesNothing) {
    WorkerThread worker(QStringLiteral("test worker"));
    worker.Stop();
    EXPECT_FALSE(worker.Started());
}

}  // namespace
}  // namespace lanchat
