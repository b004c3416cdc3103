/*
 * Opens the user's data folder as a descriptor after making it, and refuses a link, a non-folder,
 * a folder of another user or one that others may write into. Files are then opened relative to
 * that descriptor and checked with fstat on the open file, so the checks and the later use concern
 * the same object.
 */
#include "trust/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace lanchat::trust {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kOthersAny = S_IRWXG | S_IRWXO;

}  // namespace

std::optional<PrivateFolder> PrivateFolder::Open(const QString& path, TrustFailure* failure) {
    const QByteArray name = QFile::encodeName(path);
    // An existing folder (EEXIST) is accepted and keeps its mode; only a new folder is made 0700.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
        (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)) {
        *failure = {TrustFailureReason::FolderNotMade, path, errno};
        return std::nullopt;
    }
    UniqueFd folder(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsOpen()) {
        // O_NOFOLLOW turns a link in the folder's place into ELOOP, and O_DIRECTORY turns a plain
        // file into ENOTDIR.
        const bool notAFolder = errno == ELOOP || errno == ENOTDIR;
        *failure = {
            notAFolder ? TrustFailureReason::FolderNotAFolder : TrustFailureReason::FolderNotMade,
            path, errno};
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(folder.Get(), &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & kOthersWrite) != 0) {
        *failure = {TrustFailureReason::FolderNotOwn, path, 0};
        return std::nullopt;
    }
    return PrivateFolder(path, std::move(folder));
}

PrivateFolder::Found PrivateFolder::OpenOwnFile(const QString& name, int flags, UniqueFd* file,
                                                TrustFailure* failure) const {
    const QString path = PathOf(name);
    *file = UniqueFd(::openat(folder_.Get(), QFile::encodeName(name).constData(),
                              flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!file->IsOpen()) {
        // A missing file is not a failure, and failure is left untouched.
        if (errno == ENOENT) {
            return Found::Missing;
        }
        const bool notAFile = errno == ELOOP || errno == EISDIR || errno == ENXIO;
        *failure = {notAFile ? TrustFailureReason::NotAFile : TrustFailureReason::Unreadable, path,
                    errno};
        return Found::Failed;
    }
    struct stat status {};
    if (::fstat(file->Get(), &status) != 0) {
        *failure = {TrustFailureReason::Unreadable, path, errno};
    } else if (!S_ISREG(status.st_mode)) {
        *failure = {TrustFailureReason::NotAFile, path, 0};
    } else if (status.st_uid != ::geteuid()) {
        *failure = {TrustFailureReason::NotOwn, path, 0};
    } else if ((status.st_mode & kOthersAny) != 0) {
        *failure = {TrustFailureReason::Exposed, path, 0};
    } else {
        return Found::File;
    }
    *file = UniqueFd();
    return Found::Failed;
}

}  // namespace lanchat::trust
