#pragma once

// What the sender offers: the files and folders under the paths the user chose, each with
// the name the receiver sees and the place it is read from here.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "transfer/TcpFrames.h"

namespace lanchat::transfer {

struct OfferedFiles {
    std::vector<ListEntry> entries;   // what the receiver is told, folders before their contents
    std::vector<QString> localPaths;  // entries[i] is read from localPaths[i]
    quint32 fileCount = 0;
    quint64 totalSize = 0;
    QString firstName;  // the last element of the first path
};

// Walks the paths (symbolic links inside folders are left out); nothing, with the reason,
// when a path is missing or unreadable or the offer would hold too many entries.
std::optional<OfferedFiles> CollectOfferedFiles(const QStringList& paths, QString* error);

}  // namespace lanchat::transfer
