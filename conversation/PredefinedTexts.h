#pragma once

// The predefined texts: a file in INI syntax beside the executable, in code page 936, that
// the user writes with any editor. Each section is a category; each key line of a section
// is a row, the key its introduction and the value its text. The rules work on the file's
// bytes; the path-based reader reads the file afresh on every call and never writes it.
// Each call reads the bytes once, line by line, and keeps only what it answers with.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace lanchat {

struct PredefinedRow {
    QString Introduction;
    QString Text;
};

// The categories and rows that one content of the file holds.
class PredefinedTextsContent {
  public:
    explicit PredefinedTextsContent(QByteArray bytes);

    // The section names in file order. Sections whose names differ only in letter case
    // are one category, listed where it first appears.
    QStringList Categories() const;

    // One row per key line of the category, in file order. The key ends at the first "="
    // of its line. Keys that differ only in letter case are one key: every one of its rows
    // has the text of its first line.
    std::vector<PredefinedRow> Rows(const QString& category) const;

  private:
    QByteArray bytes_;
};

// The file at a path, as its content is now; a missing or unreadable file has no categories,
// and neither has one larger than kSizeLimit, which is not read beyond the limit.
class PredefinedTexts {
  public:
    // Real files hold a few kilobytes; this leaves room for a lifetime of texts.
    static constexpr qint64 kSizeLimit = 16 * 1024 * 1024;

    explicit PredefinedTexts(QString path);

    QStringList Categories() const;
    std::vector<PredefinedRow> Rows(const QString& category) const;

    // Whether the file is larger than kSizeLimit and so read as having no categories.
    bool TooLarge() const;

  private:
    QString path_;
};

}  // namespace lanchat
