#pragma once

// What a fuzz target does when a property fails: abort, so that libFuzzer keeps the input.

#include <QString>
#include <QtGlobal>
#include <cstdlib>

namespace lanchat::fuzzing {

inline void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// For code that must say nothing: anything Qt prints aborts.
inline void AbortOnQtMessages() {
    qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString&) { std::abort(); });
}

}  // namespace lanchat::fuzzing
