#pragma once

// What the sender offers: the files and folders under the paths the user chose, each with
// the name the receiver sees and the place it is read from here.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "transfer/Failure.h"
#include "transfer/TcpFrames.h"

namespace lanchat::transfer {

struct OfferedFiles {
    std::vector<ListEntry> entries;   // what the receiver is told, folders before their contents
    std::vector<QString> localPaths;  // entries[i] is read from localPaths[i]
    quint32 fileCount = 0;
    quint64 totalSize = 0;
    QString firstName;  // the last element of the first path
};

// Why one of the chosen paths cannot be offered (missing, unreadable, neither file nor
// folder), or nothing; quick, as it does not walk the folders.
std::optional<Failure> UnofferablePath(const QStringList& paths);

// The name the receiver sees for a chosen file or folder.
QString OfferedName(const QString& path);

// Walks the paths (symbolic links inside folders are left out), which may take a while for
// large folders; nothing, with the reason, when a path cannot be offered or the offer would
// hold too many entries.
std::optional<OfferedFiles> CollectOfferedFiles(const QStringList& paths, Failure* failure);

}  // namespace lanchat::transfer
