/*
 * Prints identities for the identity mode. PrintIdentity loads or makes the user's own key and
 * prints its fingerprint and its public key in hex. PrintPeerIdentity starts a KeyWait on one
 * participant and, inside the event loop, prints the safety number, fingerprint and checked state
 * once that key is proven. TrustFailureText makes one terminal phrase from a trust failure: the
 * reason in words, the path and, when set, the system's text for the error. Both print functions
 * return the process exit status.
 */
#include "tools/peer/IdentityCommand.h"

#include <QCoreApplication>
#include <cstring>

#include "tools/peer/KeyWait.h"
#include "tools/peer/TerminalText.h"
#include "trust/OwnIdentity.h"
#include "trust/SafetyNumber.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// Gives one phrase per failure reason; the four damage reasons (size, header, checksum, mismatched
// keys) share one.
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
    // Reached only for a value outside the named cases, which yields an empty phrase.
    return {};
}

QString FingerprintText(const trust::Key& key) {
    return trust::InGroupsOfFive(trust::KeyFingerprint(key));
}

}  // namespace

QString TrustFailureText(const trust::TrustFailure& failure) {
    // Example: reason Exposed with error 0 gives "others may read or write the file (PATH)"; with
    // a nonzero error, the system's text for it follows the path after a colon.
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
        PrintLine(err, u"lanchat-peer: sealed private lines are off: "_s +
                           TrustFailureText(identity.failure));
        return 1;
    }
    const trust::Key& key = identity.keys->publicKey;
    // The notice goes to err, so out holds only the fingerprint and key lines.
    if (identity.madeNow) {
        PrintLine(err, u"lanchat-peer: made a new identity key in "_s + keyFile);
    }
    PrintLine(out, u"fingerprint "_s + FingerprintText(key));
    PrintLine(out,
              u"key         "_s +
                  QString::fromLatin1(
                      QByteArrayView(key.data(), qsizetype(key.size())).toByteArray().toHex()));
    return 0;
}

int PrintPeerIdentity(const QByteArray& address, ChatRoom& room, transfer::Greetings& greetings,
                      sealedlines::SealedLines& sealed, std::FILE* out, std::FILE* err) {
    const QString peer = QString::fromLatin1(address);
    // The callback runs once from the event loop. It stops the network first, then reads the trust
    // that the sealed lines hold for the address, and ends the loop through exit, whose status
    // exec then returns.
    KeyWait wait(
        room, greetings, sealed, address, KeyWait::kGreetingWaitMs, [&](KeyWait::Outcome outcome) {
            room.StopNetwork();
            const std::optional<sealedlines::PeerTrust> trust = sealed.TrustOf(address);
            // A Proven outcome without a trust record is also a failure. Claimed has its own
            // message; NoKey and a missing record share the other. With kGreetingWaitMs at 11000,
            // the message reads "11 seconds".
            if (outcome != KeyWait::Outcome::Proven || !trust) {
                PrintLine(err, (outcome == KeyWait::Outcome::Claimed
                                    ? u"lanchat-peer: the program at %1 greeted with a key but "
                                      u"proved none within %2 seconds"_s
                                    : u"lanchat-peer: the program at %1 proved no key within %2 "
                                      u"seconds (a Windows program, one whose sealed lines are "
                                      u"off, or none there)"_s)
                                   .arg(peer)
                                   .arg(KeyWait::kGreetingWaitMs / 1000));
                QCoreApplication::exit(1);
                return;
            }
            PrintLine(out, u"safety number "_s + trust->safetyNumber);
            PrintLine(out, u"fingerprint   "_s + FingerprintText(trust->key));
            PrintLine(out, u"checked       "_s + (trust->checked ? u"yes"_s : u"no"_s));
            // The numbers are still printed and the status stays 0; only the warning that the key
            // is not accepted yet goes to err.
            if (trust->changed) {
                PrintLine(
                    err,
                    u"lanchat-peer: this key replaces the one met before at %1 and is not "
                    u"accepted yet: compare the safety number before you trust it"_s.arg(peer));
            }
            QCoreApplication::exit(0);
        });
    return QCoreApplication::exec();
}

}  // namespace lanchat
