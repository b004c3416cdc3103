/*
 * Checks the safety number in three ways. Each side's digits are tested against Signal's published
 * vector. Both orders of two keys must give one 60-digit number, which any single-bit change in
 * either key alters. The digits must be shown in groups of five.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/PrintQString.h"
#include "trust/SafetyNumber.h"

using namespace Qt::StringLiterals;

namespace lanchat::trust {
namespace {

// Builds a key with byte 0 set to first and every later byte set to rest, so keys can differ only
// at the start or, through rest, in all later bytes.
Key Filled(quint8 first, quint8 rest = 0x11) {
    Key key;
    key.fill(rest);
    key[0] = first;
    return key;
}

// Each int becomes one char, keeping its low eight bits, so table values above 0x7f land as the
// same bytes.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

// Signal's published vector for its numeric fingerprint (libsignal-protocol-javascript,
// test/NumericFingerprintTest.js): two Curve25519 keys serialised with their 0x05 type byte,
// two phone numbers as identifiers, 5200 rounds.
TEST(SafetyNumberTest, EachHalfReproducesSignalsPublishedVector) {
    const QByteArray alice =
        Bytes({0x05, 0x06, 0x86, 0x3b, 0xc6, 0x6d, 0x02, 0xb4, 0x0d, 0x27, 0xb8,
               0xd4, 0x9c, 0xa7, 0xc0, 0x9e, 0x92, 0x39, 0x23, 0x6f, 0x9d, 0x7d,
               0x25, 0xd6, 0xfc, 0xca, 0x5c, 0xe1, 0x3c, 0x70, 0x64, 0xd8, 0x68});
    const QByteArray bob =
        Bytes({0x05, 0xf7, 0x81, 0xb6, 0xfb, 0x32, 0xfe, 0xd9, 0xba, 0x1c, 0xf2,
               0xde, 0x97, 0x8d, 0x4d, 0x5d, 0xa2, 0x8d, 0xc3, 0x40, 0x46, 0xae,
               0x81, 0x44, 0x02, 0xb5, 0xc0, 0xdb, 0xd9, 0x6f, 0xda, 0x90, 0x7b});
    const QString expected = u"300354477692869396892869876765458257569162576843440918079131"_s;
    const QString aliceHalf = FingerprintDigits(alice, "+14152222222", kSafetyNumberRounds);
    const QString bobHalf = FingerprintDigits(bob, "+14153333333", kSafetyNumberRounds);
    // Putting the smaller half first makes the joined number the same whichever side computes it.
    EXPECT_EQ(std::min(aliceHalf, bobHalf) + std::max(aliceHalf, bobHalf), expected);
}

TEST(SafetyNumberTest, BothSidesSeeTheSameNumberAndAnyOtherKeyGivesAnother) {
    const Key ann = Filled(1);
    const Key bob = Filled(2);
    const QString number = SafetyNumber(ann, bob);
    EXPECT_TRUE(QRegularExpression(u"^[0-9]{60}$"_s).match(number).hasMatch())
        << number.toStdString();
    EXPECT_EQ(SafetyNumber(bob, ann), number);

    // Another key in place of either side's, differing by one bit at the start or the end.
    Key lastBit = bob;
    // Flipping the top bit of the last byte checks the key's end. Filled(3) checks its first byte,
    // and Filled(2, 0x12) checks the bytes after it.
    lastBit[31] ^= 0x80;
    for (const Key& other : {Filled(3), Filled(2, 0x12), lastBit}) {
        SCOPED_TRACE(number.toStdString());
        EXPECT_NE(SafetyNumber(ann, other), number);
        EXPECT_NE(SafetyNumber(other, bob), number);
    }
}

TEST(SafetyNumberTest, DigitsShowInGroupsOfFive) {
    EXPECT_EQ(InGroupsOfFive(u"300354477692869396892869876765458257569162576843440918079131"_s),
              u"30035 44776 92869 39689 28698 76765 45825 75691 62576 84344 09180 79131"_s);
    // A length that is not a multiple of five leaves a short last group, and empty input gives an
    // empty string.
    EXPECT_EQ(InGroupsOfFive(u"1234567"_s), u"12345 67"_s);
    EXPECT_EQ(InGroupsOfFive({}), QString());
}

}  // namespace
}  // namespace lanchat::trust
