/*
 * Keeps one running program per user with a flock on a file in a folder private to the user.
 * Acquire() checks the /tmp fallback folder only when there is no runtime folder. It then opens
 * the lock file, checks who owns it and takes the lock without waiting. fd_ holds the lock until
 * the destructor closes it. Every failure stores its reason through Fail for Problem().
 */
#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/XdgFolders.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString SingleInstance::LockFolder() {
    const QString runtime = XdgFolders().RuntimeFolder();
    // For example, uid 1000 with no runtime folder gives "/tmp/lanchat-1000".
    return runtime.isEmpty() ? u"/tmp/lanchat-%1"_s.arg(getuid()) : runtime;
}

QString SingleInstance::LockPath() {
    return LockFolder() + u'/' + QString::fromLatin1(kName) + u".lock"_s;
}

QString SingleInstance::PrivateFolderProblem(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    // An existing entry (EEXIST) is not an error here; the checks below decide whether it is fit.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return u"无法建立文件夹 %1：%2"_s.arg(folder, SystemError(errno));
    }
    struct stat status {};
    // lstat, not stat, so a link at that name is seen as a link rather than as its target.
    if (::lstat(name.constData(), &status) != 0) {
        return u"无法检查文件夹 %1：%2"_s.arg(folder, SystemError(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        return u"%1 是一个符号链接，不是本用户的私有文件夹"_s.arg(folder);
    }
    if (!S_ISDIR(status.st_mode)) {
        return u"%1 不是文件夹"_s.arg(folder);
    }
    if (status.st_uid != geteuid()) {
        return u"文件夹 %1 属于另一个用户（uid %2）"_s.arg(folder).arg(status.st_uid);
    }
    // Any group or other bit fails the check; mode 0755 shows as "755" (width 3, base 8, padded
    // with '0').
    if ((status.st_mode & 077) != 0) {
        return u"文件夹 %1 对其他用户开放（权限 %2），应为 700"_s.arg(folder).arg(
            status.st_mode & 0777, 3, 8, QChar(u'0'));
    }
    return {};
}

SingleInstance::Outcome SingleInstance::Acquire() {
    // A runtime folder set by the session is the user's own already.
    if (XdgFolders().RuntimeFolder().isEmpty()) {
        if (QString problem = PrivateFolderProblem(LockFolder()); !problem.isEmpty()) {
            return Fail(std::move(problem));
        }
    }
    return Acquire(LockPath());
}

SingleInstance::Outcome SingleInstance::Acquire(const QString& path) {
    // A repeated call after success keeps the descriptor already held instead of opening the file
    // again.
    if (fd_ >= 0) {
        return Outcome::kAcquired;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Fail(u"无法建立锁文件 %1：%2"_s.arg(path, SystemError(errno)));
    }
    // Another user's file would let that user lock this one out.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_uid != geteuid()) {
        ::close(fd);
        return Fail(u"锁文件 %1 属于另一个用户（uid %2）"_s.arg(path).arg(status.st_uid));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may change it.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return Outcome::kHeldElsewhere;
        }
        return Fail(u"无法锁定锁文件 %1：%2"_s.arg(path, SystemError(error)));
    }
    // Keeping the descriptor open is what holds the lock.
    fd_ = fd;
    return Outcome::kAcquired;
}

SingleInstance::Outcome SingleInstance::Fail(QString problem) {
    problem_ = std::move(problem);
    return Outcome::kFailed;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace lanchat
