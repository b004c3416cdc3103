// The user's identity key and pins from a process of its own, for the tests that need one:
// another user, or several programs at once. Each waits until START (milliseconds since the
// epoch) when given, and prints "failed REASON ERRNO" with the reason's number on failure.
//   trust_probe identity PATH [START]     loads or makes the key; prints "made HEX" or
//                                         "read HEX" with the public key. Its key generator
//                                         takes a while, so that programs started together
//                                         all find no key and race to save theirs.
//   trust_probe pins PATH START COUNT     meets COUNT keys, numbered from 0, each under a
//                                         nickname of its own; prints "first N" with how
//                                         many it pinned itself

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

#include "trust/IdentityKey.h"
#include "trust/PinBook.h"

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

void PrintFailure(const TrustFailure& failure) {
    std::printf("failed %d %d\n", static_cast<int>(failure.reason), failure.error);
}

void WaitUntil(const QString& start) {
    const qint64 wait = start.toLongLong() - QDateTime::currentMSecsSinceEpoch();
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(wait, 0)));
}

void Identity(const QString& path) {
    const IdentityOutcome outcome = LoadOrMakeIdentity(path, &SlowRandomKeys);
    if (outcome.keys) {
        std::printf("%s %s\n", outcome.madeNow ? "made" : "read",
                    Hex(outcome.keys->publicKey).constData());
    } else {
        PrintFailure(outcome.failure);
    }
}

void Pins(const QString& path, int count) {
    TrustFailure failure;
    const std::unique_ptr<PinBook> book = PinBook::Open(path, &failure);
    int first = 0;
    for (int number = 0; book && number < count; ++number) {
        Key key{};
        key[0] = static_cast<quint8>(number);
        key[1] = static_cast<quint8>(number >> 8);
        Meeting meeting{};
        Pin pin;
        const Sighting seen{QByteArray::number(number), "PC-1", QStringLiteral("10.0.0.2")};
        if (std::optional<TrustFailure> failed =
                book->Meet(key, seen, QDateTime::currentDateTimeUtc(), &meeting, &pin)) {
            PrintFailure(*failed);
            return;
        }
        first += meeting == Meeting::FirstSeen ? 1 : 0;
    }
    if (book) {
        std::printf("first %d\n", first);
    } else {
        PrintFailure(failure);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() > 3) {
        WaitUntil(arguments[3]);
    }
    if (arguments.size() >= 3 && arguments[1] == QStringLiteral("identity")) {
        Identity(arguments[2]);
    } else if (arguments.size() == 5 && arguments[1] == QStringLiteral("pins")) {
        Pins(arguments[2], arguments[4].toInt());
    } else {
        std::fprintf(stderr, "usage: trust_probe identity PATH [START] | pins PATH START COUNT\n");
        return 2;
    }
    return 0;
}
