/*
 * Turns text into the overlapping character pairs the full-text index stores, and checks candidate
 * lines for the whole needle. Lines kept are decoded from code page 936 and queries from UTF-8.
 * Both are case-folded, then cut into UTF-8 pairs, so the terms of a line and of a query match.
 */
#include "history/TextSearch.h"

#include <QSet>

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

// Appends the UTF-8 of the character that starts at position, and says how many UTF-16
// units it took.
qsizetype AppendUtf8(QStringView text, qsizetype position, QByteArray* utf8) {
    // An unpaired surrogate is taken as one unit with its own value.
    char32_t code = text[position].unicode();
    qsizetype units = 1;
    if (QChar::isHighSurrogate(code) && position + 1 < text.size() &&
        text[position + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text[position], text[position + 1]);
        units = 2;
    }
    if (code < 0x80) {
        utf8->append(char(code));
    } else if (code < 0x800) {
        utf8->append(char(0xC0 | (code >> 6)));
        utf8->append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        utf8->append(char(0xE0 | (code >> 12)));
        utf8->append(char(0x80 | ((code >> 6) & 0x3F)));
        utf8->append(char(0x80 | (code & 0x3F)));
    } else {
        utf8->append(char(0xF0 | (code >> 18)));
        utf8->append(char(0x80 | ((code >> 12) & 0x3F)));
        utf8->append(char(0x80 | ((code >> 6) & 0x3F)));
        utf8->append(char(0x80 | (code & 0x3F)));
    }
    return units;
}

}  // namespace

QString FoldedForSearch(QStringView text) {
    return text.toString().toCaseFolded();
}

bool ForEachCharacterPair(QStringView folded,
                          const std::function<bool(QByteArrayView pair)>& term) {
    QByteArray pair;
    qsizetype first = 0;
    // Pairs overlap: "abc" gives "ab" then "bc". Text of one character gives no pair and returns
    // true.
    while (first < folded.size()) {
        pair.clear();
        const qsizetype second = first + AppendUtf8(folded, first, &pair);
        if (second >= folded.size()) {
            break;
        }
        AppendUtf8(folded, second, &pair);
        if (!term(pair)) {
            return false;
        }
        first = second;
    }
    return true;
}

bool ForEachTerm(QByteArrayView text, bool query,
                 const std::function<bool(QByteArrayView pair)>& term) {
    const QString decoded = query ? QString::fromUtf8(text) : DecodeCp936(text);
    return ForEachCharacterPair(FoldedForSearch(decoded), term);
}

QByteArray PairQuery(QStringView folded) {
    QByteArray query;
    QSet<QByteArray> asked;
    ForEachCharacterPair(folded, [&](QByteArrayView pair) {
        // Each pair is wrapped in double quotes, and any quote inside it is doubled.
        const QByteArray quoted = '"' + pair.toByteArray().replace('"', "\"\"") + '"';
        // Repeated pairs are asked once: "abab" gives "ab" AND "ba".
        if (!asked.contains(quoted)) {
            asked.insert(quoted);
            query += (query.isEmpty() ? "" : " AND ") + quoted;
        }
        return true;
    });
    return query;
}

bool TextHolds(QByteArrayView cp936, QByteArrayView foldedNeedle) {
    // The line is decoded and folded on every call, so a match is on the same folded form the
    // index uses.
    return FoldedForSearch(DecodeCp936(cp936)).contains(QString::fromUtf8(foldedNeedle));
}

}  // namespace lanchat
