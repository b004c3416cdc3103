/*
 * Checks the chat datagram format from both ends: TChatUser::BuildPacket must produce a byte-exact
 * layout, and TChatMessage::ReadPacket must read it back or refuse it. Hand-made datagrams come
 * from Datagram, which writes the signature, a kind byte and the five little-endian length fields
 * of the 44-byte header, so each read case can vary one length or header byte. A table of
 * parameterised cases fixes which length combinations are accepted, and every refusal must leave
 * the message's fields as they were. The last test builds the largest packet, 2048 bytes, and
 * reads it whole.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QtEndian>
#include <climits>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/ChatUser.h"
#include "support/FakeClock.h"

namespace lanchat {
namespace {

// One clock shared by every Sender call; nothing in these tests advances it.
testing::FakeClock fakeClock;

// Builds a user with empty machine names and a fixed seed, then sets the four sender fields a
// packet carries directly from the user.
TChatUser Sender(QByteArray nickname, QByteArray machineId, QByteArray comment, qint32 icon) {
    QRandomGenerator random(1);
    TChatUser user(MachineNames{}, random, fakeClock);
    user.Nickname = std::move(nickname);
    user.MachineId = std::move(machineId);
    user.Comment = std::move(comment);
    user.IconIndex = icon;
    return user;
}

QByteArray FromHex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// A header with the right signature and the given five lengths, followed by body bytes.
QByteArray Datagram(std::array<qint32, 5> lengths, QByteArray body, quint8 kind = mkPublic) {
    // The header starts all zero, so the icon at offset 20, the face at 36 and the reserved bytes
    // 14 and 15 stay 0 unless a test writes them; the 13-byte signature goes from offset 0 and the
    // kind at 13.
    QByteArray packet(kPacketHeaderSize, '\0');
    packet.replace(0, kPacketSignature.size(), kPacketSignature.toByteArray());
    packet[13] = static_cast<char>(kind);
    // Offsets of the nickname, machine id, comment, target and text lengths, in the order their
    // bytes follow the header.
    const std::array offsets{16, 24, 28, 32, 40};
    for (size_t i = 0; i < offsets.size(); ++i) {
        qToLittleEndian<qint32>(lengths[i], packet.data() + offsets[i]);
    }
    return packet + body;
}

TEST(BuildPacket, PresenceExampleIsByteExact) {
    const TChatUser user = Sender("PC1", "PC1\\bob", "hi", 7);
    const QByteArray packet = user.BuildPacket("", mkPresence, 0, "");
    // Layout: the signature's length byte 0C and its 12 bytes, kind 0 for presence, two reserved
    // bytes, then nickname length 3, icon 7, machine id length 7, comment length 2, target length
    // 0, face 0 and text length 0; 44 header bytes plus 3 + 7 + 2 body bytes give the 56 checked
    // below.
    const QByteArray expected = FromHex(
                                    "0C"
                                    "51544B50524F564153494E31"
                                    "00"
                                    "0000"
                                    "03000000"
                                    "07000000"
                                    "07000000"
                                    "02000000"
                                    "00000000"
                                    "00000000"
                                    "00000000") +
                                "PC1"
                                "PC1\\bob"
                                "hi";
    ASSERT_EQ(packet.size(), 56);
    EXPECT_EQ(packet.toHex(' '), expected.toHex(' '));
}

TEST(BuildPacket, RoundTripKeepsAllEightFieldsWhateverTheBytes) {
    // Nul, CR and LF bytes and non-ASCII bytes must survive, because each field is framed by its
    // length rather than by a separator.
    const QByteArray awkward("a\r\nb\0c\r\0", 8);
    const QByteArray gbk("\xBE\xD6\xD3\xF2\xCD\xF8", 6);
    const TChatUser user = Sender(awkward, gbk + "\\x", awkward + gbk, -5);
    const QByteArray packet = user.BuildPacket("10.0.0.2", mkPrivate, 96, QByteArray("\0\n\r", 3));

    TChatMessage message;
    ASSERT_TRUE(message.ReadPacket(packet));
    EXPECT_EQ(message.Kind, mkPrivate);
    EXPECT_EQ(message.Nickname, awkward);
    EXPECT_EQ(message.MachineId, gbk + "\\x");
    EXPECT_EQ(message.Comment, awkward + gbk);
    EXPECT_EQ(message.IconIndex, -5);
    EXPECT_EQ(message.Target, "10.0.0.2");
    EXPECT_EQ(message.FaceIndex, 96);
    EXPECT_EQ(message.Text, QByteArray("\0\n\r", 3));
}

TEST(ReadPacket, MinimalPacketGivesEmptyStringsAndHeaderNumbers) {
    // Kind 7 is taken as it stands, and the extremes written at offsets 20 and 36 show the icon
    // and face are read as signed 32-bit values.
    QByteArray packet = Datagram({0, 0, 0, 0, 0}, {}, 7);
    qToLittleEndian<qint32>(INT_MIN, packet.data() + 20);
    qToLittleEndian<qint32>(INT_MAX, packet.data() + 36);
    packet[14] = '\x5A';  // reserved bytes are not looked at
    packet[15] = '\xA5';

    TChatMessage message;
    ASSERT_TRUE(message.ReadPacket(packet));
    EXPECT_EQ(message.Kind, 7);
    EXPECT_EQ(message.IconIndex, INT_MIN);
    EXPECT_EQ(message.FaceIndex, INT_MAX);
    EXPECT_TRUE(message.Nickname.isEmpty() && message.MachineId.isEmpty() &&
                message.Comment.isEmpty() && message.Target.isEmpty() && message.Text.isEmpty());
}

// One row of the table: a label for test output, the bytes to read, and whether ReadPacket must
// return true.
struct ReadCase {
    const char* name;
    QByteArray datagram;
    bool accepted;
};

// Lets gtest print a case by its label instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadPacketChecks : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPacketChecks, AcceptsOrRejects) {
    TChatMessage message;
    // A refused datagram must leave the message as it was; the nickname is the field checked for
    // that.
    message.Nickname = "untouched";
    const bool accepted = message.ReadPacket(GetParam().datagram);
    EXPECT_EQ(accepted, GetParam().accepted);
    if (!accepted) {
        EXPECT_EQ(message.Nickname, "untouched");
    }
}

// Takes the packet by value, so each case edits its own copy of kEmpty.
QByteArray WithByte(QByteArray packet, int offset, char value) {
    packet[offset] = value;
    return packet;
}

// A valid 44-byte header with every length 0 and no body, the base the table edits.
const QByteArray kEmpty = Datagram({0, 0, 0, 0, 0}, {});

// Among the length rows, 10 and -5 over five body bytes add up to exactly 5 yet are refused, so a
// negative length does not make room for a longer field; -1 alone is refused while -1, -1 and 3
// over three bytes is accepted; and the INT_MAX and INT_MIN rows are refused whether or not their
// 32-bit sum wraps to a fitting value.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadPacketChecks,
    ::testing::Values(
        ReadCase{"empty datagram", QByteArray(), false},
        ReadCase{"43 bytes", kEmpty.first(43), false},
        ReadCase{"44 bytes, all lengths 0", kEmpty, true},
        ReadCase{"signature letter in lower case", WithByte(kEmpty, 5, 'p'), false},
        ReadCase{"signature length byte 11", WithByte(kEmpty, 0, 11), false},
        ReadCase{"signature length byte 13", WithByte(kEmpty, 0, 13), false},
        ReadCase{"lengths add up to the rest exactly",
                 Datagram({1, 2, 3, 4, 5}, QByteArray(15, 'x')), true},
        ReadCase{"one byte more than the rest", Datagram({1, 2, 3, 4, 6}, QByteArray(15, 'x')),
                 false},
        ReadCase{"extra bytes after Text", Datagram({1, 0, 0, 0, 1}, "abcdef"), true},
        ReadCase{"one length -1", Datagram({0, 0, 0, -1, 0}, {}), false},
        ReadCase{"5 and -1 with 5 bytes", Datagram({5, -1, 0, 0, 0}, "12345"), true},
        ReadCase{"10 and -5 with 5 bytes", Datagram({10, -5, 0, 0, 0}, "12345"), false},
        ReadCase{"INT_MAX", Datagram({INT_MAX, 0, 0, 0, 0}, "abc"), false},
        ReadCase{"INT_MIN", Datagram({INT_MIN, 0, 0, 0, 0}, "abc"), false},
        ReadCase{"INT_MAX balanced by INT_MIN", Datagram({INT_MAX, INT_MIN, 1, 0, 0}, "abc"),
                 false},
        ReadCase{"INT_MAX twice wrapping 32 bits", Datagram({INT_MAX, INT_MAX, 2, 0, 0}, "abc"),
                 false},
        ReadCase{"INT_MIN with small positives", Datagram({INT_MIN, 1, 1, 1, INT_MIN}, "abc"),
                 false},
        ReadCase{"all INT_MIN", Datagram({INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {}), false},
        ReadCase{"negatives outweighed by one positive", Datagram({-1, -1, 3, 0, 0}, "abc"), true}),
    [](const ::testing::TestParamInfo<ReadCase>& param) {
        // Labels contain spaces, which gtest does not allow in test names, so each case is named
        // by its index.
        return "case" + std::to_string(param.index);
    });

TEST(ReadPacket, NegativeLengthGivesEmptyStringAndConsumesNothing) {
    TChatMessage message;
    ASSERT_TRUE(message.ReadPacket(Datagram({5, -1, 0, 0, 0}, "12345")));
    EXPECT_EQ(message.Nickname, "12345");
    EXPECT_TRUE(message.MachineId.isEmpty());

    // The -3 reads nothing, so the machine id takes the first two body bytes and the text the last
    // one.
    ASSERT_TRUE(message.ReadPacket(Datagram({-3, 2, 0, 0, 1}, "abc")));
    EXPECT_TRUE(message.Nickname.isEmpty());
    EXPECT_EQ(message.MachineId, "ab");
    EXPECT_EQ(message.Text, "c");
}

TEST(ReadPacket, LargestDeliverableDatagramIsRead) {
    const TChatUser user = Sender(QByteArray(1000, 'n'), "m", "c", 1);
    const QByteArray packet =
        user.BuildPacket("255.255.255.255", mkPublic, 1, QByteArray(2004 - 1000 - 1 - 1 - 15, 't'));
    ASSERT_EQ(packet.size(), 2048);
    TChatMessage message;
    ASSERT_TRUE(message.ReadPacket(packet));
    EXPECT_EQ(message.Text.size(), 987);
}

}  // namespace
}  // namespace lanchat
