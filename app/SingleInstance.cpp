#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace lanchat {

QString SingleInstance::LockPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return runtime + u'/' + QString::fromLatin1(kName) + u".lock"_s;
    }
    return u"/tmp/%1-%2.lock"_s.arg(QString::fromLatin1(kName)).arg(getuid());
}

bool SingleInstance::Acquire(const QString& path) {
    if (fd_ >= 0) {
        return true;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace lanchat
