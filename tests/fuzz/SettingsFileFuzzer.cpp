// Any bytes may stand in the settings file. Reading must print nothing and give a user within
// bounds, and after each save the bytes written must give back what the Windows profile
// functions make of the written values: the nickname with CRs as blanks, the introduction with
// every line break as CR LF, both without the blanks and the one pair of quotes at their ends,
// unless the introduction's stored form is cut or it holds broken characters.

#include <QRandomGenerator>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "app/SettingsFile.h"
#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"
#include "fuzz/FuzzChecks.h"

using namespace Qt::StringLiterals;
using namespace lanchat;
using fuzzing::Check;

namespace {

// The local user as start-up makes it, after reading the file's content.
TChatUser Loaded(const QByteArray& content) {
    static const SystemClock clock;
    // Made once: seeding a random generator for every input would cost more than the reading.
    static const TChatUser defaults = [] {
        QRandomGenerator random(1);
        return TChatUser(MachineNames{u"PC1"_s, u"bob"_s}, random, clock);
    }();
    TChatUser user = defaults;
    SettingsFile::LoadSettingsFrom(content, user);
    Check(user.IconIndex >= 1 && user.IconIndex <= TChatUser::kAvatarCount);
    Check(user.Nickname.size() <= SettingsFile::kValueLimit);
    // "{CR}" becomes two bytes, so the introduction can only shrink from what was stored.
    Check(user.Comment.size() <= SettingsFile::kValueLimit);
    return user;
}

// The introduction as the file keeps it: every line break, CR LF or lone, is "{CR}".
QByteArray StoredComment(QByteArray comment) {
    return comment.replace("\r\n", "{CR}").replace('\r', "{CR}").replace('\n', "{CR}");
}

bool IsWholeCharacters(const QByteArray& text) {
    return EncodeCp936(DecodeCp936(text)) == text;
}

// A value written on one line, as reading gives it back: line breaks became blanks, then
// leading and trailing spaces and tabs go, then one pair of matching quotes.
QByteArray AsReadBack(QByteArray written) {
    written.replace('\r', ' ').replace('\n', ' ');
    std::string_view text(written.constData(), static_cast<size_t>(written.size()));
    const size_t first = text.find_first_not_of(" \t");
    text = first == std::string_view::npos
               ? std::string_view()
               : text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Saves the user over the content, and reads what was written; the user and the new content.
std::pair<TChatUser, QByteArray> SavedAndLoaded(const QByteArray& content, const TChatUser& user) {
    const QByteArray saved = SettingsFile::SavedSettings(content, user);
    const TChatUser next = Loaded(saved);
    Check(next.IconIndex == user.IconIndex);
    Check(next.Nickname == AsReadBack(user.Nickname));
    // Compared as text: "{" can be the second byte of a character, and is no mark there. A
    // stray lead byte may take the "{" of a mark after it, so only whole characters count.
    const QByteArray stored = StoredComment(user.Comment);
    if (stored.size() <= SettingsFile::kValueLimit && IsWholeCharacters(user.Comment)) {
        Check(DecodeCp936(next.Comment) ==
              DecodeCp936(AsReadBack(stored)).replace(u"{CR}"_s, u"\r\n"_s));
    }
    return {next, saved};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Twice, as a value can lose a second pair of quotes on its second way through the file.
    const auto [user, saved] = SavedAndLoaded(content, Loaded(content));
    SavedAndLoaded(saved, user);
    return 0;
}
