/*
 * Tests the transfer wire formats: the datagrams that advertise capabilities, offer a transfer and
 * carry notices, the framed stream read by FrameReader, and the sealed channel's opening, key and
 * records. Encoders are checked by round trip and, where the byte layout matters, against literal
 * bytes. Decoders must return nothing for input that is cut, padded, out of range or of another
 * magic or version. FrameReader and RecordReader get their streams in small pieces to show that
 * they wait for whole frames and records.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <numeric>

#include "transfer/ExtensionDatagrams.h"
#include "transfer/FrameReader.h"
#include "transfer/SealedWire.h"
#include "transfer/TcpFrames.h"

namespace lanchat::transfer {
namespace {

// A fixed token, so the derived locator and key can be checked against values worked out in the
// test.
const QByteArray kToken = QByteArray::fromHex("00112233445566778899aabbccddeeff");

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

TEST(TransferDatagrams, RoundTripEveryPayload) {
    EXPECT_EQ(DecodeCapabilities(EncodeCapabilities({6299})), Capabilities{6299});
    IdentityKey key;
    // The key holds 1, 2, 3 and so on, so a byte out of place would show.
    std::iota(key.begin(), key.end(), quint8{1});
    EXPECT_EQ(DecodeCapabilities(EncodeCapabilities({6299, key})), (Capabilities{6299, key}));
    // The size needs more than 32 bits and the name is not ASCII; a room of 2000 bytes is large
    // enough that the name is not cut.
    const OfferPayload offer{kToken, 6299, 3, 0x1'0000'0001ULL, QStringLiteral("报告 2026.pdf")};
    EXPECT_EQ(DecodeOffer(EncodeOffer(offer, 2000)), offer);
    for (const NoticeWhat what : {NoticeWhat::Accepted, NoticeWhat::Declined, NoticeWhat::Cancelled,
                                  NoticeWhat::Done, NoticeWhat::Failed}) {
        EXPECT_EQ(DecodeNotice(EncodeNotice({kToken, what})), (Notice{kToken, what}));
    }
}

TEST(TransferDatagrams, CapabilitiesLayoutIsMagicVersionAndLittleEndianPort) {
    // Four magic bytes, version 1, then the port little-endian: 6299 is 0x189b, written 9b 18.
    EXPECT_EQ(EncodeCapabilities({6299}), QByteArray("LCXF\x01\x9b\x18", 7));
}

TEST(TransferDatagrams, OfferNameIsCutAtACharacterToFitTheRoom) {
    const OfferPayload offer{kToken, 1, 1, 1, QStringLiteral("中文名字")};
    const QByteArray full = EncodeOffer(offer, 2000);
    // Room for the fixed part and 7 bytes: two three-byte characters fit, not the third.
    const QByteArray cut = EncodeOffer(offer, full.size() - 12 + 7);
    ASSERT_TRUE(DecodeOffer(cut));
    EXPECT_EQ(DecodeOffer(cut)->firstName, QStringLiteral("中文"));
    // With a room of only 10 bytes no character fits, yet the offer still decodes, with an empty
    // name.
    const QByteArray none = EncodeOffer(offer, 10);
    ASSERT_TRUE(DecodeOffer(none));
    EXPECT_EQ(DecodeOffer(none)->firstName, QString());
    // A 5000-character name is cut to kFirstNameLimit characters even when the room would hold it
    // all.
    const OfferPayload longName{kToken, 1, 1, 1, QString(5000, u'x')};
    EXPECT_EQ(DecodeOffer(EncodeOffer(longName, 1 << 20))->firstName.size(), kFirstNameLimit);
}

TEST(TransferDatagrams, MalformedPayloadsAreNone) {
    const QByteArray capabilities = EncodeCapabilities({6299});
    const QByteArray offer = EncodeOffer({kToken, 6299, 1, 5, QStringLiteral("a")}, 2000);
    const QByteArray notice = EncodeNotice({kToken, NoticeWhat::Done});
    struct Case {
        const char* what;
        QByteArray capabilities, offer, notice;
    };
    // Capabilities accept trailing bytes (see the hello test below), so in rows whose change
    // cannot apply to them their column holds a cut instead. In the last row, offer.chopped(3)
    // removes the name's two-byte length and its single byte "a", and then a length of 2 (02 00)
    // is followed by just one byte.
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"cut by one", capabilities.chopped(1), offer.chopped(1), notice.chopped(1)},
        {"one byte more", capabilities.left(6), offer + 'x', notice + 'x'},
        {"other magic", "LCXG" + capabilities.mid(4), "LCXG" + offer.mid(4),
         "LCXG" + notice.mid(4)},
        {"other version", capabilities.left(4) + '\x02' + capabilities.mid(5),
         offer.left(4) + '\x02' + offer.mid(5), notice.left(4) + '\x02' + notice.mid(5)},
        {"notice code 0 / name not UTF-8", capabilities.left(5), offer.chopped(1) + '\xff',
         notice.chopped(1) + '\x00'},
        {"notice code 6 / name longer than said", capabilities.left(6),
         offer.chopped(3) + Hex("0200") + "a", notice.chopped(1) + '\x06'},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(DecodeCapabilities(c.capabilities)) << c.what;
        EXPECT_FALSE(DecodeOffer(c.offer)) << c.what;
        EXPECT_FALSE(DecodeNotice(c.notice)) << c.what;
    }
}

TEST(TransferDatagrams, AHelloIsReadForThePortAndTheKeyItStartsWith) {
    const QByteArray older = EncodeCapabilities({6299});
    // 31 trailing bytes are too few for a key and are ignored, leaving only the port; with 40, the
    // key is read from the start of the extra bytes and the rest is ignored.
    EXPECT_EQ(DecodeCapabilities(older + QByteArray(31, '\x7f')), Capabilities{6299});
    IdentityKey key;
    key.fill(0x7f);
    EXPECT_EQ(DecodeCapabilities(older + QByteArray(40, '\x7f')), (Capabilities{6299, key}));
}

TEST(TransferDatagrams, TokensAreSixteenBytesAndDiffer) {
    // Only the size and that two tokens drawn in a row differ are checked.
    const QByteArray first = NewOfferToken();
    EXPECT_EQ(first.size(), kTokenSize);
    EXPECT_NE(first, NewOfferToken());
}

TEST(TransferFrames, RoundTripEveryBody) {
    // A folder entry with size 0, a file inside it whose path holds a space, and an empty file.
    const std::vector<ListEntry> list{{true, QStringLiteral("相册"), 0},
                                      {false, QStringLiteral("相册/a b.jpg"), 12345},
                                      {false, QStringLiteral("empty"), 0}};
    EXPECT_EQ(DecodeList(EncodeList(list)), list);
    EXPECT_EQ(DecodeList(EncodeList({})), std::vector<ListEntry>{});
    EXPECT_EQ(DecodeFileRequest(EncodeFileRequest({7, 1ULL << 40})), (FileRequest{7, 1ULL << 40}));
    EXPECT_EQ(DecodeFileStart(EncodeFileStart({7, 5, 9})), (FileStart{7, 5, 9}));
    EXPECT_EQ(EncodeCompletion(Completion::Done), Hex("04"));
    EXPECT_EQ(DecodeCompletion(Hex("05")), Completion::Failed);
    EXPECT_EQ(EncodeRefusal(Refusal::WrongAddress), Hex("02"));
    EXPECT_EQ(DecodeRefusal(Hex("05")), Refusal::Cancelled);
    // A frame is a four-byte little-endian length that counts the type byte together with the
    // body, then the type: here 4 is 1 + 3, and type 6 is Data, leaving a body size of 3.
    const QByteArray frame = EncodeFrame(FrameType::Data, "abc");
    EXPECT_EQ(frame, QByteArray("\x04\0\0\0\x06"
                                "abc",
                                8));
    const std::optional<FrameHeader> header = DecodeFrameHeader(frame);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, FrameType::Data);
    EXPECT_EQ(header->bodySize, 3);
}

TEST(TransferFrames, AReaderTakesFramesArrivingInPiecesAndLeavesTakenBodiesAsTheyWere) {
    const QByteArray stream = EncodeFrame(FrameType::Data, QByteArray(1000, 'a')) +
                              EncodeFrame(FrameType::Data, QByteArray(600, 'b')) +
                              EncodeFrame(FrameType::FileEnd, QByteArray(32, 's')) +
                              EncodeFrame(FrameType::Refused, {});
    // The buffer is opened empty and grows seven bytes at a time, so headers and bodies are split
    // across arrivals and the reader must keep partial data between calls.
    QBuffer device;
    device.open(QIODevice::ReadOnly);
    FrameReader reader(FramesFrom::Sender);
    std::vector<Frame> frames;  // each body held while the next ones are read
    for (qsizetype at = 0; at < stream.size(); at += 7) {
        device.buffer().append(stream.mid(at, 7));
        // Next yields each frame completed so far, then nothing until more bytes arrive.
        while (std::optional<Frame> frame = reader.Next(device)) {
            frames.push_back(*frame);
        }
    }
    // The bodies kept in frames must still hold their own bytes after later reads.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].body, QByteArray(1000, 'a'));
    EXPECT_EQ(frames[1].body, QByteArray(600, 'b'));
    EXPECT_EQ(frames[2].type, FrameType::FileEnd);
    EXPECT_EQ(frames[2].body, QByteArray(32, 's'));
    EXPECT_EQ(frames[3].type, FrameType::Refused);
    EXPECT_TRUE(frames[3].body.isEmpty());
    EXPECT_FALSE(reader.Broken());
}

TEST(TransferFrames, EachSideBreaksOnTheHeaderOfAFrameOnlyTheOtherSends) {
    // Only a header is supplied, so the reader must break on the type alone, before any body. A
    // reader of frames from the receiver breaks on List, Data and Refused, which only the sender
    // sends, and a reader of frames from the sender breaks on Open, FileRequest and Finished; the
    // List case uses the largest list size so that size cannot be the cause.
    const struct {
        FramesFrom from;
        FrameType type;
        qsizetype bodySize;
    } cases[] = {
        {FramesFrom::Receiver, FrameType::List, qsizetype{64} << 20},  // a list's most, from anyone
        {FramesFrom::Receiver, FrameType::Data, 1},
        {FramesFrom::Receiver, FrameType::Refused, 1},
        {FramesFrom::Sender, FrameType::Open, kTokenSize},
        {FramesFrom::Sender, FrameType::FileRequest, 12},
        {FramesFrom::Sender, FrameType::Finished, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        QBuffer device;
        device.setData(EncodeFrameHeader(c.type, c.bodySize));
        device.open(QIODevice::ReadOnly);
        FrameReader reader(c.from);
        EXPECT_FALSE(reader.Next(device));
        EXPECT_TRUE(reader.Broken());
    }
}

TEST(TransferFrames, MalformedHeadersAreNone) {
    // Read with the layout above: 01 00 00 04 is 0x04000001, the type byte plus exactly 64 MiB of
    // list, while 02 00 00 04 leaves one byte over; 02 00 10 00 with type 06 is a data body of 1
    // MiB + 1, and a length of 0 has no room for the type.
    const QByteArray cases[] = {
        Hex("01000000"),    // short
        Hex("0000000006"),  // no room for the type
        Hex("0100000000"),  // type 0
        Hex("010000000a"),  // type 10
        Hex("0200100006"),  // data frame over 1 MiB
        Hex("0200000403"),  // list over 64 MiB
    };
    for (const QByteArray& header : cases) {
        EXPECT_FALSE(DecodeFrameHeader(header)) << header.toHex().constData();
    }
    EXPECT_TRUE(DecodeFrameHeader(Hex("0100000403")));  // a list of exactly 64 MiB
}

TEST(TransferFrames, MalformedBodiesAreNone) {
    const QByteArray list = EncodeList({{false, QStringLiteral("a"), 1}});
    QByteArray tooMany = EncodeList({});
    // The count is the first four bytes, little-endian, so setting bytes 0 and 2 to 1 gives
    // 0x00010001.
    tooMany[0] = '\x01';
    tooMany[2] = '\x01';  // 65537 entries announced
    // Entries here are a kind byte, 0 for a file and 1 for a folder, a two-byte path length, the
    // path and an eight-byte size; 0110 announces 0x1001 = 4097 bytes, the folder row fails
    // because the copied entry's size is 1, and ffffffff announces a huge count with no entries
    // after it.
    const QByteArray lists[] = {
        list.chopped(1),
        list + 'x',
        Hex("01000000") + Hex("02") + list.mid(5),  // kind 2
        Hex("01000000") + Hex("01") + list.mid(5),  // folder with a size
        Hex("01000000") + Hex("00") + Hex("0100") + "\xff" + Hex("0000000000000000"),  // not UTF-8
        Hex("01000000") + Hex("00") + Hex("0110") + QByteArray(4097, 'a') +
            Hex("0000000000000000"),  // path over 4096 bytes
        tooMany,
        Hex("ffffffff"),
    };
    for (const QByteArray& body : lists) {
        EXPECT_FALSE(DecodeList(body)) << body.left(16).toHex().constData();
    }
    EXPECT_FALSE(DecodeFileRequest(EncodeFileRequest({1, 2}).chopped(1)));
    EXPECT_FALSE(DecodeFileStart(EncodeFileStart({1, 10, 9})));  // offset past the size
    // Codes 3 and 6 are not completions and a second byte is refused; refusals likewise reject 0,
    // 6 and a trailing byte.
    for (const QByteArray& body : {QByteArray(), Hex("03"), Hex("06"), Hex("0404")}) {
        EXPECT_FALSE(DecodeCompletion(body)) << body.toHex().constData();
    }
    for (const QByteArray& body : {QByteArray(), Hex("00"), Hex("06"), Hex("0101")}) {
        EXPECT_FALSE(DecodeRefusal(body)) << body.toHex().constData();
    }
}

// Another version of lanchat must derive the same opening and key from a token: worked out here
// again with Qt's hashes, as the protocol document says.
TEST(SealedTransferWire, TheOpeningAndTheKeyComeFromTheTokenAsDocumented) {
    // The locator is SHA-256 over the versioned label followed by the token, and the opening is
    // LCXS, version byte 1, then the locator; decoding ignores whatever follows it.
    const QByteArray locator =
        QCryptographicHash::hash("lanchat transfer locator 1" + kToken, QCryptographicHash::Sha256);
    EXPECT_EQ(EncodeSealedOpen(OfferLocator(kToken)), "LCXS\x01" + locator);
    EXPECT_EQ(DecodeSealedOpen(EncodeSealedOpen(locator) + "more"), locator);
    // The key follows HKDF with SHA-256: an HMAC keyed by the label over the token extracts, then
    // an HMAC keyed by that result over the single byte 1 expands with empty info into one 32-byte
    // block.
    const QByteArray extracted = QMessageAuthenticationCode::hash(kToken, "lanchat transfer psk 1",
                                                                  QCryptographicHash::Sha256);
    const QByteArray psk =
        QMessageAuthenticationCode::hash("\x01", extracted, QCryptographicHash::Sha256);
    const crypto::SymmetricKey derived = OfferPsk(kToken);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(derived.View().data()), 32), psk);
}

TEST(SealedTransferWire, OnlyAnOpeningOfThisVersionDecodes) {
    // A proper opening built from a locator of kLocatorSize bytes; cutting one byte, changing the
    // version to 2 or using the datagram magic LCXF must each fail.
    const QByteArray opening = EncodeSealedOpen(QByteArray(kLocatorSize, 'l'));
    EXPECT_FALSE(DecodeSealedOpen(opening.first(kSealedOpenSize - 1)));
    EXPECT_FALSE(DecodeSealedOpen(QByteArray(opening).replace(4, 1, "\x02")));
    EXPECT_FALSE(DecodeSealedOpen(QByteArray(opening).replace(0, 4, "LCXF")));
}

TEST(SealedTransferWire, RecordsComeOffAsTheirBytesArrive) {
    QByteArray wire;
    // Each record is a two-byte little-endian length, then its bytes, so an empty record is just
    // 00 00, and the largest carries kRecordLimit bytes after its length.
    AppendRecord(wire, "first");
    AppendRecord(wire, {});
    AppendRecord(wire, QByteArray(kRecordLimit, 'x'));
    EXPECT_EQ(wire.first(9), QByteArray("\x05\x00"
                                        "first"
                                        "\x00\x00",
                                        9));
    RecordReader reader;
    std::vector<QByteArray> records;
    // In 1000-byte slices records are cut across Append calls; each view is copied before the next
    // Append, so the kept bytes do not depend on the reader's buffer.
    for (qsizetype at = 0; at < wire.size(); at += 1000) {
        reader.Append(wire.sliced(at, std::min<qsizetype>(1000, wire.size() - at)));
        while (const std::optional<QByteArrayView> record = reader.Next()) {
            records.push_back(record->toByteArray());
        }
    }
    EXPECT_EQ(records, (std::vector<QByteArray>{"first", {}, QByteArray(kRecordLimit, 'x')}));
    // Nothing is left buffered once the last record is taken.
    EXPECT_EQ(reader.Buffered(), 0);
}

}  // namespace
}  // namespace lanchat::transfer
