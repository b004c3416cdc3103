#include <gtest/gtest.h>

#include "chat/Cp936Text.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

TEST(Cp936Text, SystemTextsConvertToKnownBytes) {
    EXPECT_EQ(Cp936FromUtf8(u8"局域网聊天室").toHex(' '), "be d6 d3 f2 cd f8 c1 c4 cc ec ca d2");
    EXPECT_EQ(Cp936FromUtf8(u8"×").toHex(' '), "a1 c1");
    EXPECT_EQ(Cp936FromUtf8(u8"[$对象$]").size(), 8);
}

TEST(Cp936Text, DecodeAndEncodeAreInverse) {
    const QString text = u"所有人 say「hi」…\r\n"_s;
    EXPECT_EQ(DecodeCp936(EncodeCp936(text)), text);
}

TEST(Cp936Text, InvalidBytesDecodeToReplacementCharacter) {
    // A lead byte cut off at the end (a string truncated mid-character), and one followed
    // by a byte that cannot trail it.
    EXPECT_EQ(DecodeCp936(QByteArray("ok\x81", 3)), u"ok\uFFFD"_s);
    EXPECT_EQ(DecodeCp936(QByteArray("\x81 x", 3)), u"\uFFFD x"_s);
}

TEST(Cp936Text, EmbeddedZeroBytesSurvive) {
    const QByteArray bytes("a\0b", 3);
    EXPECT_EQ(EncodeCp936(DecodeCp936(bytes)), bytes);
}

}  // namespace
}  // namespace lanchat
