/*
 * Gives gtest readable output for delivery records, line states and stream states when an
 * expectation fails. gtest finds these PrintTo overloads by lookup in the types' namespace, and
 * the compound printers reuse the LineState and LineChange printers.
 */
#pragma once

// How a failing delivery test prints records and line states, so that both sides show.

#include <ostream>

#include "delivery/DeliveryRecords.h"
#include "delivery/Outbox.h"
#include "delivery/OutgoingStream.h"

namespace lanchat::delivery {

inline void PrintTo(LineState state, std::ostream* out) {
    // Indexed by the enum's value, so the names must stay in LineState's declaration order.
    static constexpr const char* kNames[] = {"Sending", "Delivered", "Away", "Undelivered"};
    *out << kNames[static_cast<int>(state)];
}

inline void PrintTo(const LineChange& change, std::ostream* out) {
    *out << '{' << change.sequence << ' ';
    PrintTo(change.state, out);
    if (change.reason == UndeliveredReason::Expired) {
        *out << " expired";
    }
    *out << '}';
}

inline void PrintTo(const LineRecord& record, std::ostream* out) {
    *out << "{line epoch " << record.epoch << " #" << record.sequence << " oldest " << record.oldest
         << " \"" << record.line.toStdString() << "\"}";
}

// Following is printed in hex, and std::dec restores the stream for the output after it.
inline void PrintTo(const ReceiptRecord& receipt, std::ostream* out) {
    *out << "{receipt epoch " << receipt.epoch << " up to " << receipt.cumulative << " then 0x"
         << std::hex << receipt.following << std::dec << '}';
}

// Only the key's first byte is printed, followed by "...".
inline void PrintTo(const Outbox::Change& change, std::ostream* out) {
    *out << change.key.left(1).toStdString() << "...";
    PrintTo(change.change, out);
}

inline void PrintTo(const SenderState& state, std::ostream* out) {
    *out << "{epoch " << state.epoch << " next " << state.nextSequence << " lines";
    for (const StoredLine& line : state.lines) {
        *out << " #" << line.sequence << " at " << line.submittedMs;
    }
    *out << '}';
}

}  // namespace lanchat::delivery
