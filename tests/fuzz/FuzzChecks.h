#pragma once

// What a fuzz target does when a property fails: abort, so that libFuzzer keeps the input.

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/FileBytes.h"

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

// The input as the file of that name, in a folder kept for the whole run; its path.
inline QString InputAsFile(const QString& name, const uint8_t* data, size_t size) {
    static const QTemporaryDir folder;
    const QString path = folder.filePath(name);
    Check(testing::WriteFileBytes(
        path, QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))));
    return path;
}

}  // namespace lanchat::fuzzing
