/*
 * Tests TFileVerInfo, which reads a version resource from a file: four version numbers, plus the
 * named strings of the string table that belongs to the first translation, kept as code page 936
 * bytes. Resources are built with WriteVersionResource, written into a temporary directory and
 * read back. Found turns what was read into one comparable string, and Expected builds the string
 * that given strings should produce. The damage tests patch 16-bit little-endian words at offsets
 * found by searching for UTF-16 keys. The last two tests read the built program's own executable,
 * named by LANCHAT_EXECUTABLE.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chat/Cp936Text.h"
#include "framework/FileVerInfo.h"
#include "framework/VersionResourceWriter.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// Pointers to members let Found walk all ten fields in one loop, in this order, which is also the
// order of kSampleStrings.
const std::pair<QString, QByteArray TFileVerInfo::*> kFields[] = {
    {u"CompanyName"_s, &TFileVerInfo::CompanyName},
    {u"ProductName"_s, &TFileVerInfo::ProductName},
    {u"ProductVersion"_s, &TFileVerInfo::ProductVersion},
    {u"FileVersion"_s, &TFileVerInfo::FileVersion},
    {u"FileDescription"_s, &TFileVerInfo::FileDescription},
    {u"InternalName"_s, &TFileVerInfo::InternalName},
    {u"OriginalFilename"_s, &TFileVerInfo::OriginalFilename},
    {u"LegalCopyright"_s, &TFileVerInfo::LegalCopyright},
    {u"LegalTrademarks"_s, &TFileVerInfo::LegalTrademarks},
    {u"Comments"_s, &TFileVerInfo::Comments},
};

// What was read, as a failing test shows it best: the version, then every string that is not
// empty as name=value, decoded from code page 936.
std::string Found(const TFileVerInfo& info) {
    QString text =
        u"%1.%2.%3.%4"_s.arg(info.Major).arg(info.Minor).arg(info.Release).arg(info.Build);
    for (const auto& [name, field] : kFields) {
        // Empty fields are skipped, so a missing string and an empty one read alike.
        if (!(info.*field).isEmpty()) {
            text += u' ' + name + u'=' + DecodeCp936(info.*field);
        }
    }
    return text.toStdString();
}

const std::string kNothing = "0.0.0.0";

// Every name with a value of its own, so a name read into the wrong field shows.
const QList<std::pair<QString, QString>> kSampleStrings = {
    {u"CompanyName"_s, u"Zorvex"_s},           {u"ProductName"_s, u"Lanchat Suite"_s},
    {u"ProductVersion"_s, u"1.3"_s},           {u"FileVersion"_s, u"1.3.8.1650"_s},
    {u"FileDescription"_s, u"局域网聊天室"_s}, {u"InternalName"_s, u"lanchat"_s},
    {u"OriginalFilename"_s, u"lanchat.bin"_s}, {u"LegalCopyright"_s, u"(C) Zorvex"_s},
    {u"LegalTrademarks"_s, u"none"_s},         {u"Comments"_s, u"a sample"_s},
};

VersionResource Sample(QList<std::pair<QString, QString>> strings = kSampleStrings) {
    VersionResource resource;
    resource.FileVersion = {1, 3, 8, 1650};
    resource.ProductVersion = {1, 3, 0, 0};
    // The translation and the only string table name the same language and code page, so the table
    // is found.
    resource.Translations = {{0x0804, 0x03A8}};
    resource.StringTables = {{0x0804, 0x03A8, std::move(strings)}};
    return resource;
}

// What reading a resource with these strings finds.
std::string Expected(const char* version, const QList<std::pair<QString, QString>>& strings) {
    std::string text = version;
    for (const auto& [name, value] : strings) {
        // Converted through UTF-8, as Found's toStdString() does, so non-ASCII values compare
        // equal.
        text += ' ' + (name + u'=' + value).toStdString();
    }
    return text;
}

QList<std::pair<QString, QString>> SampleWithout(const QString& name) {
    QList<std::pair<QString, QString>> strings = kSampleStrings;
    strings.removeIf([&](const auto& string) { return string.first == name; });
    return strings;
}

// Text as the resource stores it: UTF-16, with its terminating zero.
QByteArray Utf16(QStringView text) {
    QByteArray bytes;
    for (const QChar c : text) {
        // Low byte first: little-endian UTF-16 with no byte order mark.
        bytes.append(static_cast<char>(c.unicode())).append(static_cast<char>(c.unicode() >> 8));
    }
    // The two zero bytes are the terminating UTF-16 zero.
    return bytes.append(2, '\0');
}

// The offset of the block with the given key, whose header comes right before it.
qsizetype BlockOf(const QByteArray& resource, QStringView key) {
    // Steps back over the header's three words, 6 bytes. The first match must be the key itself; a
    // key that is not found gives -7.
    return resource.indexOf(Utf16(key)) - 6;
}

void SetWord(QByteArray& resource, qsizetype at, quint16 value) {
    // The two bytes at `at` must lie inside the array.
    qToLittleEndian(value, resource.data() + at);
}

class FileVerInfoTest : public ::testing::Test {
  protected:
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        // Overwritten in place: ext4 flushes a file truncated and rewritten on close, which
        // makes thousands of rewrites slow.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(bytes);
        // The file is opened without truncation, so resize cuts off bytes left from a longer
        // earlier write.
        file.resize(bytes.size());
        return path;
    }

    // Every Read overwrites the same file.
    TFileVerInfo Read(const QByteArray& bytes) { return TFileVerInfo(Write(u"resource"_s, bytes)); }

    QTemporaryDir dir_;
};

TEST_F(FileVerInfoTest, ReadsNumbersAndTheStringsOfTheTranslation) {
    const TFileVerInfo info = Read(WriteVersionResource(Sample()));
    EXPECT_EQ(Found(info), Expected("1.3.8.1650", kSampleStrings));
    EXPECT_EQ(info.FileDescription.toHex(' '), "be d6 d3 f2 cd f8 c1 c4 cc ec ca d2");
}

TEST_F(FileVerInfoTest, ResourceVariants) {
    VersionResource utf8 = Sample({});
    utf8.Translations = {{0x0409, 0xFDE9}};
    // The table whose code page matches the translation wins over an earlier table for the same
    // language.
    utf8.StringTables = {{0x0409, 0x04B0, {{u"CompanyName"_s, u"other table"_s}}},
                         {0x0409, 0xFDE9, {{u"CompanyName"_s, u"Zorvex"_s}}}};

    VersionResource twoTranslations = Sample({});
    // The tables are stored in the reverse of the translation order, so the result shows that
    // translation order decides.
    twoTranslations.Translations = {{0x0804, 0x03A8}, {0x0409, 0x04B0}};
    twoTranslations.StringTables = {{0x0409, 0x04B0, {{u"CompanyName"_s, u"second"_s}}},
                                    {0x0804, 0x03A8, {{u"CompanyName"_s, u"first"_s}}}};

    VersionResource noTranslation = Sample();
    noTranslation.Translations.clear();

    VersionResource noStrings = Sample();
    noStrings.StringTables.clear();

    VersionResource noFixedInfo = Sample();
    // Without fixed info the numbers read as zero, while the strings are still found.
    noFixedInfo.HasFixedInfo = false;

    const struct {
        const char* what;
        VersionResource resource;
        std::string expected;
    } cases[] = {
        {"code page FDE9", utf8, "1.3.8.1650 CompanyName=Zorvex"},
        {"no Comments", Sample(SampleWithout(u"Comments"_s)),
         Expected("1.3.8.1650", SampleWithout(u"Comments"_s))},
        {"no FileVersion", Sample(SampleWithout(u"FileVersion"_s)),
         Expected("1.3.8.1650", SampleWithout(u"FileVersion"_s))},
        {"only the first translation counts", twoTranslations, "1.3.8.1650 CompanyName=first"},
        {"no translation table", noTranslation, "1.3.8.1650"},
        {"no string table", noStrings, "1.3.8.1650"},
        {"no fixed info", noFixedInfo, Expected("0.0.0.0", kSampleStrings)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Found(Read(WriteVersionResource(c.resource))), c.expected) << c.what;
    }
}

TEST_F(FileVerInfoTest, TableKeysMatchWhateverTheirCase) {
    QByteArray resource = WriteVersionResource(Sample());
    ASSERT_EQ(resource.count(Utf16(u"080403A8")), 1);
    // Exactly one match was asserted, so only the table's key changes case.
    resource.replace(Utf16(u"080403A8"), Utf16(u"080403a8"));
    EXPECT_EQ(Found(Read(resource)), Expected("1.3.8.1650", kSampleStrings));
}

TEST_F(FileVerInfoTest, FilesWithoutAResourceReadAsEmpty) {
    // A null path, a missing file, a directory, an empty file and files holding the key without a
    // valid structure all read as nothing.
    const QString paths[] = {
        QString(),
        dir_.filePath(u"missing"_s),
        dir_.path(),
        Write(u"empty"_s, {}),
        Write(u"text"_s, "VS_VERSION_INFO"),
        Write(u"key without lengths"_s, QByteArray(6, '\0') + Utf16(u"VS_VERSION_INFO")),
        QCoreApplication::applicationFilePath(),  // an executable without the section
    };
    for (const QString& path : paths) {
        EXPECT_EQ(Found(TFileVerInfo(path)), kNothing) << path.toStdString();
    }
}

TEST_F(FileVerInfoTest, DamagedResourcesReadAsMuchAsIsIntact) {
    const QByteArray sample = WriteVersionResource(Sample());
    // 6-byte header + "VS_VERSION_INFO" in UTF-16 with its zero (32 bytes) = 38, padded to 40.
    const qsizetype fixedInfo = 40;  // after the header and the root's key
    QList<std::pair<QString, QString>> unterminated = kSampleStrings;
    // Index 5 is InternalName. The '!' matches the character written over the value's zero in the
    // damage below.
    unterminated[5].second += u'!';  // InternalName
    const struct {
        const char* what;
        std::function<void(QByteArray&)> damage;
        std::string expected;
    } cases[] = {
        {"root length zero", [](QByteArray& r) { SetWord(r, 0, 0); }, kNothing},
        {"root length inside its header", [](QByteArray& r) { SetWord(r, 0, 7); }, kNothing},
        {"root longer than the file",
         [](QByteArray& r) { SetWord(r, 0, static_cast<quint16>(r.size() + 1)); }, kNothing},
        {"root key changed", [](QByteArray& r) { r[6] = 'W'; }, kNothing},
        {"fixed info signature", [&](QByteArray& r) { r[fixedInfo] = 0; },
         Expected("0.0.0.0", kSampleStrings)},
        // The children are then looked for inside the fixed info, and are not there.
        {"fixed info length zero", [](QByteArray& r) { SetWord(r, 2, 0); }, kNothing},
        {"fixed info longer than the root", [](QByteArray& r) { SetWord(r, 2, 0xFFFF); },
         "1.3.8.1650"},
        {"string table length zero",
         [](QByteArray& r) { SetWord(r, BlockOf(r, u"StringFileInfo"), 0); }, "1.3.8.1650"},
        {"string longer than its table",
         [](QByteArray& r) { SetWord(r, BlockOf(r, u"FileVersion"), 0xFFFF); },
         Expected("1.3.8.1650", kSampleStrings.first(3))},
        {"string shorter than its key",
         [](QByteArray& r) { SetWord(r, BlockOf(r, u"ProductName"), 10); },
         Expected("1.3.8.1650", kSampleStrings.first(1))},
        // Its zero overwritten too: the value still ends with its block.
        {"string value longer than its string",
         [](QByteArray& r) {
             // The second header word of the InternalName block is its value length, set far
             // beyond the block.
             SetWord(r, BlockOf(r, u"InternalName") + 2, 0xFFFF);
             // "lanchat" is 7 UTF-16 characters, so +14 is its terminating zero, which becomes
             // '!'.
             SetWord(r, r.indexOf(Utf16(u"lanchat")) + 14, u'!');
         },
         Expected("1.3.8.1650", unterminated)},
        {"translation shorter than one entry",
         [](QByteArray& r) { SetWord(r, BlockOf(r, u"Translation") + 2, 2); }, "1.3.8.1650"},
        // The code page is the resource's last word.
        {"translation names a table that is not there",
         [](QByteArray& r) { SetWord(r, r.size() - 2, 0x04B0); }, "1.3.8.1650"},
    };
    for (const auto& c : cases) {
        QByteArray resource = sample;
        c.damage(resource);
        EXPECT_EQ(Found(Read(resource)), c.expected) << c.what;
    }
    // Cut anywhere, from one byte to all but the last, the root's length runs past the file's end,
    // so nothing is read.
    for (const qsizetype size : {qsizetype{1}, qsizetype{39}, qsizetype{92}, sample.size() - 1}) {
        EXPECT_EQ(Found(Read(sample.first(size))), kNothing) << "cut to " << size;
    }
}

// Nothing to compare here: under the sanitizers, any read out of bounds fails the test.
TEST_F(FileVerInfoTest, AnyWordOverwrittenIsReadSafely) {
    const QByteArray sample = WriteVersionResource(Sample());
    // Every even offset, each with zero, one, small and large values, including lengths that fall
    // inside a header.
    for (qsizetype at = 0; at < sample.size(); at += 2) {
        for (const quint16 value : {0x0000, 0x0001, 0x0008, 0x7FFF, 0xFFFF}) {
            QByteArray resource = sample;
            SetWord(resource, at, value);
            // Only the reading matters; the result is dropped.
            Read(resource);
        }
    }
}

const std::string kLanchat =
    "1.3.8.1650 CompanyName=Zorvex ProductName=局域网聊天室 ProductVersion=1.3.8.1650 "
    "FileVersion=1.3.8.1650 FileDescription=局域网聊天室 InternalName=lanchat "
    "OriginalFilename=lanchat LegalCopyright=Copyright (C) Zorvex";

TEST_F(FileVerInfoTest, LanchatCarriesItsOwnVersion) {
    const TFileVerInfo info(QString::fromUtf8(LANCHAT_EXECUTABLE));
    EXPECT_EQ(Found(info), kLanchat);
    EXPECT_EQ(info.FileDescription.toHex(' '), "be d6 d3 f2 cd f8 c1 c4 cc ec ca d2");
}

// Each 32-bit word of the ELF header's section fields and of the section header table
// overwritten in turn: the section is then found whole or not at all.
TEST_F(FileVerInfoTest, DamagedExecutableReadsWhollyOrNotAtAll) {
    const QString path = dir_.filePath(u"lanchat"_s);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(LANCHAT_EXECUTABLE), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray header = file.read(64);
    // In the ELF64 header, the section header table's offset is the 8-byte field at 0x28.
    const auto tableOffset = qFromLittleEndian<quint64>(header.constData() + 0x28);
    // The entry size at 0x3A times the entry count at 0x3C gives the table's size in bytes.
    const qint64 tableSize = qFromLittleEndian<quint16>(header.constData() + 0x3A) *
                             qint64{qFromLittleEndian<quint16>(header.constData() + 0x3C)};
    ASSERT_EQ(tableOffset + tableSize, file.size());  // the cut at the end relies on this

    // Overwrites four bytes, reads the file, then writes the original bytes back, so each offset
    // is tried alone. flush() makes each write visible to TFileVerInfo, which opens the file
    // itself.
    const auto tryWord = [&](qint64 at, const QByteArray& word) {
        file.seek(at);
        const QByteArray original = file.read(4);
        file.seek(at);
        file.write(word);
        file.flush();
        const std::string found = Found(TFileVerInfo(path));
        EXPECT_TRUE(found == kLanchat || found == kNothing) << "at " << at << ": " << found;
        file.seek(at);
        file.write(original);
        file.flush();
    };
    std::vector<qint64> offsets;
    // Covers the 32-bit words from 0x28 up to the end of the 64-byte header.
    for (qint64 at = 0x28; at < 0x40; at += 4) {
        offsets.push_back(at);
    }
    for (qint64 at = 0; at < tableSize; at += 4) {
        offsets.push_back(static_cast<qint64>(tableOffset) + at);
    }
    for (const qint64 at : offsets) {
        tryWord(at, QByteArray(4, '\0'));
        tryWord(at, QByteArray(4, '\xFF'));
    }

    // The table ends at the end of the file, so dropping the last byte shortens the final section
    // header.
    file.resize(file.size() - 1);
    file.flush();
    EXPECT_EQ(Found(TFileVerInfo(path)), kNothing) << "section headers cut short";
}

}  // namespace
}  // namespace lanchat
