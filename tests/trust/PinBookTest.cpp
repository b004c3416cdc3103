// The pins of others' keys in a real SQLite file, reopened as a later start would.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/FileBytes.h"
#include "trust/PinBook.h"
#include "trust/PrintTrust.h"
#include "trust/ProbesAtOnce.h"
#include "trust/SqliteDeliveryStore.h"

using namespace Qt::StringLiterals;
using lanchat::testing::FileBytes;
using lanchat::testing::WriteFileBytes;

namespace lanchat::trust {
namespace {

using Reason = TrustFailureReason;

Key KeyOf(quint8 number) {
    Key key;
    key.fill(number);
    return key;
}

const QDateTime kMonday = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

QDateTime Later(int minutes) {
    return kMonday.addSecs(minutes * 60);
}

Pin PinOf(const Key& key, const Sighting& last, const QDateTime& firstSeen, bool checked = false) {
    Pin pin;
    pin.key = key;
    pin.last = last;
    pin.firstSeen = firstSeen;
    pin.checked = checked;
    return pin;
}

const Sighting kAnn{"Ann", "PC-1", u"10.0.0.2"_s};
const Sighting kBob{"Bob", "PC-2", u"10.0.0.3"_s};

class PinBookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        path_ = home_.filePath(u"lanchat/trust.sqlite3"_s);
        Reopen();
    }

    void Reopen() {
        book_.reset();
        TrustFailure failure;
        book_ = PinBook::Open(path_, &failure);
        ASSERT_TRUE(book_) << ::testing::PrintToString(failure);
    }

    // What meeting key from seen at minute says, and the pin it answers with.
    std::pair<Meeting, Pin> Meet(const Key& key, const Sighting& seen, int minute) {
        Meeting meeting{};
        Pin pin;
        EXPECT_EQ(book_->Meet(key, seen, Later(minute), &meeting, &pin), std::nullopt);
        return {meeting, pin};
    }

    std::optional<Pin> ByKey(const Key& key) {
        std::optional<Pin> found;
        EXPECT_EQ(book_->FindByKey(key, &found), std::nullopt);
        return found;
    }

    std::optional<Pin> ByName(const Sighting& seen) {
        std::optional<Pin> found;
        EXPECT_EQ(book_->FindByName(seen.nickname, seen.machineId, &found), std::nullopt);
        return found;
    }

    QTemporaryDir home_;
    QString path_;
    std::unique_ptr<PinBook> book_;
};

TEST_F(PinBookTest, AKeyIsPinnedWhenFirstMetAndFollowsItsParticipantsNewNameAndAddress) {
    const Pin first = PinOf(KeyOf(1), kAnn, Later(0));
    EXPECT_EQ(Meet(KeyOf(1), kAnn, 0), std::pair(Meeting::FirstSeen, first));
    EXPECT_EQ(Meet(KeyOf(1), kAnn, 5), std::pair(Meeting::Known, first));

    Pin renamed = first;
    renamed.last = {"Annie", "PC-7", u"10.0.0.9"_s};
    EXPECT_EQ(Meet(KeyOf(1), renamed.last, 10), std::pair(Meeting::Known, renamed));
    Reopen();
    EXPECT_EQ(ByKey(KeyOf(1)), renamed);
    EXPECT_EQ(ByName(renamed.last), renamed);
    EXPECT_EQ(ByName(kAnn), std::nullopt);
    EXPECT_EQ(ByKey(KeyOf(2)), std::nullopt);
    // A new key under the name this key left is someone new.
    EXPECT_EQ(Meet(KeyOf(2), kAnn, 15).first, Meeting::FirstSeen);
}

TEST_F(PinBookTest, ANewKeyUnderAPinnedNameIsAChangeThatSaysWhetherTheOldKeyWasChecked) {
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        const Key old = KeyOf(checked ? 10 : 20);
        const Key impostor = KeyOf(checked ? 11 : 21);
        const Sighting participant{checked ? "Carl" : "Dora", "PC-3", u"10.0.0.4"_s};
        Meet(old, participant, 0);
        ASSERT_EQ(book_->SetChecked(old, checked), std::nullopt);

        const auto [meeting, pin] = Meet(impostor, participant, 1);
        EXPECT_EQ(meeting, Meeting::KeyChanged);
        EXPECT_EQ(pin.key, old);
        EXPECT_EQ(pin.checked, checked);
        EXPECT_EQ(pin.changedTo, impostor);
        EXPECT_EQ(pin.changedAt, Later(1));
        Reopen();
        EXPECT_EQ(ByName(participant), pin);
        // The new key gets no pin of its own, whatever name it shows next.
        EXPECT_EQ(ByKey(impostor), std::nullopt);
        EXPECT_EQ(Meet(impostor, {"Eve", "PC-9", u"10.0.0.66"_s}, 2),
                  std::pair(Meeting::ChangeAwaiting, pin));
        EXPECT_EQ(Meet(impostor, participant, 3), std::pair(Meeting::ChangeAwaiting, pin));
        // The old key still counts as known, and the change stays until the user decides.
        EXPECT_EQ(Meet(old, participant, 4), std::pair(Meeting::Known, pin));
    }
}

TEST_F(PinBookTest, AcceptingTheNewKeyPinsItUncheckedAndKeepingTheOldOneForgetsTheChange) {
    Meet(KeyOf(1), kAnn, 0);
    Meet(KeyOf(2), kBob, 0);
    ASSERT_EQ(book_->SetChecked(KeyOf(1), true), std::nullopt);
    ASSERT_EQ(book_->SetChecked(KeyOf(2), true), std::nullopt);
    Meet(KeyOf(11), kAnn, 5);
    Meet(KeyOf(12), kBob, 6);

    ASSERT_EQ(book_->AcceptNewKey(KeyOf(1)), std::nullopt);
    ASSERT_EQ(book_->KeepOldKey(KeyOf(2)), std::nullopt);
    Reopen();
    const Pin accepted = PinOf(KeyOf(11), kAnn, Later(5));
    EXPECT_EQ(ByName(kAnn), accepted);
    EXPECT_EQ(ByKey(KeyOf(1)), std::nullopt);
    EXPECT_EQ(Meet(KeyOf(11), kAnn, 7), std::pair(Meeting::Known, accepted));
    const Pin kept = PinOf(KeyOf(2), kBob, Later(0), true);
    EXPECT_EQ(ByName(kBob), kept);
    // Nothing was waiting any more: accepting again changes nothing.
    ASSERT_EQ(book_->AcceptNewKey(KeyOf(2)), std::nullopt);
    EXPECT_EQ(ByKey(KeyOf(2)), kept);
    // The kept key's rival counts as a new change when it comes back.
    EXPECT_EQ(Meet(KeyOf(12), kBob, 8).first, Meeting::KeyChanged);
}

TEST_F(PinBookTest, ThePinsFileIsTheUsersAloneAndNeverReplaced) {
    Meet(KeyOf(1), kAnn, 0);
    // The write-ahead log and its index while the file is open, too.
    for (const QString& suffix : {QString(), u"-wal"_s, u"-shm"_s}) {
        SCOPED_TRACE(suffix.toStdString());
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path_ + suffix).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
    book_.reset();

    const struct {
        const char* what;
        QByteArray bytes;
        mode_t mode;
        Reason refused;
    } cases[] = {
        {"not a database", QByteArray(8192, 'x'), 0600, Reason::PinsDamaged},
        {"readable by others", {}, 0644, Reason::Exposed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(WriteFileBytes(path_, c.bytes));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), c.mode), 0);
        const QByteArray before = FileBytes(path_);
        TrustFailure failure;
        EXPECT_FALSE(PinBook::Open(path_, &failure));
        EXPECT_EQ(failure.reason, c.refused) << ::testing::PrintToString(failure);
        EXPECT_EQ(FileBytes(path_), before);
    }

    ASSERT_TRUE(QFile::remove(path_));
    const QString elsewhere = home_.filePath(u"elsewhere.sqlite3"_s);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path_).constData()),
        0);
    TrustFailure failure;
    EXPECT_FALSE(PinBook::Open(path_, &failure));
    EXPECT_EQ(failure.reason, Reason::NotAFile);
    EXPECT_FALSE(QFile::exists(elsewhere));
}

TEST_F(PinBookTest, ProgramsMeetingTheSameNewKeysAtOncePinEachOnce) {
    book_.reset();
    constexpr int kKeys = 300;
    int first = 0;
    for (const QString& printed :
         RunProbesAtOnce(4, {u"pins"_s, path_, u"START"_s, QString::number(kKeys)})) {
        ASSERT_TRUE(printed.startsWith(u"first "_s)) << printed.toStdString();
        first += printed.sliced(6).toInt();
    }
    EXPECT_EQ(first, kKeys);
}

// A file of the first layout, holding only pins, gains the delivery streams when opened; its
// pins stay as they were.
TEST_F(PinBookTest, AFileOfTheFirstLayoutKeepsItsPinsAndGainsTheDeliveryStreams) {
    book_.reset();
    ASSERT_TRUE(QFile::remove(path_));
    {
        std::unique_ptr<SqliteDatabase> database;
        ASSERT_EQ(SqliteDatabase::Open(path_, &database), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0600), 0);
        ASSERT_EQ(database->Execute(R"sql(
            CREATE TABLE pins(
              key BLOB PRIMARY KEY NOT NULL, nickname BLOB NOT NULL, machine_id BLOB NOT NULL,
              address TEXT NOT NULL, named_at INTEGER NOT NULL, first_seen INTEGER NOT NULL,
              checked INTEGER NOT NULL, changed_key BLOB, changed_at INTEGER);
            CREATE INDEX pins_by_name ON pins(nickname, machine_id, named_at);
            CREATE INDEX pins_by_changed_key ON pins(changed_key) WHERE changed_key IS NOT NULL;
            PRAGMA user_version = 1;
            )sql"),
                  0);
        SqliteStatement insert;
        ASSERT_EQ(database->Prepare("INSERT INTO pins VALUES (?1, 'Ann', 'PC-1', '10.0.0.2', "
                                    "?2, ?2, 1, ?3, ?4)",
                                    &insert),
                  0);
        insert.BindBlob(1, QByteArray(32, '\x01'));
        insert.BindInt(2, kMonday.toMSecsSinceEpoch());
        insert.BindBlob(3, QByteArray(32, '\x02'));
        insert.BindInt(4, Later(1).toMSecsSinceEpoch());
        ASSERT_EQ(insert.Run(), 0);
    }
    Reopen();
    Pin kept = PinOf(KeyOf(1), kAnn, kMonday, true);
    kept.changedTo = KeyOf(2);
    kept.changedAt = Later(1);
    EXPECT_EQ(ByKey(KeyOf(1)), kept);

    TrustFailure failure;
    const std::unique_ptr<SqliteDeliveryStore> store = SqliteDeliveryStore::Open(path_, &failure);
    ASSERT_TRUE(store) << ::testing::PrintToString(failure);
    ASSERT_TRUE(store->SaveSender(QByteArray(32, 'a'), {7, 1, {}}));
    EXPECT_EQ(store->LoadSenders().size(), 1u);
    std::unique_ptr<SqliteDatabase> database;
    ASSERT_EQ(SqliteDatabase::Open(path_, &database), 0);
    qint64 version = 0;
    ASSERT_EQ(database->QueryInt("PRAGMA user_version", &version), 0);
    EXPECT_EQ(version, TrustFile::kLayoutVersion);
    Reopen();
    EXPECT_EQ(ByKey(KeyOf(1)), kept);
}

TEST_F(PinBookTest, AFileOfANewerLanchatIsLeftUntouched) {
    book_.reset();
    {
        std::unique_ptr<SqliteDatabase> database;
        ASSERT_EQ(SqliteDatabase::Open(path_, &database), 0);
        const QByteArray newer =
            "PRAGMA user_version = " + QByteArray::number(TrustFile::kLayoutVersion + 1);
        ASSERT_EQ(database->Execute(newer.constData()), 0);
    }
    TrustFailure failure;
    EXPECT_FALSE(PinBook::Open(path_, &failure));
    EXPECT_EQ(failure.reason, Reason::PinsNewerVersion);
}

}  // namespace
}  // namespace lanchat::trust
