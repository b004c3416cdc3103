/*
 * Encodes and decodes the frames exchanged between receiver and sender through ByteWriter and
 * ByteReader. A frame is a 4-byte length counting the type byte and body, then the type, then the
 * body. Each decoder returns nothing on any malformed input. One-byte enum bodies share a
 * range-checked template.
 */
#include "transfer/TcpFrames.h"

#include "common/ByteStream.h"

namespace lanchat::transfer {

namespace {

// Only List frames may be large: 64 MiB, against 1 MiB for every other type.
constexpr qsizetype kListFrameLimit = 64 * 1024 * 1024;
constexpr qsizetype kFrameLimit = 1024 * 1024;

// A one-byte body holding a value of the enum from first to last.
template <typename Enum>
std::optional<Enum> DecodeByteEnum(QByteArrayView body, Enum first, Enum last) {
    // Checking against first and last keeps a byte outside the enum from ever becoming one of its
    // values.
    if (body.size() != 1 || static_cast<quint8>(body[0]) < static_cast<quint8>(first) ||
        static_cast<quint8>(body[0]) > static_cast<quint8>(last)) {
        return std::nullopt;
    }
    return static_cast<Enum>(body[0]);
}

template <typename Enum>
QByteArray EncodeByteEnum(Enum value) {
    return QByteArray(1, static_cast<char>(value));
}

}  // namespace

bool SentByReceiver(FrameType type) {
    return type == FrameType::Open || type == FrameType::ListRequest ||
           type == FrameType::FileRequest || type == FrameType::Finished;
}

std::optional<FrameHeader> DecodeFrameHeader(QByteArrayView header) {
    // Only the first 5 bytes are read; fewer leave the reader failed, and the result is nothing.
    ByteReader reader(header.first(std::min(header.size(), kFrameHeaderSize)));
    const quint32 length = reader.Get<quint32>();
    const quint8 type = reader.Get<quint8>();
    // A length of 0 is rejected, since it must count at least the type byte.
    if (reader.Failed() || length < 1 || type < static_cast<quint8>(FrameType::Open) ||
        type > static_cast<quint8>(FrameType::Refused)) {
        return std::nullopt;
    }
    const auto frameType = static_cast<FrameType>(type);
    const qsizetype limit = frameType == FrameType::List ? kListFrameLimit : kFrameLimit;
    // Example: a Data frame with a length of 1048577 has a body of exactly 1 MiB and passes; one
    // byte more is refused.
    if (length - 1 > limit) {
        return std::nullopt;
    }
    return FrameHeader{frameType, static_cast<qsizetype>(length - 1)};
}

QByteArray EncodeFrameHeader(FrameType type, qsizetype bodySize) {
    // bodySize + 1 counts the type byte: a 32-byte body is encoded with a length of 33.
    return ByteWriter()
        .Put<quint32>(static_cast<quint32>(bodySize + 1))
        .Put<quint8>(static_cast<quint8>(type))
        .Take();
}

QByteArray EncodeFrame(FrameType type, QByteArrayView body) {
    QByteArray frame = EncodeFrameHeader(type, body.size());
    frame.append(body);
    return frame;
}

QByteArray EncodeList(const std::vector<ListEntry>& entries) {
    ByteWriter writer;
    // After the 4-byte count, each entry is a folder flag, a 2-byte path length, the UTF-8 path,
    // and an 8-byte size.
    writer.Put<quint32>(static_cast<quint32>(entries.size()));
    for (const ListEntry& entry : entries) {
        const QByteArray path = entry.path.toUtf8();
        writer.Put<quint8>(entry.isFolder ? 1 : 0)
            .Put<quint16>(static_cast<quint16>(path.size()))
            .Bytes(path)
            .Put<quint64>(entry.size);
    }
    return writer.Take();
}

std::optional<std::vector<ListEntry>> DecodeList(QByteArrayView body) {
    ByteReader reader(body);
    const quint32 count = reader.Get<quint32>();
    if (reader.Failed() || count > kListEntryLimit) {
        return std::nullopt;
    }
    std::vector<ListEntry> entries;
    // Each entry takes at least 11 bytes, so the reserve never exceeds what the body could hold,
    // whatever count it claims.
    entries.reserve(std::min<qsizetype>(count, body.size() / 11));
    for (quint32 n = 0; n < count; ++n) {
        const quint8 kind = reader.Get<quint8>();
        const quint16 pathSize = reader.Get<quint16>();
        const QByteArrayView path = reader.Bytes(pathSize);
        const quint64 size = reader.Get<quint64>();
        // A folder must have size 0, and a path longer than kPathLimit bytes rejects the whole
        // list.
        if (reader.Failed() || kind > 1 || pathSize > kPathLimit || (kind == 1 && size != 0)) {
            return std::nullopt;
        }
        // A path that is not valid UTF-8 rejects the whole list.
        std::optional<QString> text = StrictUtf8(path);
        if (!text) {
            return std::nullopt;
        }
        entries.push_back({kind == 1, std::move(*text), size});
    }
    if (!reader.Complete()) {
        return std::nullopt;
    }
    return entries;
}

QByteArray EncodeFileRequest(const FileRequest& request) {
    return ByteWriter().Put<quint32>(request.index).Put<quint64>(request.offset).Take();
}

std::optional<FileRequest> DecodeFileRequest(QByteArrayView body) {
    ByteReader reader(body);
    // A braced list is evaluated left to right, so the index is read before the offset.
    FileRequest request{reader.Get<quint32>(), reader.Get<quint64>()};
    if (!reader.Complete()) {
        return std::nullopt;
    }
    return request;
}

QByteArray EncodeFileStart(const FileStart& start) {
    return ByteWriter()
        .Put<quint32>(start.index)
        .Put<quint64>(start.offset)
        .Put<quint64>(start.size)
        .Take();
}

std::optional<FileStart> DecodeFileStart(QByteArrayView body) {
    ByteReader reader(body);
    FileStart start;
    start.index = reader.Get<quint32>();
    start.offset = reader.Get<quint64>();
    start.size = reader.Get<quint64>();
    // An offset equal to the size is accepted, since nothing is left to send; one beyond it is
    // refused.
    if (!reader.Complete() || start.offset > start.size) {
        return std::nullopt;
    }
    return start;
}

QByteArray EncodeRefusal(Refusal refusal) {
    return EncodeByteEnum(refusal);
}

std::optional<Refusal> DecodeRefusal(QByteArrayView body) {
    // Accepts the byte values 1 through 5.
    return DecodeByteEnum(body, Refusal::UnknownToken, Refusal::Cancelled);
}

QByteArray EncodeCompletion(Completion completion) {
    return EncodeByteEnum(completion);
}

std::optional<Completion> DecodeCompletion(QByteArrayView body) {
    // Accepts only 4 or 5.
    return DecodeByteEnum(body, Completion::Done, Completion::Failed);
}

}  // namespace lanchat::transfer
