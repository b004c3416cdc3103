/*
 * Finds built-in resources by name without regard to case. Every file under ":/builtin" and its
 * subfolders is listed once, keyed by its lower-cased complete base name: "a.b.bmp" gives "a.b".
 */
#include "resources/BuiltinResource.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace lanchat {

namespace {

// Lower-case name -> resource path, listed once.
const QHash<QString, QString>& ResourcePaths() {
    static const QHash<QString, QString> paths = [] {
        QHash<QString, QString> found;
        QDirIterator it(QStringLiteral(":/builtin"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // When two files share a base name, the one listed later replaces the earlier.
            found.insert(QFileInfo(path).completeBaseName().toLower(), path);
        }
        return found;
    }();
    return paths;
}

}  // namespace

std::optional<QByteArray> BuiltinResource(QStringView name) {
    const QString path = ResourcePaths().value(name.toString().toLower());
    // A name with no listed file gives an empty path, so no file is opened.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace lanchat
