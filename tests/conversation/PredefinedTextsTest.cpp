/*
 * Tests reading predefined texts from a CP936 file of "[category]" lines followed by "key=text"
 * rows. The rules: the key ends at the first '=', keys and names are trimmed and matched in any
 * letter case with the first spelling's text winning, ';' lines and lines without '=' are skipped,
 * and CR, LF and CRLF all end lines. A PredefinedTexts object is kept while the tests rewrite its
 * file, and its answers follow the new contents. Files over kSizeLimit, unusable files and very
 * large inputs must give no categories and stay within a memory bound. Results must equal what
 * PredefinedTextsContent gives for the same bytes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "chat/Cp936Text.h"
#include "conversation/PredefinedTexts.h"
#include "support/BadInput.h"
#include "support/FileBytes.h"
#include "support/LargeFile.h"
#include "support/PrintQString.h"

using namespace Qt::StringLiterals;

namespace lanchat {

// Equality and PrintTo let EXPECT_EQ compare row vectors and print them on failure.
bool operator==(const PredefinedRow& a, const PredefinedRow& b) {
    return a.Introduction == b.Introduction && a.Text == b.Text;
}

// Failures show rows as text.
void PrintTo(const PredefinedRow& row, std::ostream* os) {
    *os << '{' << row.Introduction.toStdString() << " = " << row.Text.toStdString() << '}';
}

namespace {

using Rows = std::vector<PredefinedRow>;

// One file's bytes, the categories expected from it, a category to ask for and the rows it should
// give.
struct ReadingCase {
    const char* what;
    QByteArray file;
    QStringList categories;
    QString category;
    Rows rows;
};

TEST(PredefinedTexts, ReadsCategoriesAndRowsByTheFilesRules) {
    // Notable outcomes: "==c" gives an empty key with text "=c"; "A=3" in a merged section gives
    // "1" because "a" came first; "[ empty ]" and "  key\t=  two  words " are trimmed at the ends
    // only; a row before any section and the "; note=x" comment are dropped.
    const ReadingCase cases[] = {
        {"categories in file order",
         Cp936FromUtf8(u8"[问候]\r\n早上好=大家早上好！\r\n晚安=明天见\r\n[回答]\r\n好=好的\r\n"),
         {u"问候"_s, u"回答"_s},
         u"问候"_s,
         {{u"早上好"_s, u"大家早上好！"_s}, {u"晚安"_s, u"明天见"_s}}},
        {"the key ends at the first equals sign",
         "[a]\r\nx=a=b\r\n==c\r\n",
         {u"a"_s},
         u"a"_s,
         {{u"x"_s, u"a=b"_s}, {QString(), u"=c"_s}}},
        {"a repeated key, also in another letter case, has its first text in every row",
         "[a]\r\nHi=first\r\nhi=second\r\nyo=x\r\nHI=third\r\n",
         {u"a"_s},
         u"a"_s,
         {{u"Hi"_s, u"first"_s}, {u"hi"_s, u"first"_s}, {u"yo"_s, u"x"_s}, {u"HI"_s, u"first"_s}}},
        {"sections named alike in any letter case are one category",
         "[Greet]\r\na=1\r\n[other]\r\nb=2\r\n[GREET]\r\nA=3\r\nc=4\r\n",
         {u"Greet"_s, u"other"_s},
         u"greet"_s,
         {{u"a"_s, u"1"_s}, {u"A"_s, u"1"_s}, {u"c"_s, u"4"_s}}},
        // 0x81 0x41, 0x81 0x61 and 0x81 0x5D: second bytes that read as "A", "a" and "]".
        {"characters whose second byte looks like ASCII",
         "[\x81\x5D]\r\n\x81\x41=1\r\n\x81\x61=2\r\n",
         {u"乚"_s},
         u"乚"_s,
         {{u"丄"_s, u"1"_s}, {u"乤"_s, u"2"_s}}},
        {"comments, lines without a key, blanks and every line end",
         "x=before any section\n[ empty ]\n[s]\r; note=x\r\n  key\t=  two  words \nno row\n",
         {u"empty"_s, u"s"_s},
         u"s"_s,
         {{u"key"_s, u"two  words"_s}}},
        {"a category without key lines", "[s]\r\n", {u"s"_s}, u"s"_s, {}},
        {"an empty file", "", {}, u"s"_s, {}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lanchat.txt"_s);
    for (const ReadingCase& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        // Built after the bytes are written, for each case.
        const PredefinedTexts texts(path);
        EXPECT_EQ(texts.Categories(), c.categories) << c.what;
        EXPECT_EQ(texts.Rows(c.category), c.rows) << c.what;
    }
}

TEST(PredefinedTexts, MissingFileHasNoCategories) {
    QTemporaryDir dir;
    const PredefinedTexts texts(dir.filePath(u"missing.txt"_s));
    EXPECT_TRUE(texts.Categories().isEmpty());
    EXPECT_TRUE(texts.Rows(u"s"_s).empty());
}

// A file is read up to the size limit; a larger one has no categories.
TEST(PredefinedTexts, AFileOverTheSizeLimitHasNoCategories) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lanchat.txt"_s);
    const PredefinedTexts texts(path);
    const QByteArray section = "[s]\r\nHi=hello\r\n";
    // Exactly kSizeLimit bytes are still read; one byte more makes TooLarge true and empties
    // everything.
    for (const qint64 size : {PredefinedTexts::kSizeLimit, PredefinedTexts::kSizeLimit + 1}) {
        SCOPED_TRACE(size);
        const bool overLimit = size > PredefinedTexts::kSizeLimit;
        ASSERT_TRUE(
            testing::WriteFileBytes(path, section + QByteArray(size - section.size(), '\n')));
        // The same object answers both sizes, so each query reads the file as it now is.
        EXPECT_EQ(texts.TooLarge(), overLimit);
        EXPECT_EQ(texts.Categories(), overLimit ? QStringList() : QStringList{u"s"_s});
        const Rows rows = overLimit ? Rows() : Rows{{u"Hi"_s, u"hello"_s}};
        EXPECT_EQ(texts.Rows(u"s"_s), rows);
    }
}

// Reading costs memory for what is kept, whatever the file holds: 100 MB files, and rows up
// to the limit of which the category asked for holds one.
TEST(PredefinedTexts, LargeFilesCostLittleMemory) {
    struct Case {
        const char* what;
        QByteArray head;
        QByteArray piece;
        qint64 size;
        Rows rows;
    };
    // 100 << 20 is 104,857,600 bytes. The last case fills the limit with rows of category "b"
    // while only "a" is asked for.
    const Case cases[] = {
        {"100 MB of line feeds", "[a]\n", "\n", 100 << 20, {}},
        {"100 MB of rows", "[a]\n", "k=v\n", 100 << 20, {}},
        {"one line of 100 MB", "[a]\n", "x", 100 << 20, {}},
        {"rows of another category up to the limit",
         "[a]\r\nx=1\r\n[b]\r\n",
         "key=value\r\n",
         PredefinedTexts::kSizeLimit,
         {{u"x"_s, u"1"_s}}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lanchat.txt"_s);
    const PredefinedTexts texts(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing::WriteRepeated(path, c.head, c.piece, c.size));
        const qint64 peak = testing::PeakGrowthMiB([&] {
            texts.Categories();
            EXPECT_EQ(texts.Rows(u"a"_s), c.rows);
        });
        // Peak growth is only checked where the support code says the measurement means something;
        // the bound is 16 MiB.
        if (testing::kPeakMemoryMeaningful) {
            EXPECT_LT(peak, 16);
        }
    }
}

// Files that hold no usable texts, read while Qt's messages are failures.
class PredefinedTextsBadInputTest : public ::testing::Test {
  protected:
    QTemporaryDir folder_;
    // folder_ is declared first, so it exists when path_ is built from it.
    QString path_ = folder_.filePath(u"lanchat.txt"_s);
    testing::QtMessagesFail quiet_;
};

TEST_F(PredefinedTextsBadInputTest, UnusableFilesHaveNoCategories) {
    // A line of random bytes that begins with "[" is a category like any other.
    const QByteArray garbage = testing::RandomBytes(64 * 1024).replace('[', ']');
    // Each line 1 MB with its line end; keys before any section.
    const QByteArray megabyteLine = "key=" + Cp936FromUtf8(u8"中").repeated(524285) + "\r\n";
    const testing::UnusableFile files[] = {
        {"empty", QByteArray()},
        {"random bytes without a \"[\"", garbage},
        {"ten lines of 1 MB", megabyteLine.repeated(10)},
        {"a folder", std::nullopt},
    };
    const PredefinedTexts texts(path_);
    for (const testing::UnusableFile& file : files) {
        SCOPED_TRACE(file.what);
        ASSERT_TRUE(testing::Place(file, path_));
        EXPECT_EQ(texts.Categories(), QStringList());
        // An empty name is the category that "[]" would open.
        EXPECT_EQ(texts.Rows(QString()), Rows());
    }
}

// The file holds no rules of its own: it gives, category by category, what its bytes give.
TEST(PredefinedTexts, TheFileGivesWhatItsBytesGive) {
    const QByteArray contents[] = {
        Cp936FromUtf8(
            u8"[问候]\r\n早上好=大家早上好！\r\n[回答]\r\n好=好的\r\n[问候]\r\n晚安=明天见\r\n"),
        "x=1\n[a]\rK=1\nk=2\n[\x81\x5D]\r\n\x81\x41=1\r\n",
        testing::RandomBytes(16 * 1024),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lanchat.txt"_s);
    const PredefinedTexts file(path);
    for (const QByteArray& content : contents) {
        ASSERT_TRUE(testing::WriteFileBytes(path, content));
        // The same bytes parsed without a file give the expected answer for every category.
        const PredefinedTextsContent bytes(content);
        // Each content must yield some category, so the comparisons below are never made on empty
        // lists.
        ASSERT_FALSE(bytes.Categories().isEmpty());
        EXPECT_EQ(file.Categories(), bytes.Categories());
        for (const QString& category : bytes.Categories()) {
            EXPECT_EQ(file.Rows(category), bytes.Rows(category)) << category.toStdString();
        }
    }
}

}  // namespace
}  // namespace lanchat
