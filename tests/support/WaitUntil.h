#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace lanchat::testing {

// Runs the event loop until the condition holds or the time is up; the condition's value.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 2000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while, for checking that something does not happen.
inline void RunEventsFor(int ms) {
    WaitUntil([] { return false; }, ms);
}

}  // namespace lanchat::testing
