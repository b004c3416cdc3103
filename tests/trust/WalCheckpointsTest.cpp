// The trust file's log is written back by the checkpoint thread, not by the writers: the file
// without its log holds nothing new until a checkpoint ran, and everything after.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/WaitUntil.h"
#include "trust/PinBook.h"
#include "trust/WalCheckpoints.h"

using namespace Qt::StringLiterals;

namespace lanchat::trust {
namespace {

// The pins found in a copy of the file alone, without its log, as a crash before a checkpoint
// would leave it.
int PinsInFileAlone(const QString& path, const Key& key) {
    const QString copy = path + u".alone"_s;
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) {
        return -1;
    }
    TrustFailure failure;
    const std::unique_ptr<PinBook> book = PinBook::Open(copy, &failure);
    std::optional<Pin> found;
    const bool read = book && !book->FindByKey(key, &found);
    QFile::remove(copy);
    QFile::remove(copy + u"-wal"_s);
    QFile::remove(copy + u"-shm"_s);
    return read ? (found ? 1 : 0) : -1;
}

TEST(WalCheckpoints, TheThreadWritesTheLogBackAndTheWritersDoNot) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"trust.sqlite3"_s);
    TrustFailure failure;
    const std::unique_ptr<PinBook> book = PinBook::Open(path, &failure);
    ASSERT_TRUE(book);
    Key key;
    key.fill(7);
    Meeting meeting{};
    Pin pin;
    ASSERT_FALSE(book->Meet(key, {"Ann", "PC-1", u"10.0.0.2"_s}, QDateTime::currentDateTimeUtc(),
                            &meeting, &pin));
    EXPECT_EQ(PinsInFileAlone(path, key), 0) << "the pin waits in the log";

    const std::unique_ptr<WalCheckpoints> checkpoints = WalCheckpoints::Start(path);
    ASSERT_TRUE(checkpoints);
    EXPECT_TRUE(testing::WaitUntil([&] { return PinsInFileAlone(path, key) == 1; },
                                   3 * WalCheckpoints::kIntervalMs));
}

}  // namespace
}  // namespace lanchat::trust
