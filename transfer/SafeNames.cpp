/*
 * Turns slash-separated paths from the network into name elements that cannot leave the receiving
 * folder, and builds the " (n)" and ".part" forms of received file names.
 */
#include "transfer/SafeNames.h"

namespace lanchat::transfer {

namespace {

QString CleanElement(const QString& element) {
    QString clean = element;
    for (QChar& c : clean) {
        // A backslash becomes '_', so it cannot split an element where it is a path separator.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\' ||
            c.category() == QChar::Other_Control) {
            c = u'_';
        }
    }
    return clean;
}

}  // namespace

std::optional<QStringList> SafeRelativePath(const QString& networkPath) {
    if (networkPath.isEmpty() || networkPath.startsWith(u'/')) {
        return std::nullopt;
    }
    QStringList elements = networkPath.split(u'/');
    for (QString& element : elements) {
        element = CleanElement(element);
        if (element.isEmpty() || element == u"." || element == u".." ||
            element.toUtf8().size() > kNameElementLimit) {
            return std::nullopt;
        }
    }
    return elements;
}

QString NumberedName(const QString& fileName, int n) {
    if (n == 0) {
        return fileName;
    }
    qsizetype dot = fileName.lastIndexOf(u'.');
    // Example: ".bashrc" with n=2 gives ".bashrc (2)"; "a.tar.gz" gives "a.tar (2).gz".
    if (dot <= 0) {
        dot = fileName.size();
    }
    return fileName.first(dot) + QStringLiteral(" (%1)").arg(n) + fileName.sliced(dot);
}

QString PartPath(const QString& path) {
    return path + QStringLiteral(".part");
}

}  // namespace lanchat::transfer
