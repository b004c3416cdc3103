#pragma once

// How the desktop tests' helper programs tell the test what happened: one line each on
// standard output, at once.

#include <QString>
#include <cstdio>

namespace lanchat::testing {

inline void Report(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace lanchat::testing
