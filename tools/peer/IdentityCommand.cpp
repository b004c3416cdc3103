#include "tools/peer/IdentityCommand.h"

#include <cstring>

#include "trust/OwnIdentity.h"
#include "trust/SafetyNumber.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

QString ReasonText(trust::TrustFailureReason reason) {
    using Reason = trust::TrustFailureReason;
    switch (reason) {
        case Reason::FolderNotMade:
            return u"the folder could not be made"_s;
        case Reason::FolderNotAFolder:
            return u"something other than a folder stands where the folder goes"_s;
        case Reason::FolderNotOwn:
            return u"the folder belongs to another user or others may write into it"_s;
        case Reason::NotAFile:
            return u"something other than a plain file stands where the file goes"_s;
        case Reason::NotOwn:
            return u"the file belongs to another user"_s;
        case Reason::Exposed:
            return u"others may read or write the file"_s;
        case Reason::Unreadable:
            return u"the file cannot be read"_s;
        case Reason::WrongSize:
        case Reason::WrongHeader:
        case Reason::WrongChecksum:
        case Reason::KeysDoNotMatch:
            return u"the key file is damaged"_s;
        case Reason::NewerVersion:
            return u"the key file was made by a newer lanchat"_s;
        case Reason::NoKeyMade:
            return u"no key could be made"_s;
        case Reason::NotSaved:
            return u"the new key could not be saved"_s;
        case Reason::PinsLocked:
            return u"another program holds the file"_s;
        case Reason::PinsNotWritable:
            return u"the file cannot be written"_s;
        case Reason::PinsDamaged:
            return u"the file is damaged"_s;
        case Reason::PinsNewerVersion:
            return u"the file was made by a newer lanchat"_s;
        case Reason::PinsUnusable:
            return u"the file cannot be used"_s;
        case Reason::StreamSavedElsewhere:
            return u"another lanchat program sends or receives these private lines"_s;
    }
    return {};
}

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

}  // namespace

QString TrustFailureText(const trust::TrustFailure& failure) {
    QString text = ReasonText(failure.reason) + u" ("_s + failure.path;
    if (failure.error != 0) {
        text += u": "_s + QString::fromLocal8Bit(std::strerror(failure.error));
    }
    return text + u')';
}

int PrintIdentity(const QString& keyFile, std::FILE* out, std::FILE* err) {
    const trust::IdentityOutcome identity = trust::LoadOrMakeOwnIdentity(keyFile);
    if (!identity.keys) {
        // Left as it is: a new key would look like an impostor to everyone who pinned this one.
        Print(err, u"lanchat-peer: sealed private lines are off: "_s +
                       TrustFailureText(identity.failure));
        return 1;
    }
    const trust::Key& key = identity.keys->publicKey;
    if (identity.madeNow) {
        Print(err, u"lanchat-peer: made a new identity key in "_s + keyFile);
    }
    Print(out, u"fingerprint "_s + trust::InGroupsOfFive(trust::KeyFingerprint(key)));
    Print(out, u"key         "_s +
                   QString::fromLatin1(
                       QByteArrayView(key.data(), qsizetype(key.size())).toByteArray().toHex()));
    return 0;
}

}  // namespace lanchat
