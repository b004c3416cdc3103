/*
 * Tests the settings file that holds a local user's icon index, nickname and comment, along with
 * its separate option sections. The fixture gives each test a fresh temporary folder and a
 * SettingsFile bound to a path inside it. Helpers build a user the same way every time, write raw
 * bytes and load them back, so each expectation is either what the file says or the user's
 * start-up value. Table cases cover the parsing rules, what saving keeps of the other lines, the
 * size and memory limits, and whether the path-based calls match the byte-based calls
 * LoadSettingsFrom and SavedSettings.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <optional>
#include <tuple>
#include <utility>

#include "app/SettingsFile.h"
#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"
#include "support/BadInput.h"
#include "support/FakeClock.h"
#include "support/FileBytes.h"
#include "support/LargeFile.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// Turns UTF-8 test text into the code page 936 bytes the file stores, so expectations compare
// bytes exactly as the file holds them.
QByteArray Gbk(std::u8string_view text) {
    return Cp936FromUtf8(text);
}

class SettingsFileTest : public ::testing::Test {
  protected:
    // Fields initialise in declaration order: folder_, then path_, then settings_. The folder
    // therefore exists before its path is taken and the SettingsFile is built on that path;
    // reordering the fields would hand the SettingsFile an uninitialised path.
    SettingsFileTest() : path_(folder_.filePath(u"lanchat.ini"_s)), settings_(path_) {}

    // A local user as start-up makes it, with avatar 7.
    TChatUser NewUser() const {
        // A fixed seed means each call draws the same random numbers, so a user loaded later
        // compares fairly with one built earlier.
        QRandomGenerator random(1);
        TChatUser user({u"PC1"_s, u"bob"_s}, random, clock_);
        // This 7 is what the cases expect back whenever IconIndex is missing, empty or rejected,
        // so it marks "kept the start-up value".
        user.IconIndex = 7;
        return user;
    }

    void WriteFile(const QByteArray& content) const {
        // ASSERT_TRUE in a void helper returns only from this helper; the calling test goes on and
        // reads whatever is on disk.
        ASSERT_TRUE(testing::WriteFileBytes(path_, content));
    }
    QByteArray FileContent() const { return testing::FileBytes(path_); }

    // A new user after reading the file as it is now.
    TChatUser Read() const {
        TChatUser user = NewUser();
        // The bool LoadSettings returns is dropped here; tests that check it call LoadSettings
        // directly.
        settings_.LoadSettings(user);
        return user;
    }

    // The user after reading the file with this content (none: no file).
    TChatUser Loaded(const std::optional<QByteArray>& content) {
        // Removing the file first makes a nullopt case read with no file, not with the file the
        // previous case left.
        QFile::remove(path_);
        if (content) {
            WriteFile(*content);
        }
        return Read();
    }

    testing::FakeClock clock_;
    QTemporaryDir folder_;
    QString path_;
    SettingsFile settings_;
};

// Both overloads pack the three fields a file can set into one tuple, so a single EXPECT_EQ checks
// them together and prints all three on failure.
std::tuple<qint32, QByteArray, QByteArray> Profile(const TChatUser& user) {
    return {user.IconIndex, user.Nickname, user.Comment};
}

std::tuple<qint32, QByteArray, QByteArray> Profile(qint32 iconIndex, QByteArray nickname,
                                                   QByteArray comment) {
    return {iconIndex, std::move(nickname), std::move(comment)};
}

// The cases show the last extension is replaced by ".ini" or ".ini" is added. A dot inside a
// folder name ("v1.3") is not taken as an extension, and a name that starts with a dot keeps it.
TEST(SettingsFilePath, IsTheExecutablesWithTheExtensionIni) {
    const std::pair<QString, QString> cases[] = {
        {u"/opt/lanchat/lanchat"_s, u"/opt/lanchat/lanchat.ini"_s},
        {u"/opt/lanchat/lanchat.bin"_s, u"/opt/lanchat/lanchat.ini"_s},
        {u"/opt/v1.3/lanchat"_s, u"/opt/v1.3/lanchat.ini"_s},
        {u"/opt/lanchat/.lanchat"_s, u"/opt/lanchat/.lanchat.ini"_s},
    };
    for (const auto& [executable, settings] : cases) {
        EXPECT_EQ(SettingsFile::PathBeside(executable), settings) << executable.toStdString();
    }
}

TEST_F(SettingsFileTest, ReadsWhatIsThereAndKeepsTheRest) {
    // The comment a user has when no file sets one.
    const QByteArray defaultComment = Gbk(u8"这个小懒鬼没有写说明...");
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        qint32 iconIndex;
        QByteArray nickname;
        QByteArray comment;
    };
    // Keys are looked up only in the first section named Config, with names compared without
    // regard to case and with their blanks trimmed. An absent key keeps the start-up value, while
    // a present but empty Nickname or Comment sets an empty string. Lines starting with ";", lines
    // without "=" and keys before any section are skipped, and only the first "=" splits key from
    // value. Only the exact mark "{CR}" becomes CR LF.
    const Case cases[] = {
        {"no file", std::nullopt, 7, "PC1", defaultComment},
        {"no section", "[Other]\nIconIndex=3\nNickname=X\nComment=Y\n", 7, "PC1", defaultComment},
        {"all keys", "[Config]\nIconIndex=12\nNickname=Bob\nComment=hi\n", 12, "Bob", "hi"},
        {"no IconIndex", "[Config]\nNickname=Bob\nComment=hi\n", 7, "Bob", "hi"},
        {"no Nickname", "[Config]\nIconIndex=12\nComment=hi\n", 12, "PC1", "hi"},
        {"no Comment", "[Config]\nIconIndex=12\nNickname=Bob\n", 12, "Bob", defaultComment},
        {"empty values", "[Config]\nIconIndex=\nNickname=\nComment=\n", 7, "", ""},
        {"names in any case", "[ config ]\r\n iconindex = 5\r\nNICKNAME=Bob\r\ncomment=hi\r\n", 5,
         "Bob", "hi"},
        {"first section and key win",
         "[Config]\nNickname=First\nnickname=Second\n[Other]\nComment=X\n[CONFIG]\nComment=Third\n",
         7, "First", defaultComment},
        {"comments and keys outside a section",
         "Nickname=Outside\n[Config]\n;Nickname=Commented\nNickname Bob\nComment=a=b\n", 7, "PC1",
         "a=b"},
        {"line breaks", "[Config]\nComment={CR}a{CR}{CR}b{cr}c{Cr}{CR}\n", 7, "PC1",
         "\r\na\r\n\r\nb{cr}c{Cr}\r\n"},
        // 0x81 0x7B is one character whose second byte is "{": no mark begins there.
        {"mark-like bytes inside a character", "[Config]\nComment=\x81{CR}|\x81{{CR}\n", 7, "PC1",
         "\x81{CR}|\x81{\r\n"},
        {"Chinese",
         "[Config]\nNickname=" + Gbk(u8"张三") + "\nComment=" + Gbk(u8"你好{CR}再见") + "\n", 7,
         Gbk(u8"张三"), Gbk(u8"你好\r\n再见")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TChatUser user = Loaded(c.file);
        EXPECT_EQ(user.IconIndex, c.iconIndex);
        EXPECT_EQ(user.Nickname, c.nickname);
        EXPECT_EQ(user.Comment, c.comment);
        // MachineId and Address are checked to show that loading touches only the three profile
        // fields.
        EXPECT_EQ(user.MachineId, "PC1\\bob");
        EXPECT_TRUE(user.Address.isEmpty());
    }
}

TEST_F(SettingsFileTest, ValuesLoseTheBlanksAndOneQuotePairAroundThem) {
    // Spaces and tabs are cut from both ends first. One pair of matching quotes (both double or
    // both single) is then removed, but only when it encloses the whole trimmed value, and the
    // text inside keeps its blanks. For example "\"\"Bob\"\"" loses only its outer pair and gives
    // "\"Bob\"".
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"Bob", "Bob"},
        {" Bob", "Bob"},
        {"\t Bob \t ", "Bob"},
        {"B o\tb", "B o\tb"},
        {"   ", ""},
        {"\"  Bob \"", "  Bob "},
        {" \"Bob\"\t", "Bob"},
        {"'Bob'", "Bob"},
        {"\"\"", ""},
        {"''", ""},
        {"\"", "\""},
        {"'", "'"},
        {"\"Bob'", "\"Bob'"},
        {"'Bob", "'Bob"},
        {"\"'Bob'\"", "'Bob'"},
        {"\"\"Bob\"\"", "\"Bob\""},
        {"\"Bob\" x", "\"Bob\" x"},
        {"a \"b\"", "a \"b\""},
        {" \" " + Gbk(u8"张三") + " \" ", ' ' + Gbk(u8"张三") + ' '},
    };
    for (const auto& [stored, read] : cases) {
        SCOPED_TRACE(stored.toStdString());
        // The same stored text goes into both keys, so the test shows Nickname and Comment are
        // trimmed alike.
        const TChatUser user =
            Loaded("[Config]\r\nNickname=" + stored + "\r\nComment=" + stored + "\r\n");
        EXPECT_EQ(user.Nickname, read);
        EXPECT_EQ(user.Comment, read);
    }
}

// A profile as a Windows program writes and edits it: CR LF, blanks around "=", quoted values
// and code page 936 without a byte-order mark.
TEST_F(SettingsFileTest, AFileFromWindowsGivesTheSameProfileAndKeepsItsOtherLines) {
    // "IconIndex = \"0x1A\"" loses its quotes and is read as hex 26. The single-quoted comment
    // keeps its inner leading and trailing space when read.
    WriteFile("; from the office PC\r\n[Config]\r\nIconIndex = \"0x1A\"\r\nNickname = \"" +
              Gbk(u8"张三") + "\"\r\nComment\t=\t' " + Gbk(u8"你好{CR}再见") +
              " '\r\n\r\n[Window]\r\nLeft = 10\r\n");
    const TChatUser user = Read();
    EXPECT_EQ(user.IconIndex, 26);
    EXPECT_EQ(user.Nickname, Gbk(u8"张三"));
    EXPECT_EQ(user.Comment, Gbk(u8" 你好\r\n再见 "));

    // Saving rewrites the Config keys in place, with no quotes and no blanks around "=", and
    // stores the comment's CR LF as {CR}. The leading ";" line, the blank line and the [Window]
    // section come out unchanged.
    ASSERT_TRUE(settings_.SaveSettings(user));
    EXPECT_EQ(FileContent(),
              "; from the office PC\r\n[Config]\r\nIconIndex=26\r\nNickname=" + Gbk(u8"张三") +
                  "\r\nComment=" + Gbk(u8" 你好{CR}再见 ") + "\r\n\r\n[Window]\r\nLeft = 10\r\n");
    // Written without quotes, as Windows writes it: the blanks at the ends are lost on
    // reading, here as there.
    EXPECT_EQ(Read().Comment, Gbk(u8"你好\r\n再见"));
}

// The cases accept decimal, "0x"/"0X" hex and "$" hex. Leading zeros stay decimal ("012" gives
// 12). A sign, trailing text, a lone prefix or a value outside 1..85 keeps 7, and so do values too
// large for the type: 4294967297 is 2^32 + 1, which 32-bit wrapping would turn into an accepted 1.
TEST_F(SettingsFileTest, IconIndexIsTakenOnlyFrom1To85) {
    const std::pair<QByteArray, qint32> cases[] = {
        {"1", 1},          {"85", 85},     {"0", 7},
        {"86", 7},         {"-3", 7},      {"0x1A", 26},
        {"0X1a", 26},      {"$1A", 26},    {"$1f", 31},
        {"0x10", 16},      {"012", 12},    {" 12 ", 12},
        {"abc", 7},        {"12abc", 7},   {"0x", 7},
        {"$", 7},          {"$0x1A", 7},   {"+5", 7},
        {"1A", 7},         {"0x1G", 7},    {"99999999999999999999", 7},
        {"4294967297", 7}, {"\"12\"", 12}, {" '0x1A' ", 26},
        {"\" 12\"", 12},   {"\"12", 7},
    };
    for (const auto& [value, iconIndex] : cases) {
        EXPECT_EQ(Loaded("[Config]\nIconIndex=" + value + '\n').IconIndex, iconIndex)
            << value.constData();
    }
}

TEST_F(SettingsFileTest, ValuesAreCutAt2047BytesBetweenCharacters) {
    // Each "中" is two bytes here, so the text is 2200 bytes. After a leading 'a', character k ends
    // at byte 1 + 2k, so k = 1023 ends exactly at 2047. Without the 'a', character k ends at 2k,
    // so 1023 characters give 2046 bytes and the next would reach 2048.
    const QByteArray chinese = Gbk(u8"中").repeated(1100);
    struct Case {
        QByteArray stored;
        QByteArray read;
    };
    const Case cases[] = {
        {QByteArray(3000, 'x'), QByteArray(2047, 'x')},
        {QByteArray(2047, 'x'), QByteArray(2047, 'x')},
        {'a' + chinese, 'a' + chinese.first(2046)},
        // The next character would end at byte 2048: it is left out whole.
        {chinese, chinese.first(2046)},
    };
    for (const Case& c : cases) {
        // Comment is the last line and has no line end, which shows that a final line without one
        // is still read.
        const TChatUser user = Loaded("[Config]\nNickname=" + c.stored + "\nComment=" + c.stored);
        EXPECT_EQ(user.Nickname, c.read) << c.stored.size();
        EXPECT_EQ(user.Comment, c.read) << c.stored.size();
    }
}

// With no file present, saving writes a new Config section with the keys in the order IconIndex,
// Nickname, Comment and CR LF ends. Each break in the comment (CR LF, lone CR, lone LF) becomes
// "{CR}" and a typed "{CR}" is left as it is; lowercase "{cr}" stays plain text both ways.
TEST_F(SettingsFileTest, WritesTheThreeKeysInOrderAndReadsThemBack) {
    TChatUser user = NewUser();
    user.IconIndex = 26;
    user.Nickname = Gbk(u8"张三");
    user.Comment = Gbk(u8"第一行\r\n第二行 {CR} 三\r四\n五{cr}");
    ASSERT_TRUE(settings_.SaveSettings(user));
    EXPECT_EQ(FileContent(),
              "[Config]\r\nIconIndex=26\r\nNickname=" + Gbk(u8"张三") +
                  "\r\nComment=" + Gbk(u8"第一行{CR}第二行 {CR} 三{CR}四{CR}五{cr}") + "\r\n");

    const TChatUser next = Read();
    EXPECT_EQ(next.IconIndex, 26);
    EXPECT_EQ(next.Nickname, Gbk(u8"张三"));
    // Every break comes back as CR LF, and so does the "{CR}" that was typed.
    EXPECT_EQ(next.Comment, Gbk(u8"第一行\r\n第二行 \r\n 三\r\n四\r\n五{cr}"));
}

// OptionsIn works on bytes alone. The cases expect notifications on and history kept unless the
// value, after trimming and quote removal, is exactly "0"; "no" leaves them on. Only the first
// [Options] and [History] sections count, and the same keys under [Config] are ignored. KeepDays
// and MaxMegabytes take hex as IconIndex does. A negative value, trailing text or a MaxMegabytes
// of 0 keeps the default, but a value too large is clamped to its limit rather than rejected.
TEST(SettingsFileOptions, OptionsComeFromTheFirstSectionOfEachName) {
    struct Case {
        QByteArray content;
        bool notifications;
        bool keepHistory;
        int keepDays;
        // The default member initialiser lets most cases leave this field out.
        int maxMegabytes = SettingsFile::kDefaultHistoryMegabytes;
    };
    const Case cases[] = {
        {"", true, true, 0},
        {"[Config]\nNickname=Ann\n", true, true, 0},
        {"[Options]\nNotifications=0\n", false, true, 0},
        {"[Config]\r\nNickname=Ann\r\n[options]\r\n notifications = \"0\" \r\n", false, true, 0},
        {"[Options]\nNotifications=1\n", true, true, 0},
        {"[Options]\nNotifications=no\n", true, true, 0},
        {"[Config]\nNotifications=0\nEnabled=0\nKeepDays=3\n", true, true, 0},
        {"[Options]\nOther=0\n[Options]\nNotifications=0\n", true, true, 0},
        {"[History]\r\nEnabled=0\r\n", true, false, 0},
        {"[history]\nenabled = '0'\nKEEPDAYS=30\n[Options]\nNotifications=0\n", false, false, 30},
        {"[History]\nEnabled=1\nKeepDays=0x10\n", true, true, 16},
        {"[History]\nKeepDays=-5\n", true, true, 0},
        {"[History]\nKeepDays=30 days\n", true, true, 0},
        {"[History]\nKeepDays=99999999999\n", true, true, SettingsFile::kKeepDaysLimit},
        {"[History]\n[History]\nKeepDays=7\n", true, true, 0},
        {"[History]\nMaxMegabytes=64\n", true, true, 0, 64},
        {"[History]\nMaxMegabytes=0\n", true, true, 0},
        {"[History]\nMaxMegabytes=-1\n", true, true, 0},
        {"[History]\nMaxMegabytes=1 GB\n", true, true, 0},
        {"[History]\nMaxMegabytes=99999999999\n", true, true, 0,
         SettingsFile::kHistoryMegabytesLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.constData());
        const SettingsFile::Options options = SettingsFile::OptionsIn(c.content);
        EXPECT_EQ(options.notifications, c.notifications);
        EXPECT_EQ(options.keepHistory, c.keepHistory);
        EXPECT_EQ(options.historyKeepDays, c.keepDays);
        EXPECT_EQ(options.historyMaxMegabytes, c.maxMegabytes);
    }
}

TEST_F(SettingsFileTest, OptionsAreReadFromTheFile) {
    WriteFile("[Config]\r\nNickname=Ann\r\n[History]\r\nEnabled=0\r\nKeepDays=5\r\n");
    // The History values are found even though a Config section with its own keys comes first in
    // the file.
    const SettingsFile::Options options = settings_.ReadOptions();
    EXPECT_TRUE(options.notifications);
    EXPECT_FALSE(options.keepHistory);
    EXPECT_EQ(options.historyKeepDays, 5);
}

// The other lines stay as they were, only their ends become CR LF.
TEST_F(SettingsFileTest, WritingKeepsTheRestOfTheFile) {
    // Existing keys are rewritten where they stand, with the canonical case ("COMMENT" becomes
    // "Comment"). Missing keys are appended after the section's last non-blank line: in the first
    // case IconIndex and Nickname follow "Extra=1", ahead of the blank line before [Later]. When
    // there is no Config section, a new one is added at the end. A lone CR inside a line survives,
    // and the last line gains CR LF.
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"line feeds, no end at the end",
         "; mine\n[Other]\nNickname=Other\n[config]\nCOMMENT=old\nExtra=1\n\n[Later]\nB=2",
         "; mine\r\n[Other]\r\nNickname=Other\r\n[config]\r\nComment=fresh\r\nExtra=1\r\n"
         "IconIndex=7\r\nNickname=new  line\r\n\r\n[Later]\r\nB=2\r\n"},
        {"CR LF, blanks and quotes",
         "[Other]\r\n A = ' x ' \r\n\r\n[Config]\r\nNickname = \"Old\"\r\n",
         "[Other]\r\n A = ' x ' \r\n\r\n[Config]\r\nNickname=new  line\r\nIconIndex=7\r\n"
         "Comment=fresh\r\n"},
        {"mixed ends and a lone CR inside a line", "[Other]\nA=x\ry\r\nB=\r\r\n",
         "[Other]\r\nA=x\ry\r\nB=\r\r\n[Config]\r\nIconIndex=7\r\nNickname=new  line\r\n"
         "Comment=fresh\r\n"},
    };
    TChatUser user = NewUser();
    // The cases expect this nickname to be saved as "new  line": its CR LF becomes two spaces, not
    // the "{CR}" a comment gets.
    user.Nickname = "new\r\nline";
    user.Comment = "fresh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.before);
        ASSERT_TRUE(settings_.SaveSettings(user));
        EXPECT_EQ(FileContent(), c.after);
    }
}

// A file is read up to the size limit; a larger one gives the defaults, as an unusable file
// does, and saving leaves it as it is.
TEST_F(SettingsFileTest, AFileOverTheSizeLimitIsNeitherReadNorWritten) {
    const QByteArray section = "[Config]\nIconIndex=12\nNickname=Bob\nComment=hi\n";
    const TChatUser defaults = Loaded(std::nullopt);
    TChatUser user = NewUser();
    user.Nickname = "Ann";
    for (const qint64 size : {SettingsFile::kSizeLimit, SettingsFile::kSizeLimit + 1}) {
        SCOPED_TRACE(size);
        const bool overLimit = size > SettingsFile::kSizeLimit;
        // Filler line feeds make the file exactly size bytes long, so the loop checks the limit
        // itself and then one byte past it.
        const QByteArray before = section + QByteArray(size - section.size(), '\n');
        WriteFile(before);
        TChatUser read = NewUser();
        // Over the limit, LoadSettings returns false and keeps the defaults, and SaveSettings
        // returns false and leaves every byte in place.
        EXPECT_EQ(settings_.LoadSettings(read), !overLimit);
        EXPECT_EQ(Profile(read), overLimit ? Profile(defaults) : Profile(12, "Bob", "hi"));
        EXPECT_EQ(settings_.SaveSettings(user), !overLimit);
        EXPECT_EQ(FileContent() == before, overLimit);
        EXPECT_EQ(FileContent().startsWith("[Config]\r\nIconIndex=7\r\nNickname=Ann\r\n"),
                  !overLimit);
    }
}

// Reading costs memory for what is kept, whatever the file holds: 100 MB files and one of
// a million empty lines at the limit, read and saved.
TEST_F(SettingsFileTest, LargeFilesCostLittleMemory) {
    struct Case {
        const char* what;
        QByteArray piece;
        qint64 size;
    };
    const Case cases[] = {
        {"100 MB of line feeds", "\n", 100 << 20},
        {"100 MB of key lines", "[Config]\nNickname=Bob\n", 100 << 20},
        {"one line of 100 MB", "x", 100 << 20},
        {"line feeds up to the limit", "\n", SettingsFile::kSizeLimit},
    };
    const TChatUser defaults = Loaded(std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing::WriteRepeated(path_, {}, c.piece, c.size));
        const qint64 peak = testing::PeakGrowthMiB([&] {
            TChatUser user = NewUser();
            settings_.LoadSettings(user);
            EXPECT_EQ(Profile(user), Profile(defaults));
            // The result is ignored, because a save is expected only for the file at the limit and
            // not for the larger ones.
            settings_.SaveSettings(user);
        });
        // Growth in peak memory is checked only where PeakGrowthMiB can measure it, and must stay
        // under 16 MiB.
        if (testing::kPeakMemoryMeaningful) {
            EXPECT_LT(peak, 16);
        }
    }
}

// Files that hold no usable settings, read while Qt's messages are failures.
class SettingsFileBadInputTest : public SettingsFileTest {
  protected:
    testing::QtMessagesFail quiet_;
};

TEST_F(SettingsFileBadInputTest, UnusableFilesGiveTheDefaults) {
    const TChatUser defaults = Loaded(std::nullopt);
    // Each line 1 MB with its line feed; keys outside any section.
    const QByteArray megabyteLine = "Nickname=" + Gbk(u8"中").repeated(524283) + '\n';
    const testing::UnusableFile files[] = {
        {"empty", QByteArray()},
        {"random bytes", testing::RandomBytes(64 * 1024)},
        {"ten lines of 1 MB", megabyteLine.repeated(10)},
        {"a folder", std::nullopt},
    };
    for (const testing::UnusableFile& file : files) {
        SCOPED_TRACE(file.what);
        ASSERT_TRUE(testing::Place(file, path_));
        EXPECT_EQ(Profile(Read()), Profile(defaults));
    }
}

// Random bytes around a "[Config]" section whose values are out of all bounds.
TEST_F(SettingsFileBadInputTest, AbsurdValuesAmidGarbageReadSanely) {
    const QByteArray defaultComment = Gbk(u8"这个小懒鬼没有写说明...");
    // 4 KiB of random bytes go before and after the section; the "\n" added before "[Config]"
    // makes it start its own line.
    const QByteArray garbage = testing::RandomBytes(4096);
    struct Case {
        const char* what;
        QByteArray lines;
        qint32 iconIndex;
        QByteArray nickname;
        QByteArray comment;
    };
    // 18446744073709551701 and 0x10000000000000055 both exceed 64 bits, and the case names give
    // what they would wrap to. In the last case the 1000 marks take 4000 bytes; cutting at 2047
    // keeps 511 whole marks (2044 bytes), which become CR LF, plus a partial "{CR" that stays
    // text.
    const Case cases[] = {
        {"2^64 + 85 does not wrap around to 85", "IconIndex=18446744073709551701\n", 7, "PC1",
         defaultComment},
        {"nor does 2^64 + 0x55", "IconIndex=0x10000000000000055\n", 7, "PC1", defaultComment},
        {"full-width digits are no number", "IconIndex=" + Gbk(u8"８５") + '\n', 7, "PC1",
         defaultComment},
        {"0x80 and 0xFF are single bytes",
         "Nickname=" + QByteArray(1000, '\x80') + QByteArray(2000, '\xFF') + '\n', 7,
         QByteArray(1000, '\x80') + QByteArray(1047, '\xFF'), defaultComment},
        {"a lead byte is not paired with the line end",
         "Nickname=" + QByteArray(2046, 'x') + "\x81\r\n", 7, QByteArray(2046, 'x') + '\x81',
         defaultComment},
        {"the limit counts the stored bytes, before marks become line breaks",
         "Comment=" + QByteArray("{CR}").repeated(1000) + '\n', 7, "PC1",
         QByteArray("\r\n").repeated(511) + "{CR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TChatUser user = Loaded(garbage + "\n[Config]\n" + c.lines + garbage);
        EXPECT_EQ(Profile(user), std::tuple(c.iconIndex, c.nickname, c.comment));
    }
}

// The file holds no rules of its own: reading it and saving over it give what the same
// operations give on its bytes, and a missing file reads as no bytes.
TEST_F(SettingsFileTest, TheFileGivesWhatItsBytesGive) {
    // Loaded writes each content to the file before SaveSettings runs, so the save goes over the
    // same bytes that SavedSettings is given.
    TChatUser user = NewUser();
    user.IconIndex = 26;
    user.Nickname = Gbk(u8"张三");
    user.Comment = "two\r\nlines";
    const std::optional<QByteArray> contents[] = {
        std::nullopt,
        "; mine\n[config]\nIconIndex=$1A\nNickname=' Bob '\nComment=x{CR}y\n[Other]\nA=1",
        testing::RandomBytes(16 * 1024) + "\n[Config]\nNickname=" + Gbk(u8"李四"),
    };
    for (const std::optional<QByteArray>& content : contents) {
        SCOPED_TRACE(content.value_or("no file").left(40).toStdString());
        TChatUser fromBytes = NewUser();
        SettingsFile::LoadSettingsFrom(content.value_or(QByteArray()), fromBytes);
        EXPECT_EQ(Profile(Loaded(content)), Profile(fromBytes));
        ASSERT_TRUE(settings_.SaveSettings(user));
        EXPECT_EQ(FileContent(), SettingsFile::SavedSettings(content.value_or(QByteArray()), user));
    }
}

}  // namespace
}  // namespace lanchat
