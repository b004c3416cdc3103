#pragma once

#include <QString>

namespace lanchat {

// One running program per logged-on user: an exclusive lock on a file named after the
// lock's name in the user's runtime folder. The kernel drops the lock with the process,
// so a killed holder frees it.
class SingleInstance {
  public:
    static constexpr const char* kName = "QTKPROVASIN";

    // The folder: $XDG_RUNTIME_DIR, else /tmp with the user id in the file name.
    static QString LockPath();

    // Takes the lock; false when another process holds it (or it cannot be opened).
    bool Acquire(const QString& path = LockPath());

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace lanchat
