/*
 * Parses the built-in "strings" resource once into a table from number to text. A line "12=Hello"
 * gives entry 12 → "Hello".
 */
#include "resources/BuiltinStrings.h"

#include <QHash>

#include "resources/BuiltinResource.h"

namespace lanchat {

namespace {

// "id=text" lines in UTF-8, read once.
const QHash<int, QString>& StringTable() {
    static const QHash<int, QString> table = [] {
        QHash<int, QString> entries;
        // A missing resource yields an empty table, so every lookup returns an empty string.
        const QString text = QString::fromUtf8(BuiltinResource(u"strings").value_or(QByteArray()));
        for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(u'=');
            bool isNumber = false;
            const int id = line.first(qMax<qsizetype>(equals, 0)).toInt(&isNumber);
            // Lines with no '=', with '=' first, or with a non-numeric id are skipped. A repeated
            // id keeps its last text.
            if (equals > 0 && isNumber) {
                // trimmed() also drops a trailing '\r' left by CRLF lines.
                entries.insert(id, line.sliced(equals + 1).trimmed().toString());
            }
        }
        return entries;
    }();
    return table;
}

}  // namespace

QString BuiltinString(int id) {
    return StringTable().value(id);
}

}  // namespace lanchat
