#include "conversation/PredefinedTexts.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <utility>

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

// Names and keys are the same when they differ only in letter case.
QString Folded(const QString& name) {
    return name.toCaseFolded();
}

// Spaces and tabs around a name, a key or a value are not part of it.
QStringView TrimBlanks(QStringView text) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && blank(text.back())) {
        text.chop(1);
    }
    return text;
}

}  // namespace

// A section line opens a section; a key line belongs to the last one opened. Comment lines
// (";"), lines without "=" and key lines before the first section are no rows.
void PredefinedTextsContent::ReadLine(QStringView line) {
    line = TrimBlanks(line);
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        const QStringView name = line.sliced(1, (close < 0 ? line.size() : close) - 1);
        sections_.push_back({TrimBlanks(name).toString(), {}});
        return;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (sections_.empty() || line.startsWith(u';') || equals < 0) {
        return;
    }
    sections_.back().keyLines.push_back({TrimBlanks(line.first(equals)).toString(),
                                         TrimBlanks(line.sliced(equals + 1)).toString()});
}

PredefinedTextsContent::PredefinedTextsContent(QByteArrayView bytes) {
    // Decoded before lines are parsed, since a second byte can be "[", "]" or a letter; CR and
    // LF never occur inside a two-byte character, so they split the text as they would the
    // bytes. One decoder for the whole file keeps a file of millions of short lines quick.
    const QString text = DecodeCp936(bytes);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') {
            ++end;
        }
        ReadLine(QStringView(text).sliced(start, end - start));
        start = end + 1;
    }
}

QStringList PredefinedTextsContent::Categories() const {
    QStringList names;
    QSet<QString> listed;
    for (const Section& section : sections_) {
        const QString folded = Folded(section.name);
        if (!listed.contains(folded)) {
            listed.insert(folded);
            names.append(section.name);
        }
    }
    return names;
}

std::vector<PredefinedRow> PredefinedTextsContent::Rows(const QString& category) const {
    const QString folded = Folded(category);
    std::vector<PredefinedRow> rows;
    QHash<QString, QString> firstText;
    for (const Section& section : sections_) {
        if (Folded(section.name) != folded) {
            continue;
        }
        for (const PredefinedRow& line : section.keyLines) {
            const QString key = Folded(line.Introduction);
            auto first = firstText.constFind(key);
            if (first == firstText.cend()) {
                first = firstText.insert(key, line.Text);
            }
            rows.push_back({line.Introduction, *first});
        }
    }
    return rows;
}

PredefinedTexts::PredefinedTexts(QString path) : path_(std::move(path)) {}

QStringList PredefinedTexts::Categories() const {
    return Content().Categories();
}

std::vector<PredefinedRow> PredefinedTexts::Rows(const QString& category) const {
    return Content().Rows(category);
}

PredefinedTextsContent PredefinedTexts::Content() const {
    QFile file(path_);
    return PredefinedTextsContent(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

}  // namespace lanchat
