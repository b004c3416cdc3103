#include "conversation/PredefinedTexts.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <utility>

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

// Bytes are split and decoded this many at a time, so that only a block of lines, or one
// longer line, is ever held as text.
constexpr qsizetype kBlockSize = 64 * 1024;

// Names and keys are the same when they differ only in letter case.
QString Folded(QStringView name) {
    return name.toString().toCaseFolded();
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

bool IsLineEnd(char byte) {
    return byte == '\r' || byte == '\n';
}

// Takes the file's bytes in blocks of any size and hands on its section lines and the key
// lines after the first section. CR and LF never occur inside a two-byte character, so the
// lines a block completes are decoded on their own, as they would be in the whole file; a
// second byte can be "[", "]" or a letter, so lines are parsed as text.
class LineReader {
  public:
    virtual ~LineReader() = default;

    // Hands on every line that the block completes.
    void Add(QByteArrayView block) {
        const auto lastEnd = std::find_if(block.rbegin(), block.rend(), IsLineEnd);
        if (lastEnd == block.rend()) {
            partial_.append(block);
            return;
        }
        const qsizetype whole = block.rend() - lastEnd;
        if (partial_.isEmpty()) {
            ReadLines(block.first(whole));
        } else {
            partial_.append(block.first(whole));
            ReadLines(partial_);
        }
        partial_ = block.sliced(whole).toByteArray();
    }

    // Hands on the last line, which has no line end.
    void Finish() {
        ReadLines(partial_);
        partial_.clear();
    }

  protected:
    virtual void Section(QStringView name) = 0;
    virtual void KeyLine(QStringView key, QStringView value) = 0;

  private:
    void ReadLines(QByteArrayView bytes) {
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

    // A section line opens a section; a key line belongs to the last one opened. Comment
    // lines (";"), lines without "=" and key lines before the first section are no rows.
    void ReadLine(QStringView line) {
        line = TrimBlanks(line);
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            inSection_ = true;
            Section(TrimBlanks(line.sliced(1, (close < 0 ? line.size() : close) - 1)));
            return;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inSection_ && !line.startsWith(u';') && equals >= 0) {
            KeyLine(TrimBlanks(line.first(equals)), TrimBlanks(line.sliced(equals + 1)));
        }
    }

    QByteArray partial_;
    bool inSection_ = false;
};

// Every section name, once for each name in any letter case.
class CategoryReader : public LineReader {
  public:
    QStringList names;

  protected:
    void Section(QStringView name) override {
        const QString folded = Folded(name);
        if (!listed_.contains(folded)) {
            listed_.insert(folded);
            names.append(name.toString());
        }
    }
    void KeyLine(QStringView /*key*/, QStringView /*value*/) override {}

  private:
    QSet<QString> listed_;
};

// The key lines of the sections of one category, each with the text of its key's first line.
class RowReader : public LineReader {
  public:
    explicit RowReader(const QString& category) : category_(Folded(category)) {}

    std::vector<PredefinedRow> rows;

  protected:
    void Section(QStringView name) override { inCategory_ = Folded(name) == category_; }
    void KeyLine(QStringView key, QStringView value) override {
        if (!inCategory_) {
            return;
        }
        const QString folded = Folded(key);
        auto first = firstText_.constFind(folded);
        if (first == firstText_.cend()) {
            first = firstText_.insert(folded, value.toString());
        }
        rows.push_back({key.toString(), *first});
    }

  private:
    const QString category_;
    bool inCategory_ = false;
    QHash<QString, QString> firstText_;
};

void ReadBytes(QByteArrayView bytes, LineReader& reader) {
    for (qsizetype at = 0; at < bytes.size(); at += kBlockSize) {
        reader.Add(bytes.sliced(at, std::min(kBlockSize, bytes.size() - at)));
    }
    reader.Finish();
}

// False when the file is larger than the limit; a missing or unreadable file reads as empty.
bool ReadFile(const QString& path, LineReader& reader) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return true;
    }
    if (file.size() > PredefinedTexts::kSizeLimit) {
        return false;
    }
    // A file that tells no size, such as a pipe, is measured as it is read.
    qint64 total = 0;
    for (QByteArray block = file.read(kBlockSize); !block.isEmpty();
         block = file.read(kBlockSize)) {
        total += block.size();
        if (total > PredefinedTexts::kSizeLimit) {
            return false;
        }
        reader.Add(block);
    }
    reader.Finish();
    return true;
}

}  // namespace

PredefinedTextsContent::PredefinedTextsContent(QByteArray bytes) : bytes_(std::move(bytes)) {}

QStringList PredefinedTextsContent::Categories() const {
    CategoryReader reader;
    ReadBytes(bytes_, reader);
    return reader.names;
}

std::vector<PredefinedRow> PredefinedTextsContent::Rows(const QString& category) const {
    RowReader reader(category);
    ReadBytes(bytes_, reader);
    return std::move(reader.rows);
}

PredefinedTexts::PredefinedTexts(QString path) : path_(std::move(path)) {}

QStringList PredefinedTexts::Categories() const {
    CategoryReader reader;
    return ReadFile(path_, reader) ? reader.names : QStringList();
}

std::vector<PredefinedRow> PredefinedTexts::Rows(const QString& category) const {
    RowReader reader(category);
    return ReadFile(path_, reader) ? std::move(reader.rows) : std::vector<PredefinedRow>();
}

bool PredefinedTexts::TooLarge() const {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) && file.size() > kSizeLimit;
}

}  // namespace lanchat
