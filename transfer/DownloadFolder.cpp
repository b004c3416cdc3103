/*
 * Creates folders and places finished files inside the download folder with POSIX calls on the
 * encoded paths, so that no link is followed and nothing already there is replaced, and it checks
 * free space. MakeFoldersInside walks a path one element at a time, and MoveToFreeName gives a
 * finished file the first numbered name that no file holds.
 */
#include "transfer/DownloadFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <cstdio>

#include "transfer/SafeNames.h"

namespace lanchat::transfer {

namespace {

// Bounds the search for a free name: after this many taken names, MoveToFreeName gives nothing.
constexpr int kNumberedNameTries = 10000;

}  // namespace

bool MakeFoldersInside(const QString& root, const QStringList& elements) {
    QString path = root;
    for (const QString& element : elements) {
        path += u'/' + element;
        struct stat status {};
        const QByteArray native = QFile::encodeName(path);
        // lstat, not stat: a link to a folder does not count as a folder here, so the walk cannot
        // leave root through a link.
        if (::lstat(native.constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                return false;
            }
        } else if (errno != ENOENT || ::mkdir(native.constData(), 0755) != 0) {
            return false;
        }
    }
    return true;
}

std::optional<QString> MoveToFreeName(const QString& from, const QString& wanted) {
    const QFileInfo wantedInfo(wanted);
    const QString folder = wantedInfo.path();
    const QByteArray source = QFile::encodeName(from);
    for (int n = 0; n < kNumberedNameTries; ++n) {
        const QString target = folder + u'/' + NumberedName(wantedInfo.fileName(), n);
        const QByteArray destination = QFile::encodeName(target);
        // RENAME_NOREPLACE makes the check and the rename one step; EEXIST moves on to the next
        // numbered form, and any other error ends the search at once.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(),
                        RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool HasFreeSpace(const QString& folder, quint64 bytes) {
    const QStorageInfo storage(folder);
    return storage.isValid() && static_cast<quint64>(storage.bytesAvailable()) >= bytes;
}

}  // namespace lanchat::transfer
