#pragma once

#include <QDateTime>

namespace lanchat {

// Where the chat reads the local date and time; tests set their own.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

class SystemClock final : public Clock {
  public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace lanchat
