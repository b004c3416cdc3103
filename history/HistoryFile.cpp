/*
 * Names what went wrong with the history file as a HistoryFailure, whose reason is one
 * status-panel line prefixed by Off. It also creates the file and folder for the owner alone and
 * renames a damaged file aside. FailureFor and IsDamage look only at the primary result code in
 * the low byte, so extended codes map like their primary. DamagedFailure renames first, so its
 * reason can name the new path.
 */
#include "history/HistoryFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

QString Off(const QString& why) {
    return u"聊天记录已停用："_s + why;
}

// Renames the file and its WAL companions aside with the time in their names; nothing of a
// damaged history is deleted. Returns the new name of the file.
QString MoveAside(const QString& path) {
    // Milliseconds in the name keep two moves within one second from landing on the same name.
    const QString aside =
        path + u".damaged-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss-zzz"_s);
    // The -wal and -shm files move with the main file, so they stay paired with the damaged file
    // rather than a new one. Failed renames, such as a companion that does not exist, are ignored.
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s, QString()}) {
        QFile::rename(path + suffix, aside + suffix);
    }
    return aside;
}

HistoryFailure FailureForErrno(int error, const QString& path) {
    // Maps errno onto SQLite codes so creation errors give the same kinds: permission errors give
    // ReadOnly, no space or quota gives DiskFull, and anything else gives Unusable with the
    // system's message.
    if (error == EACCES || error == EPERM || error == EROFS) {
        return FailureFor(SQLITE_READONLY, path, {});
    }
    if (error == ENOSPC || error == EDQUOT) {
        return FailureFor(SQLITE_FULL, path, {});
    }
    return FailureFor(SQLITE_CANTOPEN, path, QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

bool IsDamage(int code) {
    // An extended code keeps its primary code in the low 8 bits.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

HistoryFailure FailureFor(int code, const QString& path, const QString& message) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {HistoryFailure::Kind::Locked, Off(u"%1 被另一个程序锁住"_s.arg(path))};
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return {HistoryFailure::Kind::ReadOnly, Off(u"%1 不可写入"_s.arg(path))};
        case SQLITE_FULL:
            return {HistoryFailure::Kind::DiskFull, Off(u"磁盘已满，%1 无法写入"_s.arg(path))};
        default:
            return {HistoryFailure::Kind::Unusable, Off(u"%1 无法使用（%2）"_s.arg(path, message))};
    }
}

HistoryFailure DamagedFailure(const QString& path) {
    const QString aside = MoveAside(path);
    return {HistoryFailure::Kind::Damaged,
            Off(u"%1 已损坏，已改名为 %2，下次启动时新建"_s.arg(path, aside))};
}

HistoryFailure NewerVersionFailure(const QString& path, qint64 version) {
    return {HistoryFailure::Kind::NewerVersion,
            Off(u"%1 由较新版本的 lanchat 写成（格式 %2），未作改动"_s.arg(path).arg(version))};
}

std::optional<HistoryFailure> MakeFileAndFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            return FailureFor(SQLITE_CANTOPEN, path, u"无法建立文件夹"_s);
        }
        // Only a folder made here is set to 0700; an existing one is left alone.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        return FailureForErrno(errno, path);
    }
    return std::nullopt;
}

}  // namespace lanchat
