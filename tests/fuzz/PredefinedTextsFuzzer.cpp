// Any bytes may stand in the predefined-text file. Reading must print nothing; each category
// is listed once, whatever its letter case; every name, key and text is a blank-trimmed piece
// of one line of the decoded file; and a key has the same text in every row of a category.

#include <QHash>
#include <QSet>
#include <cstddef>
#include <cstdint>

#include "chat/Cp936Text.h"
#include "conversation/PredefinedTexts.h"
#include "fuzz/FuzzChecks.h"

using namespace Qt::StringLiterals;
using namespace lanchat;
using fuzzing::Check;

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Within one line of the text, with no blanks at either end.
bool IsPieceOfALine(const QString& piece, const QString& text) {
    return !piece.contains(u'\r') && !piece.contains(u'\n') &&
           (piece.isEmpty() || (!IsBlank(piece.front()) && !IsBlank(piece.back()))) &&
           text.contains(piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PredefinedTextsContent texts(bytes);
    const QString text = DecodeCp936(bytes);
    const QStringList categories = texts.Categories();
    // Each category opens on its own line with "[", and each row is its own line with "=".
    Check(categories.size() <= text.count(u'['));
    QSet<QString> listed;
    qsizetype rowCount = 0;
    for (const QString& category : categories) {
        Check(IsPieceOfALine(category, text) && !category.contains(u']'));
        const QString folded = category.toCaseFolded();
        Check(!listed.contains(folded));
        listed.insert(folded);
        QHash<QString, QString> textOfKey;
        for (const PredefinedRow& row : texts.Rows(category)) {
            Check(IsPieceOfALine(row.Introduction, text) && !row.Introduction.contains(u'='));
            Check(IsPieceOfALine(row.Text, text));
            const QString key = row.Introduction.toCaseFolded();
            Check(textOfKey.value(key, row.Text) == row.Text);
            textOfKey.insert(key, row.Text);
            ++rowCount;
        }
    }
    Check(rowCount <= text.count(u'='));
    return 0;
}
