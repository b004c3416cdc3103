#include "conversation/PredefinedTexts.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <utility>

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

struct Section {
    QString name;
    std::vector<PredefinedRow> keyLines;
};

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

// A section line opens a section; a key line belongs to the last one opened. Comment lines
// (";"), lines without "=" and key lines before the first section are no rows.
void ReadLine(QStringView line, std::vector<Section>& sections) {
    line = TrimBlanks(line);
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        const QStringView name = line.sliced(1, (close < 0 ? line.size() : close) - 1);
        sections.push_back({TrimBlanks(name).toString(), {}});
        return;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (sections.empty() || line.startsWith(u';') || equals < 0) {
        return;
    }
    sections.back().keyLines.push_back({TrimBlanks(line.first(equals)).toString(),
                                        TrimBlanks(line.sliced(equals + 1)).toString()});
}

std::vector<Section> ReadSections(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Decoded before lines are parsed, since a second byte can be "[", "]" or a letter; CR and
    // LF never occur inside a two-byte character, so they split the text as they would the
    // bytes. One decoder for the whole file keeps a file of millions of short lines quick.
    const QString text = DecodeCp936(file.readAll());
    std::vector<Section> sections;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') {
            ++end;
        }
        ReadLine(QStringView(text).sliced(start, end - start), sections);
        start = end + 1;
    }
    return sections;
}

}  // namespace

PredefinedTexts::PredefinedTexts(QString path) : path_(std::move(path)) {}

QStringList PredefinedTexts::Categories() const {
    QStringList names;
    QSet<QString> listed;
    for (const Section& section : ReadSections(path_)) {
        const QString folded = Folded(section.name);
        if (!listed.contains(folded)) {
            listed.insert(folded);
            names.append(section.name);
        }
    }
    return names;
}

std::vector<PredefinedRow> PredefinedTexts::Rows(const QString& category) const {
    const QString folded = Folded(category);
    std::vector<PredefinedRow> rows;
    QHash<QString, QString> firstText;
    for (const Section& section : ReadSections(path_)) {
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

}  // namespace lanchat
