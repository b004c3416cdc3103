/*
 * Builds and parses the small datagrams of the transfer extension: a hello with the listening port
 * and an optional identity key, an offer, and a notice about an offer. Each begins with the magic
 * and version written by Start and checked by Open. Every decoder gives nothing when the header,
 * the length or a value is wrong.
 */
#include "transfer/ExtensionDatagrams.h"

#include <QRandomGenerator>
#include <algorithm>

#include "common/ByteStream.h"

namespace lanchat::transfer {

namespace {

constexpr QByteArrayView kMagic{"LCXF"};
constexpr quint8 kVersion = 1;
// Magic, version, token, port, file count, total size and name length; the room left after them
// bounds the name's bytes.
constexpr qsizetype kOfferFixedSize = 4 + 1 + kTokenSize + 2 + 4 + 8 + 2;

ByteWriter Start() {
    ByteWriter writer;
    writer.Bytes(kMagic).Put<quint8>(kVersion);
    return writer;
}

// A reader past the magic and the version, or nothing when they are not ours.
std::optional<ByteReader> Open(QByteArrayView payload) {
    ByteReader reader(payload);
    if (reader.Bytes(kMagic.size()) != kMagic || reader.Get<quint8>() != kVersion ||
        reader.Failed()) {
        return std::nullopt;
    }
    return reader;
}

// The longest prefix of the UTF-8 text that fits in limit bytes and ends on a character.
QByteArray CutUtf8(const QByteArray& text, qsizetype limit) {
    if (text.size() <= limit) {
        return text;
    }
    qsizetype end = std::max<qsizetype>(limit, 0);
    // A negative limit gives an empty result. For example, bytes 61 C3 A9 with a limit of 2: A9 is
    // a continuation byte, so end steps back to 1 and only 61 is kept.
    while (end > 0 && (static_cast<quint8>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.first(end);
}

}  // namespace

QByteArray NewOfferToken() {
    QByteArray token(kTokenSize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(token.data()), kTokenSize / 4);
    return token;
}

QByteArray EncodeCapabilities(const Capabilities& capabilities) {
    ByteWriter writer = Start();
    writer.Put<quint16>(capabilities.port);
    if (capabilities.identityKey) {
        writer.Bytes(QByteArrayView(capabilities.identityKey->data(),
                                    static_cast<qsizetype>(capabilities.identityKey->size())));
    }
    return writer.Take();
}

std::optional<Capabilities> DecodeCapabilities(QByteArrayView payload) {
    std::optional<ByteReader> reader = Open(payload);
    if (!reader) {
        return std::nullopt;
    }
    // The port is the first member; a payload too short for it is refused.
    Capabilities capabilities{reader->Get<quint16>()};
    if (reader->Failed()) {
        return std::nullopt;
    }
    // What follows is for later versions of lanchat to add to the hello, without cutting them
    // off from the programs of today.
    const QByteArrayView key = reader->Bytes(sizeof(IdentityKey));
    if (!reader->Failed()) {
        capabilities.identityKey.emplace();
        std::copy(key.begin(), key.end(), capabilities.identityKey->begin());
    }
    return capabilities;
}

QByteArray EncodeOffer(const OfferPayload& offer, qsizetype room) {
    const QByteArray name =
        CutUtf8(offer.firstName.toUtf8(), std::min(kFirstNameLimit, room - kOfferFixedSize));
    return Start()
        .Bytes(offer.token)
        .Put<quint16>(offer.port)
        .Put<quint32>(offer.fileCount)
        .Put<quint64>(offer.totalSize)
        .Put<quint16>(static_cast<quint16>(name.size()))
        .Bytes(name)
        .Take();
}

std::optional<OfferPayload> DecodeOffer(QByteArrayView payload) {
    std::optional<ByteReader> reader = Open(payload);
    if (!reader) {
        return std::nullopt;
    }
    OfferPayload offer;
    offer.token = reader->Bytes(kTokenSize).toByteArray();
    offer.port = reader->Get<quint16>();
    offer.fileCount = reader->Get<quint32>();
    offer.totalSize = reader->Get<quint64>();
    const quint16 nameSize = reader->Get<quint16>();
    const QByteArrayView name = reader->Bytes(nameSize);
    // The length is checked against the limit after reading, so a longer name is refused rather
    // than cut.
    if (!reader->Complete() || nameSize > kFirstNameLimit) {
        return std::nullopt;
    }
    std::optional<QString> firstName = StrictUtf8(name);
    if (!firstName) {
        return std::nullopt;
    }
    offer.firstName = std::move(*firstName);
    return offer;
}

QByteArray EncodeNotice(const Notice& notice) {
    return Start().Bytes(notice.token).Put<quint8>(static_cast<quint8>(notice.what)).Take();
}

std::optional<Notice> DecodeNotice(QByteArrayView payload) {
    std::optional<ByteReader> reader = Open(payload);
    if (!reader) {
        return std::nullopt;
    }
    Notice notice;
    notice.token = reader->Bytes(kTokenSize).toByteArray();
    const quint8 what = reader->Get<quint8>();
    // Values outside Accepted to Failed are refused before the cast, so no unnamed NoticeWhat
    // value is made.
    if (!reader->Complete() || what < static_cast<quint8>(NoticeWhat::Accepted) ||
        what > static_cast<quint8>(NoticeWhat::Failed)) {
        return std::nullopt;
    }
    notice.what = static_cast<NoticeWhat>(what);
    return notice;
}

}  // namespace lanchat::transfer
