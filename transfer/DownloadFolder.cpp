#include "transfer/DownloadFolder.h"

#include <QStandardPaths>

namespace lanchat::transfer {

QString DefaultDownloadFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) +
           QStringLiteral("/lanchat");
}

}  // namespace lanchat::transfer
