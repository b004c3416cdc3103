/*
 * Tests the identity subcommand. The first PrintIdentity call creates the key file and says so on
 * stderr, then prints a fingerprint line and a key line. A later call reads the same key, prints
 * the same lines and writes nothing to stderr. A damaged key file is refused with status 1 and
 * left byte for byte as it was. RunIdentity captures both streams in memory. The last test checks
 * how identity options parse, including --with, which needs --address.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

#include "support/FileBytes.h"
#include "tools/peer/IdentityCommand.h"
#include "tools/peer/PeerOptions.h"
#include "trust/KeyFileFormat.h"
#include "trust/SafetyNumber.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// What one run of lanchat-peer identity printed, and its exit status.
struct Printed {
    int status = 0;
    QString out;
    QString err;
};

Printed RunIdentity(const QString& keyFile) {
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0;
    size_t errSize = 0;
    // Memory streams are used so the text can be compared exactly. Their buffer and size are final
    // only after fclose, which is why both are closed before reading and the buffers are released
    // with free.
    std::FILE* out = ::open_memstream(&outText, &outSize);
    std::FILE* err = ::open_memstream(&errText, &errSize);
    Printed printed;
    printed.status = PrintIdentity(keyFile, out, err);
    std::fclose(out);
    std::fclose(err);
    printed.out = QString::fromLocal8Bit(outText, qsizetype(outSize));
    printed.err = QString::fromLocal8Bit(errText, qsizetype(errSize));
    std::free(outText);
    std::free(errText);
    return printed;
}

TEST(IdentityCommand, PrintsTheFingerprintOfTheKeyItMadeOnceAndThenReads) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString keyFile = home.filePath(u"lanchat/identity.key"_s);
    const Printed first = RunIdentity(keyFile);
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_EQ(first.err, u"lanchat-peer: made a new identity key in "_s + keyFile + u'\n');
    const QStringList lines = first.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << first.out.toStdString();
    // The fingerprint is six groups of five digits, and the key is 64 lowercase hex digits. "key"
    // plus nine spaces is 12 characters, the same width as "fingerprint ", so the two values line
    // up.
    EXPECT_TRUE(
        QRegularExpression(u"^fingerprint \\d{5}( \\d{5}){5}$"_s).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(u"^key {9}[0-9a-f]{64}$"_s).match(lines[1]).hasMatch())
        << lines[1].toStdString();

    const Printed again = RunIdentity(keyFile);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.err, u""_s);

    // The fingerprint is the user's half of every safety number.
    const auto keys = std::get<trust::KeyPair>(trust::DecodeKeyFile(testing::FileBytes(keyFile)));
    // The second key is an arbitrary key of all 7s. The safety number may put either key's half
    // first, so the fingerprint digits, with the 12-character label and the spaces removed, are
    // accepted at either end.
    trust::Key other{};
    other.fill(7);
    const QString digits = lines[0].mid(12).remove(u' ');
    const QString number = trust::SafetyNumber(keys.publicKey, other);
    EXPECT_TRUE(number.startsWith(digits) || number.endsWith(digits));
}

TEST(IdentityCommand, ADamagedKeyFileIsLeftAsItIsAndSaidWhy) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString keyFile = home.filePath(u"lanchat/identity.key"_s);
    ASSERT_EQ(RunIdentity(keyFile).status, 0);
    // Keeping only the first 50 bytes leaves a truncated key file. The check at the end proves
    // that PrintIdentity did not rewrite or replace it.
    const QByteArray cut = testing::FileBytes(keyFile).first(50);
    ASSERT_TRUE(testing::WriteFileBytes(keyFile, cut));
    const Printed refused = RunIdentity(keyFile);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, u""_s);
    EXPECT_EQ(refused.err,
              u"lanchat-peer: sealed private lines are off: the key file is damaged ("_s + keyFile +
                  u")\n"_s);
    EXPECT_EQ(testing::FileBytes(keyFile), cut);
}

TEST(IdentityOptions, WithAParticipantTheCommandJoinsOnTheAddressGiven) {
    QString error;
    const std::optional<PeerOptions> own =
        ParsePeerOptions({u"lanchat-peer"_s, u"identity"_s}, &error);
    ASSERT_TRUE(own) << error.toStdString();
    EXPECT_EQ(own->mode, PeerOptions::Mode::Identity);
    // Without --with, withPeer stays empty.
    EXPECT_EQ(own->withPeer, QByteArray());

    const std::optional<PeerOptions> with =
        ParsePeerOptions({u"lanchat-peer"_s, u"identity"_s, u"--with"_s, u"10.0.0.2"_s,
                          u"--address"_s, u"10.0.0.1"_s, u"--nick"_s, u"Bot"_s},
                         &error);
    ASSERT_TRUE(with) << error.toStdString();
    EXPECT_EQ(with->mode, PeerOptions::Mode::Identity);
    EXPECT_EQ(with->withPeer, "10.0.0.2");
    EXPECT_EQ(with->address, "10.0.0.1");
    EXPECT_EQ(with->nickname, "Bot");

    const struct {
        QStringList arguments;
        QString error;
    } mistakes[] = {
        {{u"--with"_s, u"10.0.0.2"_s}, u"--address is required"_s},
        {{u"--with"_s, u""_s, u"--address"_s, u"10.0.0.1"_s},
         u"--with takes the participant's address"_s},
        {{u"--with"_s}, u"Missing value after '--with'."_s},
    };
    // Each case must fail with an error that starts with the given reason and a newline. An empty
    // --with value is refused, and so is --with with no value at all.
    for (const auto& [arguments, why] : mistakes) {
        EXPECT_FALSE(
            ParsePeerOptions(QStringList{u"lanchat-peer"_s, u"identity"_s} + arguments, &error));
        EXPECT_TRUE(error.startsWith(why + u'\n')) << error.toStdString();
    }
}

}  // namespace
}  // namespace lanchat
