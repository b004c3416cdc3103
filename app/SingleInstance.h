#pragma once

#include <QString>

namespace lanchat {

// One running program per logged-on user: an exclusive lock on a file named after the
// lock's name in the user's runtime folder. The kernel drops the lock with the process,
// so a killed holder frees it. A lock that cannot be made is a failure with a reason to
// show, never a quiet second start.
class SingleInstance {
  public:
    static constexpr const char* kName = "QTKPROVASIN";

    enum class Outcome { kAcquired, kHeldElsewhere, kFailed };

    // The folder: $XDG_RUNTIME_DIR, else a folder of this user's own in /tmp, which anyone
    // could otherwise create first: "lanchat-" and the user id.
    static QString LockFolder();
    static QString LockPath();

    // Makes the folder with mode 0700 when it is missing, then checks that it is a folder,
    // not a link, owned by this user and closed to everyone else. The reason, for the
    // user, when it is not; empty when it is.
    static QString PrivateFolderProblem(const QString& folder);

    // Takes the lock on the file, in LockFolder() unless a path is given. kHeldElsewhere
    // when another process holds it; kFailed, with Problem() saying why, when the private
    // folder is unfit or the file cannot be opened or belongs to another user.
    Outcome Acquire();
    Outcome Acquire(const QString& path);

    const QString& Problem() const { return problem_; }

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

  private:
    Outcome Fail(QString problem);

    int fd_ = -1;
    QString problem_;
};

}  // namespace lanchat
