#pragma once

// Why a transfer failed, or why an offer or an acceptance could not be made. The windows and
// lanchat-peer put it into words of their own; the detail is what the words name.

#include <QString>
#include <QtGlobal>

namespace lanchat::transfer {

enum class FailureReason : quint8 {
    // Offering.
    PeerCannotReceive,  // its program never answered the hello
    PathUnreadable,     // detail: the path
    TooManyEntries,     // more files and folders than a list may hold
    // Accepting.
    NotWaiting,      // the offer is no longer waiting for an answer
    NotEnoughSpace,  // detail: the folder
    // The receiver said the files did not arrive.
    ReceiverFailed,
    // The sender refused the connection or a request.
    OfferGone,              // it has no live offer of that token
    OfferedElsewhere,       // the offer was made to another address of this machine
    SenderFileUnavailable,  // a file changed or cannot be read there
    RequestRefused,         // anything else it refused
    // The connection.
    ConnectionRefused,
    ConnectionTimedOut,
    NetworkDown,
    ConnectionError,  // detail: the system's words
    SenderSilent,
    ConnectionLost,
    // What the sender sent.
    Garbled,  // bytes that are no frame
    NoList,   // something else before the list
    ListUnreadable,
    ForbiddenName,  // a name in the list that could leave the folder
    ListDisagrees,  // not the number of files or the size the offer said
    Unrequested,    // data no request asked for
    FileMismatch,   // another file or size than the list says
    TooMuchData,
    TooLittleData,
    Damaged,  // detail: the file's name, relative to the folder
    // The receiving disk.
    FolderNotMade,     // detail: the folder
    CannotWrite,       // detail: the path
    CannotRead,        // detail: the path
    AlreadyReceiving,  // detail: the path of the part another download writes
    CannotName,        // detail: the path wanted
};

struct Failure {
    Failure() = default;
    // A reason alone is a failure without detail.
    Failure(FailureReason why, QString about = {}) : reason(why), detail(std::move(about)) {}

    FailureReason reason{};
    QString detail;
    friend bool operator==(const Failure&, const Failure&) = default;
};

}  // namespace lanchat::transfer
