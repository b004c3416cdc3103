#pragma once

#include <QDateTime>

namespace lanchat {

// Where the chat reads the local date and time; tests set their own.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

// The machine's local time. Asking the C library for local time re-reads the time zone
// file on every call when TZ is unset, which would cost more than handling a chat line;
// the offset from UTC is therefore looked up once a minute, the granularity at which
// zones change it.
class SystemClock final : public Clock {
  public:
    QDateTime Now() const override;

  private:
    mutable qint64 offsetMinute_ = -1;
    mutable int offsetSeconds_ = 0;
};

}  // namespace lanchat
