/*
 * Checks that SystemClock::Now gives local time with the local UTC offset, bracketed by two
 * currentDateTime reads, over three calls so that the cached-offset path is also exercised.
 */
#include <gtest/gtest.h>

#include "chat/Clock.h"

namespace lanchat {
namespace {

TEST(SystemClock, TellsTheLocalTimeOfDay) {
    const SystemClock clock;
    for (int i = 0; i < 3; ++i) {  // the second call answers from the cached offset
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.Now();
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        EXPECT_EQ(now.offsetFromUtc(), after.offsetFromUtc());
        EXPECT_LE(before.time().secsTo(now.time()), 1);
    }
}

}  // namespace
}  // namespace lanchat
