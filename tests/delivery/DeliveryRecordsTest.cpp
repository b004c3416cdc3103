/*
 * Checks the wire form of line and receipt records: the exact bytes, round trips through encode
 * and decode, and that truncated, padded, altered or over-long input decodes to nothing.
 */
#include <gtest/gtest.h>

#include "delivery/DeliveryPrinters.h"
#include "delivery/DeliveryRecords.h"

namespace lanchat::delivery {
namespace {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// The size is given because the text starts with a zero byte, which would otherwise end it.
const LineRecord kLine{0x0102030405060708, 9, 7, QByteArray("\x00line\xff", 6)};
const ReceiptRecord kReceipt{0x0102030405060708, 5, 0x8000000000000006};

TEST(DeliveryRecords, LayoutIsMagicVersionTypeAndLittleEndianFields) {
    // fromHex skips the spaces in the hex literals, and comparing toHex(' ') makes a failure show
    // the bytes apart. The offsets are magic 0, version 4, type 5 and epoch 6. A line then has
    // sequence at 14, oldest at 22, length at 30 and text from 32; a receipt has cumulative at 14
    // and following at 22.
    EXPECT_EQ(EncodeLine(kLine).toHex(' '), Hex("4c434456 01 01"
                                                "0807060504030201"
                                                "0900000000000000"
                                                "0700000000000000"
                                                "0600"
                                                "006c696e65ff")
                                                .toHex(' '));
    EXPECT_EQ(EncodeReceipt(kReceipt).toHex(' '), Hex("4c434456 01 02"
                                                      "0807060504030201"
                                                      "0500000000000000"
                                                      "0600000000000080")
                                                      .toHex(' '));
}

TEST(DeliveryRecords, RoundTrip) {
    // Covers an empty text, an all-ones epoch and sequence, and a text exactly at the limit.
    const LineRecord lines[] = {
        kLine,
        {1, 1, 1, {}},
        {~quint64{0}, ~quint64{0}, 1, QByteArray(kLineBytesLimit, 'x')},
    };
    for (const LineRecord& line : lines) {
        EXPECT_EQ(DecodeLine(EncodeLine(line)), line);
    }
    const ReceiptRecord receipts[] = {kReceipt, {1, 0, 0}, {~quint64{0}, ~quint64{0}, ~1ULL}};
    for (const ReceiptRecord& receipt : receipts) {
        EXPECT_EQ(DecodeReceipt(EncodeReceipt(receipt)), receipt);
    }
}

TEST(DeliveryRecords, MalformedRecordsAreNone) {
    const QByteArray line = EncodeLine(kLine);
    const QByteArray receipt = EncodeReceipt(kReceipt);
    auto with = [](QByteArray bytes, qsizetype at, const char* hex) {
        const QByteArray replacement = Hex(hex);
        return bytes.replace(at, replacement.size(), replacement);
    };
    struct Case {
        const char* what;
        QByteArray line, receipt;
    };
    // Each case overwrites bytes at the offsets above. The line-only cases pair with an empty
    // receipt, which decodes to nothing anyway. kLine's oldest is 7 and its sequence 9, so an
    // oldest of 10 lies after the line.
    const Case cases[] = {
        {"empty", {}, {}},
        {"magic only", "LCDV", "LCDV"},
        {"cut by one", line.chopped(1), receipt.chopped(1)},
        {"one byte more", line + 'x', receipt + 'x'},
        {"other magic", with(line, 0, "4c434457"), with(receipt, 0, "4c434457")},
        {"other version", with(line, 4, "02"), with(receipt, 4, "02")},
        {"the other type", with(line, 5, "02"), with(receipt, 5, "01")},
        {"unknown type", with(line, 5, "03"), with(receipt, 5, "00")},
        {"epoch zero", with(line, 6, "0000000000000000"), with(receipt, 6, "0000000000000000")},
        // A line's length larger than what follows; a receipt whose next sequence is held.
        {"length past the end / next held", with(line, 30, "0700"),
         with(receipt, 22, "0700000000000080")},
        {"oldest zero / -", with(line, 22, "0000000000000000"), {}},
        {"oldest after the line / -", with(line, 22, "0a00000000000000"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeLine(c.line), std::nullopt) << c.what;
        EXPECT_EQ(DecodeReceipt(c.receipt), std::nullopt) << c.what;
    }
    // Neither decoder takes the other's record.
    EXPECT_EQ(DecodeLine(receipt), std::nullopt);
    EXPECT_EQ(DecodeReceipt(line), std::nullopt);
}

TEST(DeliveryRecords, LinesLongerThanTheLimitAreNone) {
    const LineRecord longest{1, 1, 1, QByteArray(kLineBytesLimit, 'x')};
    QByteArray tooLong = EncodeLine(longest) + 'x';
    // Rewrites the little-endian length at bytes 30 and 31 to the limit plus one, so it matches
    // the bytes that follow and only the limit can reject it.
    tooLong[30] = static_cast<char>((kLineBytesLimit + 1) & 0xff);
    tooLong[31] = static_cast<char>((kLineBytesLimit + 1) >> 8);
    EXPECT_EQ(DecodeLine(tooLong), std::nullopt);
}

}  // namespace
}  // namespace lanchat::delivery
