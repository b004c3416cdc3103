#pragma once

// Folders of files as the transfer tests make and compare them.

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include "support/FileBytes.h"

namespace lanchat::testing {

// Writes the bytes as the whole file, making the folders it is in; false when that failed.
inline bool WriteFileWithFolders(const QString& path, QByteArrayView bytes) {
    return QDir().mkpath(QFileInfo(path).path()) && WriteFileBytes(path, bytes);
}

// Every file and folder under the folder, relative, sorted; folders end with '/'.
inline QStringList FileTree(const QString& folder) {
    QStringList tree;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        tree.append(QDir(folder).relativeFilePath(walk.filePath()) +
                    (walk.fileInfo().isDir() ? QStringLiteral("/") : QString()));
    }
    tree.sort();
    return tree;
}

}  // namespace lanchat::testing
