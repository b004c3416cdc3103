/*
 * Tests the channel at a file path through which a second start asks the running instance to show
 * its window again. ShowRequests listens and emits showRequested once per request, and the static
 * AskToShow tells whether a listener answered.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>

#include "app/ShowRequests.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// A second start asks from its own process; a thread stands in for it here, so that the
// running instance's event loop can answer meanwhile.
bool AskWhileRunning(const QString& path) {
    std::future<bool> asked =
        std::async(std::launch::async, [&] { return ShowRequests::AskToShow(path); });
    // The main thread runs its event loop every 10 ms until the asking thread finishes, because
    // the listener answers on this thread.
    while (asked.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return asked.get();
}

TEST(ShowRequests, ASecondStartBringsTheRunningInstancesWindowBack) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lock.show"_s);
    ShowRequests requests(path);
    ASSERT_TRUE(requests.IsListening());
    QSignalSpy shown(&requests, &ShowRequests::showRequested);
    EXPECT_TRUE(AskWhileRunning(path));
    // The signal can arrive after AskToShow returns, so the count is awaited for up to 2 s; the
    // second request shows the listener keeps serving.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 2000));
    EXPECT_TRUE(AskWhileRunning(path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }, 2000));
    // Only the user may connect.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

TEST(ShowRequests, WhatAKilledInstanceLeftIsReplacedAndNobodyListeningIsNoWait) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lock.show"_s);
    // With no file, or with a plain file left behind, AskToShow returns false without waiting. A
    // new ShowRequests then takes over the same path.
    EXPECT_FALSE(ShowRequests::AskToShow(path));
    {
        QFile left(path);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(ShowRequests::AskToShow(path));
    ShowRequests requests(path);
    EXPECT_TRUE(requests.IsListening());
    QSignalSpy shown(&requests, &ShowRequests::showRequested);
    EXPECT_TRUE(AskWhileRunning(path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 2000));
}

}  // namespace
}  // namespace lanchat
