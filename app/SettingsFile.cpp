#include "app/SettingsFile.h"

#include <QFile>
#include <QList>
#include <QSaveFile>
#include <algorithm>
#include <optional>
#include <utility>

#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr char kSection[] = "Config";
constexpr char kIconIndexKey[] = "IconIndex";
constexpr char kNicknameKey[] = "Nickname";
constexpr char kCommentKey[] = "Comment";
// The introduction's line breaks on its one line of the file; exactly these characters.
constexpr char kLineBreakMark[] = "{CR}";
constexpr std::u8string_view kDefaultComment = u8"这个小懒鬼没有写说明...";

bool SameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" gives the name; any other line is no section header.
std::optional<QByteArrayView> SectionName(QByteArrayView line) {
    line = line.trimmed();
    if (!line.startsWith('[')) {
        return std::nullopt;
    }
    line = line.sliced(1);
    const qsizetype close = line.indexOf(']');
    return (close < 0 ? line : line.first(close)).trimmed();
}

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

bool IsQuote(char byte) {
    return byte == '"' || byte == '\'';
}

// What follows the "=" as the Windows profile functions read it: without the blanks around
// it, then without one pair of matching quotes around the rest. Blanks and quotes lie below
// 0x40, so none can be the second byte of a double-byte character.
QByteArrayView ProfileValue(QByteArrayView text) {
    while (!text.isEmpty() && IsBlank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && IsBlank(text.back())) {
        text.chop(1);
    }
    if (text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front()) {
        text = text.sliced(1, text.size() - 2);
    }
    return text;
}

struct KeyAndValue {
    QByteArrayView key;
    QByteArrayView value;
};

// Comment lines and lines without "=" hold no key.
std::optional<KeyAndValue> KeyLineParts(QByteArrayView line) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0 || line.trimmed().startsWith(';')) {
        return std::nullopt;
    }
    return KeyAndValue{line.first(equals).trimmed(), ProfileValue(line.sliced(equals + 1))};
}

bool IsLeadByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x81 && value <= 0xFE;
}

// Where the character after the one at `at` begins.
qsizetype NextCharacter(QByteArrayView text, qsizetype at) {
    return at + (IsLeadByte(text[at]) && at + 1 < text.size() ? 2 : 1);
}

// Cut to the read limit, never through the middle of a double-byte character.
QByteArray Limited(QByteArrayView value) {
    qsizetype end = 0;
    while (end < value.size()) {
        const qsizetype next = NextCharacter(value, end);
        if (next > SettingsFile::kValueLimit) {
            break;
        }
        end = next;
    }
    return value.first(end).toByteArray();
}

// Decimal, or hexadecimal after "0x" or "$"; any other text is 0.
qint64 ProfileInteger(QByteArrayView text) {
    text = text.trimmed();
    int base = 10;
    if (text.startsWith('$')) {
        base = 16;
        text = text.sliced(1);
    } else if (text.startsWith("0x") || text.startsWith("0X")) {
        base = 16;
        text = text.sliced(2);
    }
    const auto isDigit = [base](char c) {
        return (c >= '0' && c <= '9') ||
               (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    // Qt's conversion by itself would also take a sign, blanks or a second prefix.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isDigit)) {
        return 0;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, base);
    return ok ? value : 0;
}

// Every line break, CR LF or a lone CR or LF, becomes the mark; each reads back as CR LF.
QByteArray MarkLineBreaks(QByteArray comment) {
    comment.replace("\r\n", kLineBreakMark);
    comment.replace('\r', kLineBreakMark);
    comment.replace('\n', kLineBreakMark);
    return comment;
}

// The marks back to CR LF. Only a mark that starts a character counts: "{" can also be the
// second byte of a double-byte character.
QByteArray UnmarkLineBreaks(QByteArrayView comment) {
    const QByteArrayView mark(kLineBreakMark);
    QByteArray text;
    for (qsizetype at = 0; at < comment.size();) {
        if (comment.sliced(at).startsWith(mark)) {
            text += "\r\n";
            at += mark.size();
        } else {
            const qsizetype next = NextCharacter(comment, at);
            text += comment.sliced(at, next - at);
            at = next;
        }
    }
    return text;
}

// The lines of a profile file. Names are compared without regard to case, and the first
// section and the first key of a name are the ones read and written.
class Profile {
  public:
    // The lines refer to the content's bytes, without their line ends; only the lines that
    // are set get bytes of their own.
    explicit Profile(QByteArray content) : content_(std::move(content)) {
        lines_.reserve(content_.count('\n') + 1);
        for (qsizetype start = 0; start < content_.size();) {
            qsizetype end = content_.indexOf('\n', start);
            if (end < 0) {
                end = content_.size();
            }
            const qsizetype next = end + 1;
            if (end > start && content_.at(end - 1) == '\r') {
                --end;
            }
            lines_.append(QByteArray::fromRawData(content_.constData() + start, end - start));
            start = next;
        }
    }

    std::optional<QByteArray> Value(QByteArrayView section, QByteArrayView key) const {
        const std::optional<Span> span = SectionLines(section);
        const std::optional<qsizetype> at = span ? KeyLine(*span, key) : std::nullopt;
        if (!at) {
            return std::nullopt;
        }
        return Limited(KeyLineParts(lines_[*at])->value);
    }

    // Replaces the key's line, or adds the key after the section's last line, or adds the
    // section at the end of the file. The value goes in unquoted, as the Windows writer puts
    // it, so blanks at its ends and a pair of quotes around it are gone when it is read back.
    void SetValue(QByteArrayView section, QByteArrayView key, QByteArray value) {
        // A line break inside the value would begin a line of its own in the file.
        value.replace('\r', ' ');
        value.replace('\n', ' ');
        const QByteArray line = key.toByteArray() + '=' + value;
        const std::optional<Span> span = SectionLines(section);
        if (!span) {
            lines_.append('[' + section.toByteArray() + ']');
            lines_.append(line);
            return;
        }
        if (const std::optional<qsizetype> at = KeyLine(*span, key)) {
            lines_[*at] = line;
            return;
        }
        qsizetype at = span->end;
        while (at > span->begin && lines_[at - 1].trimmed().isEmpty()) {
            --at;
        }
        lines_.insert(at, line);
    }

    // Every line ends in CR LF, as the Windows writer ends them.
    QByteArray Content() const {
        qsizetype size = 0;
        for (const QByteArray& line : lines_) {
            size += line.size() + 2;
        }
        QByteArray content;
        content.reserve(size);
        for (const QByteArray& line : lines_) {
            content += line;
            content += "\r\n";
        }
        return content;
    }

  private:
    // The lines of a section, after its header and up to the next one.
    struct Span {
        qsizetype begin;
        qsizetype end;
    };

    std::optional<Span> SectionLines(QByteArrayView section) const {
        for (qsizetype header = 0; header < lines_.size(); ++header) {
            const std::optional<QByteArrayView> name = SectionName(lines_[header]);
            if (name && SameName(*name, section)) {
                qsizetype end = header + 1;
                while (end < lines_.size() && !SectionName(lines_[end])) {
                    ++end;
                }
                return Span{header + 1, end};
            }
        }
        return std::nullopt;
    }

    std::optional<qsizetype> KeyLine(Span span, QByteArrayView key) const {
        for (qsizetype at = span.begin; at < span.end; ++at) {
            const std::optional<KeyAndValue> parts = KeyLineParts(lines_[at]);
            if (parts && SameName(parts->key, key)) {
                return at;
            }
        }
        return std::nullopt;
    }

    QByteArray content_;
    QList<QByteArray> lines_;
};

// A missing or unreadable file reads as an empty one.
QByteArray FileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::PathBeside(const QString& executablePath) {
    const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    return executablePath.left(dot > nameStart ? dot : executablePath.size()) + u".ini"_s;
}

void SettingsFile::LoadSettings(TChatUser& user) const {
    LoadSettingsFrom(FileContent(path_), user);
}

bool SettingsFile::SaveSettings(const TChatUser& user) const {
    const QByteArray content = SavedSettings(FileContent(path_), user);
    QSaveFile file(path_);
    // In a folder the user may not write to, an existing file is still rewritten in place.
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly) && file.write(content) >= 0 && file.commit();
}

void SettingsFile::LoadSettingsFrom(const QByteArray& content, TChatUser& user) {
    const Profile profile(content);
    const qint64 icon = ProfileInteger(profile.Value(kSection, kIconIndexKey).value_or(""));
    if (icon >= 1 && icon <= TChatUser::kAvatarCount) {
        user.IconIndex = static_cast<qint32>(icon);
    }
    user.Nickname = profile.Value(kSection, kNicknameKey).value_or(user.Nickname);
    user.Comment = UnmarkLineBreaks(
        profile.Value(kSection, kCommentKey).value_or(Cp936FromUtf8(kDefaultComment)));
}

QByteArray SettingsFile::SavedSettings(const QByteArray& content, const TChatUser& user) {
    Profile profile(content);
    profile.SetValue(kSection, kIconIndexKey, QByteArray::number(user.IconIndex));
    profile.SetValue(kSection, kNicknameKey, user.Nickname);
    profile.SetValue(kSection, kCommentKey, MarkLineBreaks(user.Comment));
    return profile.Content();
}

}  // namespace lanchat
