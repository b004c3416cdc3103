#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace lanchat::testing {

// Fills the file with the head and then the piece repeated, cut at `size` bytes, without
// holding it all in memory; false when that failed.
inline bool WriteRepeated(const QString& path, const QByteArray& head, const QByteArray& piece,
                          qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) < 0) {
        return false;
    }
    const QByteArray block = piece.repeated(qMax<qsizetype>(1, (1 << 20) / piece.size()));
    for (qint64 left = size - head.size(); left > 0; left -= block.size()) {
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0) {
            return false;
        }
    }
    return true;
}

// Under AddressSanitizer freed memory waits in a quarantine, so the peak says nothing there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPeakMemoryMeaningful = false;
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif

// A field of /proc/self/status in KiB, such as "VmRSS" or "VmHWM"; -1 when it is missing.
inline qint64 StatusKiB(QByteArrayView field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.size() > field.size() && line[field.size()] == ':') {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// How far the process's resident memory rose above what it held before, in MiB, while the
// call ran: the kernel's peak is reset to the present first (writing 5 to clear_refs).
template <typename Call>
qint64 PeakGrowthMiB(Call call) {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) {
        return -1;
    }
    clearRefs.close();
    const qint64 before = StatusKiB("VmRSS");
    call();
    return (StatusKiB("VmHWM") - before) / 1024;
}

}  // namespace lanchat::testing
