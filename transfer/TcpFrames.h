#pragma once

// The frames of the TCP exchange between the receiver and the sender of an offer: bytes in,
// a value or nothing out. docs/transfer-protocol.md gives the layout.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace lanchat::transfer {

enum class FrameType : quint8 {
    Open = 1,
    ListRequest,
    List,
    FileRequest,
    FileStart,
    Data,
    FileEnd,
    Finished,
    Refused,
};

// Open, the requests and finished come from the receiver; the rest from the sender.
bool SentByReceiver(FrameType type);

inline constexpr qsizetype kFrameHeaderSize = 5;
inline constexpr qsizetype kDataChunkLimit = 256 * 1024;
inline constexpr quint32 kListEntryLimit = 65536;
inline constexpr qsizetype kPathLimit = 4096;
inline constexpr qsizetype kShaSize = 32;

struct FrameHeader {
    FrameType type;
    qsizetype bodySize;
};

// The header at the front of the bytes; nothing when the type is unknown or the body is
// larger than that type may be.
std::optional<FrameHeader> DecodeFrameHeader(QByteArrayView header);
QByteArray EncodeFrameHeader(FrameType type, qsizetype bodySize);
QByteArray EncodeFrame(FrameType type, QByteArrayView body);

struct ListEntry {
    bool isFolder = false;
    QString path;  // elements joined by '/', as they came
    quint64 size = 0;
    friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

QByteArray EncodeList(const std::vector<ListEntry>& entries);
std::optional<std::vector<ListEntry>> DecodeList(QByteArrayView body);

struct FileRequest {
    quint32 index = 0;
    quint64 offset = 0;
    friend bool operator==(const FileRequest&, const FileRequest&) = default;
};
QByteArray EncodeFileRequest(const FileRequest& request);
std::optional<FileRequest> DecodeFileRequest(QByteArrayView body);

struct FileStart {
    quint32 index = 0;
    quint64 offset = 0;
    quint64 size = 0;
    friend bool operator==(const FileStart&, const FileStart&) = default;
};
QByteArray EncodeFileStart(const FileStart& start);
std::optional<FileStart> DecodeFileStart(QByteArrayView body);

// The body of a refused frame: why the sender refused, before it closes.
enum class Refusal : quint8 {
    UnknownToken = 1,
    WrongAddress,
    FileUnavailable,
    BadRequest,
    Cancelled
};
QByteArray EncodeRefusal(Refusal refusal);
std::optional<Refusal> DecodeRefusal(QByteArrayView body);

// The body of a finished frame: the receiver's word on the whole offer. The values are those
// of the notices that say the same.
enum class Completion : quint8 { Done = 4, Failed = 5 };
QByteArray EncodeCompletion(Completion completion);
std::optional<Completion> DecodeCompletion(QByteArrayView body);

}  // namespace lanchat::transfer
