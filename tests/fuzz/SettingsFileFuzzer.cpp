// Any bytes may stand in the settings file. Reading must print nothing and give a user within
// bounds, and what was read must come back from the file after saving: the nickname with CRs
// as blanks, the introduction with every line break as CR LF, unless its stored form is cut
// or it holds broken characters.

#include <QRandomGenerator>
#include <cstddef>
#include <cstdint>

#include "app/SettingsFile.h"
#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"
#include "fuzz/FuzzChecks.h"

using namespace Qt::StringLiterals;
using namespace lanchat;
using fuzzing::Check;

namespace {

// The local user as start-up makes it, after reading the file.
TChatUser Loaded(const SettingsFile& settings) {
    static const SystemClock clock;
    QRandomGenerator random(1);
    TChatUser user(MachineNames{u"PC1"_s, u"bob"_s}, random, clock);
    settings.LoadSettings(user);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::AbortOnQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SettingsFile settings(fuzzing::InputAsFile(u"lanchat.ini"_s, data, size));
    const TChatUser first = Loaded(settings);
    Check(settings.SaveSettings(first));
    const TChatUser second = Loaded(settings);
    Check(second.IconIndex == first.IconIndex);
    // A value is one line of the file; a line feed cannot be in one that was read.
    Check(second.Nickname == QByteArray(first.Nickname).replace('\r', ' '));
    // Compared as text: "{" can be the second byte of a character, and is no mark there. A
    // stray lead byte may take the "{" of a mark after it, so only whole characters count.
    const QByteArray stored = StoredComment(first.Comment);
    if (stored.size() <= SettingsFile::kValueLimit && IsWholeCharacters(first.Comment)) {
        Check(DecodeCp936(second.Comment) == DecodeCp936(stored).replace(u"{CR}"_s, u"\r\n"_s));
    }
    // Once saved and read, a user goes through the file unchanged.
    Check(settings.SaveSettings(second));
    const TChatUser third = Loaded(settings);
    Check(third.IconIndex == second.IconIndex && third.Nickname == second.Nickname &&
          third.Comment == second.Comment);
    return 0;
}
