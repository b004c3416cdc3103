#pragma once

// Transfer failures in test messages: the reason's number (see transfer/Failure.h) and
// the detail.

#include <ostream>

#include "transfer/Failure.h"

namespace lanchat::transfer {

inline void PrintTo(const Failure& failure, std::ostream* out) {
    *out << "{reason " << static_cast<int>(failure.reason) << ", \"" << failure.detail.toStdString()
         << "\"}";
}

}  // namespace lanchat::transfer
