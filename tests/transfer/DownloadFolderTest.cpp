/*
 * Tests the download folder helpers. MoveToFreeName renames a finished part file to the wanted
 * name, or to the next free numbered " (n)" name, without touching files already there.
 * MakeFoldersInside creates nested folders under a root, succeeds again when they already exist,
 * and refuses to pass through a symbolic link or an ordinary file. HasFreeSpace measures the file
 * system that holds the given folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/FileBytes.h"
#include "transfer/DownloadFolder.h"

namespace lanchat::transfer {
namespace {

using namespace Qt::StringLiterals;

TEST(DownloadFolder, FinishedFilesNeverReplaceOne) {
    QTemporaryDir folder;
    const QString wanted = folder.filePath(u"a.txt"_s);
    ASSERT_TRUE(testing::WriteFileBytes(wanted, "first"));
    ASSERT_TRUE(testing::WriteFileBytes(folder.filePath(u"a (1).txt"_s), "second"));
    ASSERT_TRUE(testing::WriteFileBytes(folder.filePath(u"new.part"_s), "third"));
    // "a.txt" and "a (1).txt" are taken, so the part file lands at "a (2).txt". The two existing
    // files keep their bytes, and the part file is gone.
    EXPECT_EQ(MoveToFreeName(folder.filePath(u"new.part"_s), wanted),
              folder.filePath(u"a (2).txt"_s));
    EXPECT_EQ(testing::FileBytes(wanted), "first");
    EXPECT_EQ(testing::FileBytes(folder.filePath(u"a (1).txt"_s)), "second");
    EXPECT_EQ(testing::FileBytes(folder.filePath(u"a (2).txt"_s)), "third");
    EXPECT_FALSE(QFile::exists(folder.filePath(u"new.part"_s)));
}

TEST(DownloadFolder, FoldersAreMadeInsideOnlyAndNeverThroughALink) {
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(MakeFoldersInside(folder.path(), {u"a"_s, u"b"_s}));
    EXPECT_TRUE(QFileInfo(folder.filePath(u"a/b"_s)).isDir());
    EXPECT_TRUE(MakeFoldersInside(folder.path(), {u"a"_s, u"b"_s}));  // already there
    // The link points to a folder outside the root. The refusal must leave nothing created there.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder.filePath(u"link"_s)));
    EXPECT_FALSE(MakeFoldersInside(folder.path(), {u"link"_s, u"c"_s}));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(u"c"_s)));
    ASSERT_TRUE(testing::WriteFileBytes(folder.filePath(u"file"_s), "x"));
    EXPECT_FALSE(MakeFoldersInside(folder.path(), {u"file"_s, u"c"_s}));
}

TEST(DownloadFolder, FreeSpaceIsThatOfTheFoldersFileSystem) {
    QTemporaryDir folder;
    EXPECT_TRUE(HasFreeSpace(folder.path(), 1));
    // 2^62 bytes, about 4.6 exabytes, is more than the temporary folder's file system can offer.
    EXPECT_FALSE(HasFreeSpace(folder.path(), 1ULL << 62));
}

}  // namespace
}  // namespace lanchat::transfer
