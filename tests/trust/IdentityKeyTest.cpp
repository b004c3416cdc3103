// The user's key file on a real disk: made once, read back, and refused rather than replaced
// whenever it cannot be trusted as it is. Cases that need another user or several programs
// at once run tests/trust/TrustProbe.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <functional>

#include "support/FileBytes.h"
#include "support/ProbeRun.h"
#include "trust/IdentityKey.h"
#include "trust/KeyFileFormat.h"
#include "trust/OwnIdentity.h"
#include "trust/PrintTrust.h"
#include "trust/ProbesAtOnce.h"

using namespace Qt::StringLiterals;
using lanchat::testing::FileBytes;
using lanchat::testing::WriteFileBytes;

namespace lanchat::trust {

namespace {

using Reason = TrustFailureReason;

// Root may read anything, so as root the probe runs as nobody.
constexpr uid_t kNobody = 65534;

KeyPair NumberedKeys(quint8 number) {
    KeyPair keys;
    keys.privateKey.fill(number);
    keys.publicKey.fill(static_cast<quint8>(number + 100));
    return keys;
}

mode_t Mode(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

void SetMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void Link(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

class IdentityKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // The probe may run as nobody, who must reach the folder.
        SetMode(home_.path(), 0755);
        // $XDG_DATA_HOME itself is missing too on a first start.
        folder_ = home_.filePath(u"share/lanchat"_s);
        path_ = folder_ + u"/identity.key"_s;
    }

    // Loads or makes the key with a generator that counts its calls.
    IdentityOutcome Load(std::optional<KeyPair> made = NumberedKeys(1)) {
        return LoadOrMakeIdentity(path_, [this, made] {
            ++generated_;
            return made;
        });
    }

    // A folder and key file as a first start leaves them.
    void MakeKey() {
        const IdentityOutcome outcome = Load();
        ASSERT_TRUE(outcome.keys) << ::testing::PrintToString(outcome.failure);
        generated_ = 0;
    }

    // The key file's bytes, when it is a file: a pipe would not answer.
    QByteArray KeyFileBytes() const {
        const QFileInfo file(path_);
        return file.isFile() && !file.isSymLink() ? FileBytes(path_) : QByteArray();
    }

    // The load fails for reason, calls no generator and leaves the key file's bytes alone.
    void ExpectRefused(Reason reason) {
        const QByteArray before = KeyFileBytes();
        const IdentityOutcome outcome = Load(NumberedKeys(2));
        EXPECT_FALSE(outcome.keys);
        EXPECT_EQ(outcome.failure.reason, reason) << ::testing::PrintToString(outcome.failure);
        EXPECT_EQ(generated_, 0);
        EXPECT_EQ(KeyFileBytes(), before);
    }

    // What the probe prints, run as a user that file permissions apply to, or as root of a
    // mount namespace of its own by the shell script, which runs it as "$@".
    QString Probe(const QStringList& arguments, const QString& script = {}) {
        const testing::ProbeRun run =
            testing::RunProbe(QStringList{QStringLiteral(TRUST_PROBE)} + arguments, script);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return run.output.trimmed();
    }

    QTemporaryDir home_;
    QString folder_;
    QString path_;
    int generated_ = 0;
};

TEST_F(IdentityKeyTest, TheFirstStartMakesAPrivateKeyFileThatLaterStartsRead) {
    const IdentityOutcome made = Load();
    ASSERT_TRUE(made.keys) << ::testing::PrintToString(made.failure);
    EXPECT_TRUE(made.madeNow);
    EXPECT_EQ(*made.keys, NumberedKeys(1));
    EXPECT_EQ(Mode(folder_), 0700u);
    EXPECT_EQ(Mode(path_), 0600u);
    EXPECT_EQ(FileBytes(path_), EncodeKeyFile(NumberedKeys(1)));
    EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{u"identity.key"_s});

    const IdentityOutcome read = Load(NumberedKeys(2));
    ASSERT_TRUE(read.keys) << ::testing::PrintToString(read.failure);
    EXPECT_FALSE(read.madeNow);
    EXPECT_EQ(*read.keys, NumberedKeys(1));
    EXPECT_EQ(generated_, 1);
}

TEST_F(IdentityKeyTest, ModesThatLetOthersInAreRefused) {
    struct Case {
        mode_t folder;
        mode_t file;
        std::optional<Reason> refused;
    };
    const Case cases[] = {
        {0700, 0600, std::nullopt},         {0700, 0400, std::nullopt},
        {0755, 0600, std::nullopt},  // others may list the folder, not read the key
        {0700, 0640, Reason::Exposed},      {0700, 0604, Reason::Exposed},
        {0700, 0620, Reason::Exposed},      {0700, 0602, Reason::Exposed},
        {0700, 0610, Reason::Exposed},      {0770, 0600, Reason::FolderNotOwn},
        {0702, 0600, Reason::FolderNotOwn}, {0777, 0600, Reason::FolderNotOwn},
    };
    MakeKey();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.folder << ' ' << c.file);
        SetMode(path_, c.file);
        SetMode(folder_, c.folder);
        if (c.refused) {
            ExpectRefused(*c.refused);
        } else {
            const IdentityOutcome outcome = Load(NumberedKeys(2));
            ASSERT_TRUE(outcome.keys) << ::testing::PrintToString(outcome.failure);
            EXPECT_EQ(*outcome.keys, NumberedKeys(1));
        }
    }
}

TEST_F(IdentityKeyTest, ALinkOrAnotherKindOfFileWhereTheKeyGoesIsRefusedAndNothingIsMadeThrough) {
    const QString elsewhere = home_.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(WriteFileBytes(elsewhere + u"/real.key"_s, EncodeKeyFile(NumberedKeys(3))));
    SetMode(elsewhere + u"/real.key"_s, 0600);
    const struct {
        const char* what;
        std::function<void()> plant;
        Reason refused;
    } cases[] = {
        {"a link to a good key file", [&] { Link(elsewhere + u"/real.key"_s, path_); },
         Reason::NotAFile},
        {"a link to nowhere", [&] { Link(elsewhere + u"/planted.key"_s, path_); },
         Reason::NotAFile},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path_)); }, Reason::NotAFile},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0); },
         Reason::NotAFile},
        {"the folder a link to a folder",
         [&] {
             ASSERT_TRUE(QDir(folder_).removeRecursively());
             Link(elsewhere, folder_);
         },
         Reason::FolderNotAFolder},
        {"the folder a link to nowhere",
         [&] {
             ASSERT_TRUE(QDir(folder_).removeRecursively());
             Link(home_.filePath(u"nowhere"_s), folder_);
         },
         Reason::FolderNotAFolder},
        {"the folder a file",
         [&] {
             ASSERT_TRUE(QDir(folder_).removeRecursively());
             ASSERT_TRUE(WriteFileBytes(folder_, "not a folder"));
         },
         Reason::FolderNotAFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(folder_);
        QDir(folder_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder_));
        SetMode(folder_, 0700);
        c.plant();
        ExpectRefused(c.refused);
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{u"real.key"_s});
        EXPECT_FALSE(QFileInfo::exists(home_.filePath(u"nowhere"_s)));
    }
}

TEST_F(IdentityKeyTest, ADamagedKeyFileIsRefusedAndLeftAsItIs) {
    const QByteArray good = EncodeKeyFile(NumberedKeys(1));
    const auto flipped = [&good](qsizetype at) {
        QByteArray bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    const auto version = [&good](char number) {
        QByteArray bytes = good;
        bytes[16] = number;
        return bytes;
    };
    const struct {
        const char* what;
        QByteArray bytes;
        Reason refused;
    } cases[] = {
        {"empty", {}, Reason::WrongSize},
        {"cut inside the header", good.first(9), Reason::WrongSize},
        {"cut after the header", good.first(17), Reason::WrongSize},
        {"cut by a byte", good.first(good.size() - 1), Reason::WrongSize},
        {"a byte more", good + '\n', Reason::WrongSize},
        {"twice as long", good + good, Reason::WrongSize},
        {"a bit flipped in the private key", flipped(20), Reason::WrongChecksum},
        {"a bit flipped in the public key", flipped(60), Reason::WrongChecksum},
        {"a bit flipped in the checksum", flipped(good.size() - 1), Reason::WrongChecksum},
        {"a bit flipped in the header", flipped(3), Reason::WrongHeader},
        {"another kind of file",
         QByteArray("-----BEGIN PRIVATE KEY-----\n").leftJustified(113, 'A'), Reason::WrongHeader},
        {"layout 0", version(0), Reason::WrongHeader},
        {"layout 2", version(2), Reason::NewerVersion},
    };
    MakeKey();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(path_, c.bytes));
        ExpectRefused(c.refused);
    }
}

TEST_F(IdentityKeyTest, NoKeyFromTheGeneratorSavesNothing) {
    const IdentityOutcome outcome = Load(std::nullopt);
    EXPECT_FALSE(outcome.keys);
    EXPECT_EQ(outcome.failure.reason, Reason::NoKeyMade);
    EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{});
}

TEST_F(IdentityKeyTest, FilesAndFoldersOfAnotherUserAreRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    MakeKey();
    ASSERT_EQ(::chown(QFile::encodeName(path_).constData(), kNobody, kNobody), 0);
    ExpectRefused(Reason::NotOwn);
    ASSERT_EQ(::chown(QFile::encodeName(path_).constData(), 0, 0), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder_).constData(), kNobody, kNobody), 0);
    ExpectRefused(Reason::FolderNotOwn);
}

TEST_F(IdentityKeyTest, WhatTheSystemRefusesIsNamedWithItsError) {
    // Run by a user file permissions apply to: the probe, as nobody when this runs as root.
    const auto giveToProbe = [](const QString& path) {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        }
    };
    ASSERT_TRUE(QDir().mkpath(folder_));
    giveToProbe(folder_);
    SetMode(folder_, 0500);
    EXPECT_EQ(Probe({u"identity"_s, path_}),
              u"failed %1 %2"_s.arg(int(Reason::NotSaved)).arg(EACCES));
    EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});

    SetMode(folder_, 0700);
    ASSERT_TRUE(WriteFileBytes(path_, EncodeKeyFile(NumberedKeys(1))));
    giveToProbe(path_);
    SetMode(path_, 0200);
    EXPECT_EQ(Probe({u"identity"_s, path_}),
              u"failed %1 %2"_s.arg(int(Reason::Unreadable)).arg(EACCES));
}

TEST_F(IdentityKeyTest, AFullDiskSavesNoKeyAndLeavesNoTemporaryFile) {
    if (QProcess::execute(u"unshare"_s, {u"-r"_s, u"-m"_s, u"true"_s}) != 0) {
        GTEST_SKIP() << "no mount namespace of our own for a small disk";
    }
    // A disk of one page, full before the probe starts; what the folder holds afterwards.
    const QString disk = home_.filePath(u"small"_s);
    ASSERT_TRUE(QDir().mkdir(disk));
    const QString key = disk + u"/lanchat/identity.key"_s;
    EXPECT_EQ(Probe({u"identity"_s, key},
                    u"mount -t tmpfs -o size=4k,mode=0700 tmpfs %1 && "
                    u"head -c 4096 /dev/zero > %1/filler; \"$@\"; ls -A %1/lanchat"_s.arg(disk)),
              u"failed %1 %2"_s.arg(int(Reason::NotSaved)).arg(ENOSPC));
}

TEST_F(IdentityKeyTest, ProgramsStartingAtOnceAllEndWithTheOneKeySaved) {
    // Each finds no key and makes its own.
    QStringList made;
    QSet<QString> keys;
    for (const QString& printed : RunProbesAtOnce(8, {u"identity"_s, path_, u"START"_s})) {
        const QStringList words = printed.split(u' ');
        ASSERT_EQ(words.size(), 2) << printed.toStdString();
        if (words[0] == u"made"_s) {
            made.append(words[1]);
        } else {
            EXPECT_EQ(words[0], u"read"_s);
        }
        keys.insert(words[1]);
    }
    EXPECT_EQ(made.size(), 1);
    EXPECT_EQ(keys.size(), 1);
    const std::variant<KeyPair, Reason> saved = DecodeKeyFile(FileBytes(path_));
    ASSERT_TRUE(std::holds_alternative<KeyPair>(saved));
    const Key& key = std::get<KeyPair>(saved).publicKey;
    EXPECT_EQ(
        *keys.begin(),
        QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())).toHex()));
    // The losers' temporary files are gone.
    EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{u"identity.key"_s});
}

TEST_F(IdentityKeyTest, TheProgramsKeysAreMadeByX25519AndAFileWhoseHalvesDisagreeIsRefused) {
    const IdentityOutcome made = LoadOrMakeOwnIdentity(path_);
    ASSERT_TRUE(made.keys) << ::testing::PrintToString(made.failure);
    EXPECT_TRUE(made.madeNow);
    EXPECT_TRUE(HalvesMatch(*made.keys));
    const IdentityOutcome read = LoadOrMakeOwnIdentity(path_);
    EXPECT_EQ(read.keys, made.keys);
    EXPECT_FALSE(read.madeNow);

    // Well formed, checksum and all, but the public half is not the private half's.
    KeyPair mismatched = *made.keys;
    mismatched.publicKey[0] ^= 1;
    ASSERT_TRUE(WriteFileBytes(path_, EncodeKeyFile(mismatched)));
    const QByteArray before = KeyFileBytes();
    const IdentityOutcome refused = LoadOrMakeOwnIdentity(path_);
    EXPECT_FALSE(refused.keys);
    EXPECT_EQ(refused.failure.reason, Reason::KeysDoNotMatch);
    EXPECT_EQ(refused.failure.path, path_);
    EXPECT_EQ(KeyFileBytes(), before);
}

}  // namespace
}  // namespace lanchat::trust
