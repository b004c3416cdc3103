/*
 * Parses a catalogue text into ordered key and sentence rows, and finds a text among the keys with
 * only ASCII letter case ignored. LoadBuiltin gives Parse the built-in resource, or an empty array
 * when there is none, which yields an empty catalogue.
 */
#include "conversation/EmoteCatalogue.h"

#include <algorithm>

#include "resources/BuiltinResource.h"

namespace lanchat {

namespace {

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Keys are ASCII; other bytes (code page 936 lead and trail bytes) must match exactly.
bool EqualsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b) {
    // std::ranges::equal also compares lengths, so "/Smile" matches "/smile" but not "/smiles".
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

EmoteCatalogue EmoteCatalogue::Parse(QByteArrayView text) {
    EmoteCatalogue catalogue;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        const QByteArrayView line = text.sliced(start, end - start);
        // Only the first "=" splits, so a sentence may itself contain "=".
        const qsizetype equals = line.indexOf('=');
        if (equals >= 0) {
            catalogue.rows_.push_back(
                {line.first(equals).toByteArray(), line.sliced(equals + 1).toByteArray()});
        }
        // For "a=b\r\nc=d" the first line ends at 3 and the next starts at 5. A "\n\r" pair counts
        // as two line ends, and the empty line between them adds no row.
        const bool crLf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
    }
    return catalogue;
}

EmoteCatalogue EmoteCatalogue::LoadBuiltin(QStringView resourceName) {
    return Parse(BuiltinResource(resourceName).value_or(QByteArray()));
}

std::optional<QByteArray> EmoteCatalogue::Find(QByteArrayView text) const {
    // The first matching row wins, so a later row with the same key is never found.
    const auto row = std::ranges::find_if(rows_, [text](const EmoteRow& candidate) {
        return EqualsIgnoringAsciiCase(candidate.Key, text);
    });
    if (row == rows_.end()) {
        return std::nullopt;
    }
    return row->Sentence;
}

}  // namespace lanchat
