/*
 * Builds the offer from the chosen paths. Every path is checked first, then each is added under
 * its own last name element, and a folder's whole tree follows it with names relative to that
 * element. Add grows entries and localPaths together, so index i matches in both. The whole offer
 * fails with a Failure when a path is unreadable or the entry count passes kListEntryLimit.
 */
#include "transfer/OfferedFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace lanchat::transfer {

namespace {

void Add(OfferedFiles& offered, const QFileInfo& info, const QString& name) {
    const bool isFolder = info.isDir();
    // Folders carry size 0 and do not count in fileCount or totalSize.
    const quint64 size = isFolder ? 0 : static_cast<quint64>(info.size());
    offered.entries.push_back({isFolder, name, size});
    offered.localPaths.push_back(info.absoluteFilePath());
    if (!isFolder) {
        ++offered.fileCount;
        offered.totalSize += size;
    }
}

// The folder's contents below it, sorted so that a folder comes before what it holds.
void AddFolderContents(OfferedFiles& offered, const QString& folder, const QString& name) {
    std::vector<std::pair<QString, QFileInfo>> found;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        // Symbolic links, and entries that are neither file nor folder (such as devices), are
        // skipped.
        if (info.isSymLink() || !(info.isDir() || info.isFile())) {
            continue;
        }
        // Example: folder /home/u/photos offered as "photos", file /home/u/photos/trip/a.jpg
        // becomes "photos/trip/a.jpg".
        found.emplace_back(name + u'/' + QDir(folder).relativeFilePath(info.filePath()), info);
    }
    // A string sorts before any longer string it is a prefix of, so "photos/trip" comes before
    // "photos/trip/a.jpg".
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [relative, info] : found) {
        Add(offered, info, relative);
    }
}

}  // namespace

std::optional<Failure> UnofferablePath(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isReadable() || !(info.isDir() || info.isFile())) {
            return Failure{FailureReason::PathUnreadable, path};
        }
    }
    return std::nullopt;
}

QString OfferedName(const QString& path) {
    const QFileInfo info(path);
    // Going through QDir means a folder path ending in a slash still gives the folder's name.
    return info.isDir() ? QDir(info.absoluteFilePath()).dirName() : info.fileName();
}

std::optional<OfferedFiles> CollectOfferedFiles(const QStringList& paths, Failure* failure) {
    if (std::optional<Failure> why = UnofferablePath(paths)) {
        *failure = std::move(*why);
        return std::nullopt;
    }
    OfferedFiles offered;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString name = OfferedName(path);
        if (offered.firstName.isEmpty()) {
            offered.firstName = name;
        }
        Add(offered, info, name);
        if (info.isDir()) {
            AddFolderContents(offered, info.absoluteFilePath(), name);
        }
        // The limit is checked after each chosen path, including a folder's whole contents. The
        // failure names no path.
        if (offered.entries.size() > kListEntryLimit) {
            *failure = {FailureReason::TooManyEntries, {}};
            return std::nullopt;
        }
    }
    return offered;
}

}  // namespace lanchat::transfer
