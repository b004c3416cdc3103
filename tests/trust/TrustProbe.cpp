// Loads or makes the user's identity key from a process of its own, for the tests that need
// one: another user, or several programs starting at once.
//   trust_probe identity PATH [START]   waits until START (milliseconds since the epoch),
//                                       then prints "made HEX" or "read HEX" with the public
//                                       key, or "failed REASON ERRNO" with the reason's number
// Its key generator takes a while, so that programs started together all find no key and
// race to save theirs.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

#include "trust/IdentityKey.h"

using namespace lanchat::trust;

namespace {

std::optional<KeyPair> SlowRandomKeys() {
    QThread::msleep(50);
    KeyPair keys;
    QRandomGenerator::system()->generate(keys.privateKey.begin(), keys.privateKey.end());
    QRandomGenerator::system()->generate(keys.publicKey.begin(), keys.publicKey.end());
    return keys;
}

QByteArray Hex(const Key& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())).toHex();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3 || arguments[1] != QStringLiteral("identity")) {
        std::fprintf(stderr, "usage: trust_probe identity PATH [START]\n");
        return 2;
    }
    if (arguments.size() > 3) {
        const qint64 wait = arguments[3].toLongLong() - QDateTime::currentMSecsSinceEpoch();
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(wait, 0)));
    }
    const IdentityOutcome outcome = LoadOrMakeIdentity(arguments[2], &SlowRandomKeys);
    if (outcome.keys) {
        std::printf("%s %s\n", outcome.madeNow ? "made" : "read",
                    Hex(outcome.keys->publicKey).constData());
    } else {
        std::printf("failed %d %d\n", static_cast<int>(outcome.failure.reason),
                    outcome.failure.error);
    }
    return 0;
}
