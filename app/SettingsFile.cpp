#include "app/SettingsFile.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cstddef>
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
    if (value.size() <= SettingsFile::kValueLimit) {
        return value.toByteArray();
    }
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
    if (!comment.contains(mark)) {
        return comment.toByteArray();
    }
    QByteArray text;
    text.reserve(comment.size());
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

// Hands each line of the content to `take`, without its line end (LF, or CR LF), until
// `take` returns false. A lone CR stays inside its line.
template <typename TakeLine>
void ForEachLine(QByteArrayView content, TakeLine take) {
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0) {
            end = content.size();
        }
        const qsizetype next = end + 1;
        if (end > start && content.at(end - 1) == '\r') {
            --end;
        }
        if (!take(content.sliced(start, end - start))) {
            return;
        }
        start = next;
    }
}

// The keys of the section, in the order in which a file that lacks them gets them.
constexpr std::array<const char*, 3> kKeys = {kIconIndexKey, kNicknameKey, kCommentKey};

// Which of the keys the line sets; none for other lines.
std::optional<std::size_t> KeyOf(QByteArrayView line) {
    const std::optional<KeyAndValue> parts = KeyLineParts(line);
    for (std::size_t at = 0; parts && at < kKeys.size(); ++at) {
        if (SameName(parts->key, kKeys[at])) {
            return at;
        }
    }
    return std::nullopt;
}

// Hands each key line of the first section of that name, compared without regard to case,
// to `take` until `take` returns false or the section ends.
template <typename TakeKeyLine>
void ForEachKeyLineIn(QByteArrayView content, QByteArrayView section, TakeKeyLine take) {
    bool inSection = false;
    ForEachLine(content, [&](QByteArrayView line) {
        if (const std::optional<QByteArrayView> name = SectionName(line)) {
            if (inSection) {
                return false;
            }
            inSection = SameName(*name, section);
            return true;
        }
        const std::optional<KeyAndValue> parts = inSection ? KeyLineParts(line) : std::nullopt;
        return !parts || take(*parts);
    });
}

// The values of the first line of each key in the first section named "Config": names are
// compared without regard to case, and the first section and the first key of a name are
// the ones read. Only the values are kept.
std::array<std::optional<QByteArray>, kKeys.size()> ConfigValues(QByteArrayView content) {
    std::array<std::optional<QByteArray>, kKeys.size()> values;
    ForEachKeyLineIn(content, kSection, [&](const KeyAndValue& parts) {
        for (std::size_t at = 0; at < kKeys.size(); ++at) {
            if (SameName(parts.key, kKeys[at])) {
                if (!values[at]) {
                    values[at] = Limited(parts.value);
                }
                break;
            }
        }
        return true;
    });
    return values;
}

// The value of the key's first line in the first section of that name.
std::optional<QByteArrayView> SectionValue(QByteArrayView content, QByteArrayView section,
                                           QByteArrayView key) {
    std::optional<QByteArrayView> value;
    ForEachKeyLineIn(content, section, [&](const KeyAndValue& parts) {
        if (!SameName(parts.key, key)) {
            return true;
        }
        value = parts.value;
        return false;
    });
    return value;
}

// The content with each key's first line in the first "Config" section replaced by the
// key's new line; the keys it lacks go after the section's last line that is not blank, or
// into a new section at the end of the file. Every line ends in CR LF, as the Windows writer
// ends them.
QByteArray WithConfigLines(QByteArrayView content,
                           const std::array<QByteArray, kKeys.size()>& keyLines) {
    std::array<bool, kKeys.size()> written{};
    QByteArray saved;
    // Blank lines are held back while in the section: lines added at its end go before them.
    QByteArray heldBlanks;
    enum class Place { kBefore, kInside, kAfter } place = Place::kBefore;
    const auto addLine = [](QByteArray& to, QByteArrayView line) {
        to.append(line);
        to.append("\r\n");
    };
    const auto endSection = [&] {
        for (std::size_t at = 0; at < kKeys.size(); ++at) {
            if (!written[at]) {
                addLine(saved, keyLines[at]);
            }
        }
        saved.append(heldBlanks);
        heldBlanks.clear();
        place = Place::kAfter;
    };
    ForEachLine(content, [&](QByteArrayView line) {
        if (const std::optional<QByteArrayView> name = SectionName(line)) {
            if (place == Place::kInside) {
                endSection();
            } else if (place == Place::kBefore && SameName(*name, kSection)) {
                place = Place::kInside;
            }
            addLine(saved, line);
        } else if (place != Place::kInside) {
            addLine(saved, line);
        } else if (line.trimmed().isEmpty()) {
            addLine(heldBlanks, line);
        } else {
            saved.append(heldBlanks);
            heldBlanks.clear();
            const std::optional<std::size_t> key = KeyOf(line);
            const bool replaced = key && !written[*key];
            addLine(saved, replaced ? QByteArrayView(keyLines[*key]) : line);
            if (replaced) {
                written[*key] = true;
            }
        }
        return true;
    });
    if (place == Place::kBefore) {
        addLine(saved, "[" + QByteArray(kSection) + "]");
    }
    if (place != Place::kAfter) {
        endSection();
    }
    return saved;
}

// The value goes in unquoted, as the Windows writer puts it, so blanks at its ends and a pair
// of quotes around it are gone when it is read back.
QByteArray KeyLine(const char* key, QByteArray value) {
    // A line break inside the value would begin a line of its own in the file.
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return key + ('=' + value);
}

// The file's bytes; none when it is larger than the limit, which is then not read beyond
// it. A missing or unreadable file reads as an empty one.
std::optional<QByteArray> FileContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray content = file.read(SettingsFile::kSizeLimit + 1);
    return content.size() > SettingsFile::kSizeLimit ? std::nullopt
                                                     : std::optional(std::move(content));
}

}  // namespace

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::PathBeside(const QString& executablePath) {
    const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    return executablePath.left(dot > nameStart ? dot : executablePath.size()) + u".ini"_s;
}

bool SettingsFile::LoadSettings(TChatUser& user) const {
    const std::optional<QByteArray> content = FileContent(path_);
    LoadSettingsFrom(content.value_or(QByteArray()), user);
    return content.has_value();
}

bool SettingsFile::SaveSettings(const TChatUser& user) const {
    const std::optional<QByteArray> content = FileContent(path_);
    if (!content) {
        return false;  // a file this large is no settings file of ours: leave it as it is
    }
    const QByteArray saved = SavedSettings(*content, user);
    QSaveFile file(path_);
    // In a folder the user may not write to, an existing file is still rewritten in place.
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly) && file.write(saved) >= 0 && file.commit();
}

SettingsFile::Options SettingsFile::ReadOptions() const {
    return OptionsIn(FileContent(path_).value_or(QByteArray()));
}

SettingsFile::Options SettingsFile::OptionsIn(const QByteArray& content) {
    const auto isOff = [&content](QByteArrayView section, QByteArrayView key) {
        const std::optional<QByteArrayView> value = SectionValue(content, section, key);
        return value && *value == "0";
    };
    const qint64 keepDays =
        ProfileInteger(SectionValue(content, "History", "KeepDays").value_or(""));
    const qint64 maxMegabytes =
        ProfileInteger(SectionValue(content, "History", "MaxMegabytes").value_or(""));
    return {.notifications = !isOff("Options", "Notifications"),
            .keepHistory = !isOff("History", "Enabled"),
            .historyKeepDays = int(std::clamp<qint64>(keepDays, 0, kKeepDaysLimit)),
            .historyMaxMegabytes =
                maxMegabytes < 1 ? kDefaultHistoryMegabytes
                                 : int(std::min<qint64>(maxMegabytes, kHistoryMegabytesLimit))};
}

void SettingsFile::LoadSettingsFrom(const QByteArray& content, TChatUser& user) {
    const auto [icon, nickname, comment] = ConfigValues(content);
    const qint64 iconIndex = ProfileInteger(icon.value_or(""));
    if (iconIndex >= 1 && iconIndex <= TChatUser::kAvatarCount) {
        user.IconIndex = static_cast<qint32>(iconIndex);
    }
    user.Nickname = nickname.value_or(user.Nickname);
    user.Comment = UnmarkLineBreaks(comment.value_or(Cp936FromUtf8(kDefaultComment)));
}

QByteArray SettingsFile::SavedSettings(const QByteArray& content, const TChatUser& user) {
    return WithConfigLines(content, {KeyLine(kIconIndexKey, QByteArray::number(user.IconIndex)),
                                     KeyLine(kNicknameKey, user.Nickname),
                                     KeyLine(kCommentKey, MarkLineBreaks(user.Comment))});
}

}  // namespace lanchat
