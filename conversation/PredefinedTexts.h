#pragma once

// The predefined texts: a file in INI syntax beside the executable, in code page 936, that
// the user writes with any editor. Each section is a category; each key line of a section
// is a row, the key its introduction and the value its text. The file is read afresh on
// every call and never written; a missing or unreadable file has no categories.

#include <QString>
#include <QStringList>
#include <vector>

namespace lanchat {

struct PredefinedRow {
    QString Introduction;
    QString Text;
};

class PredefinedTexts {
  public:
    explicit PredefinedTexts(QString path);

    // The section names in file order. Sections whose names differ only in letter case
    // are one category, listed where it first appears.
    QStringList Categories() const;

    // One row per key line of the category, in file order. The key ends at the first "="
    // of its line. Keys that differ only in letter case are one key: every one of its rows
    // has the text of its first line.
    std::vector<PredefinedRow> Rows(const QString& category) const;

  private:
    QString path_;
};

}  // namespace lanchat
