/*
 * Table tests for the helpers applied to received names: SafeRelativePath splits a relative path
 * into kept elements or refuses it with nullopt, and NumberedName puts a counter before the last
 * extension.
 */
#include <gtest/gtest.h>

#include "transfer/SafeNames.h"

namespace lanchat::transfer {
namespace {

using namespace Qt::StringLiterals;

TEST(SafeNames, HostileNamesAreRefusedOrMadeHarmless) {
    struct Case {
        QString sent;
        std::optional<QStringList> kept;
    };
    // longest sits exactly at kNameElementLimit and is kept, while one more ASCII byte is refused,
    // so the limit is inclusive.
    const QString longest(kNameElementLimit, u'a');
    const QString tooLong = longest + u'a';
    // 67 three-byte characters are 201 bytes: too long, though only 67 characters.
    const QString wideTooLong(67, QChar(0x4e2d));
    // Backslashes and control characters, including DEL and U+0085, become '_' rather than
    // refusing the name, so a\..\..\etc stays one harmless element; an empty path, a leading or
    // trailing slash, an empty element, '.' or '..' refuses the whole path.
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

// Only the last dot counts, so a.tar.gz takes (2) before .gz; a name whose only dot leads it, like
// .bashrc, takes the counter at its end, and 0 leaves the name as it was.
TEST(SafeNames, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(NumberedName(u"a.txt"_s, 0), u"a.txt"_s);
    EXPECT_EQ(NumberedName(u"a.txt"_s, 1), u"a (1).txt"_s);
    EXPECT_EQ(NumberedName(u"a.tar.gz"_s, 2), u"a.tar (2).gz"_s);
    EXPECT_EQ(NumberedName(u"README"_s, 3), u"README (3)"_s);
    EXPECT_EQ(NumberedName(u".bashrc"_s, 1), u".bashrc (1)"_s);
}

}  // namespace
}  // namespace lanchat::transfer
