#pragma once

// What a fuzz target does when a property fails: abort, so that libFuzzer keeps the input.

#include <cstdlib>

namespace lanchat::fuzzing {

inline void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace lanchat::fuzzing
