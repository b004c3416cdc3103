#pragma once

#include "chat/Clock.h"

namespace lanchat::testing {

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
  public:
    QDateTime Now() const override { return now_; }
    void Set(const QDateTime& now) { now_ = now; }
    void AdvanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }

  private:
    QDateTime now_{QDate(2026, 12, 13), QTime(9, 0)};
};

}  // namespace lanchat::testing
