#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/FileBytes.h"
#include "transfer/SafeNames.h"

namespace lanchat::transfer {
namespace {

using namespace Qt::StringLiterals;

TEST(SafeNames, HostileNamesAreRefusedOrMadeHarmless) {
    struct Case {
        QString sent;
        std::optional<QStringList> kept;
    };
    const QString longest(kNameElementLimit, u'a');
    const QString tooLong = longest + u'a';
    // 67 three-byte characters are 201 bytes: too long, though only 67 characters.
    const QString wideTooLong(67, QChar(0x4e2d));
    const Case cases[] = {
        {u"report.pdf"_s, QStringList{u"report.pdf"_s}},
        {u"相册/2026/a.jpg"_s, QStringList{u"相册"_s, u"2026"_s, u"a.jpg"_s}},
        {u".hidden"_s, QStringList{u".hidden"_s}},
        {u"..."_s, QStringList{u"..."_s}},
        {u"a\\..\\..\\etc"_s, QStringList{u"a_.._.._etc"_s}},
        {u"bell\u0007\u001b[2J\u007f\u0085"_s, QStringList{u"bell__[2J__"_s}},
        {longest, QStringList{longest}},
        {u""_s, std::nullopt},
        {u"/etc/passwd"_s, std::nullopt},
        {u"../outside"_s, std::nullopt},
        {u"a/../../outside"_s, std::nullopt},
        {u"a/./b"_s, std::nullopt},
        {u"."_s, std::nullopt},
        {u".."_s, std::nullopt},
        {u"a//b"_s, std::nullopt},
        {u"a/"_s, std::nullopt},
        {tooLong, std::nullopt},
        {wideTooLong, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeRelativePath(c.sent), c.kept) << c.sent.toStdString();
    }
}

TEST(SafeNames, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(NumberedName(u"a.txt"_s, 0), u"a.txt"_s);
    EXPECT_EQ(NumberedName(u"a.txt"_s, 1), u"a (1).txt"_s);
    EXPECT_EQ(NumberedName(u"a.tar.gz"_s, 2), u"a.tar (2).gz"_s);
    EXPECT_EQ(NumberedName(u"README"_s, 3), u"README (3)"_s);
    EXPECT_EQ(NumberedName(u".bashrc"_s, 1), u".bashrc (1)"_s);
}

TEST(SafeNames, FinishedFilesNeverReplaceOne) {
    QTemporaryDir folder;
    const QString wanted = folder.filePath(u"a.txt"_s);
    ASSERT_TRUE(testing::WriteFileBytes(wanted, "first"));
    ASSERT_TRUE(testing::WriteFileBytes(folder.filePath(u"a (1).txt"_s), "second"));
    ASSERT_TRUE(testing::WriteFileBytes(folder.filePath(u"new.part"_s), "third"));
    EXPECT_EQ(MoveToFreeName(folder.filePath(u"new.part"_s), wanted),
              folder.filePath(u"a (2).txt"_s));
    EXPECT_EQ(testing::FileBytes(wanted), "first");
    EXPECT_EQ(testing::FileBytes(folder.filePath(u"a (1).txt"_s)), "second");
    EXPECT_EQ(testing::FileBytes(folder.filePath(u"a (2).txt"_s)), "third");
    EXPECT_FALSE(QFile::exists(folder.filePath(u"new.part"_s)));
}

TEST(SafeNames, FoldersAreMadeInsideOnlyAndNeverThroughALink) {
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(MakeFoldersInside(folder.path(), {u"a"_s, u"b"_s}));
    EXPECT_TRUE(QFileInfo(folder.filePath(u"a/b"_s)).isDir());
    EXPECT_TRUE(MakeFoldersInside(folder.path(), {u"a"_s, u"b"_s}));  // already there
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder.filePath(u"link"_s)));
    EXPECT_FALSE(MakeFoldersInside(folder.path(), {u"link"_s, u"c"_s}));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(u"c"_s)));
    ASSERT_TRUE(testing::WriteFileBytes(folder.filePath(u"file"_s), "x"));
    EXPECT_FALSE(MakeFoldersInside(folder.path(), {u"file"_s, u"c"_s}));
}

TEST(SafeNames, FreeSpaceIsThatOfTheFoldersFileSystem) {
    QTemporaryDir folder;
    EXPECT_TRUE(HasFreeSpace(folder.path(), 1));
    EXPECT_FALSE(HasFreeSpace(folder.path(), 1ULL << 62));
}

}  // namespace
}  // namespace lanchat::transfer
