/*
 * Formats byte counts, speeds and durations as short text. A size is divided by 1024 until its
 * value would print below 1000, and the number of decimals is then chosen so that no more than
 * three figures show.
 */
#include "ui/transfer/TransferFigures.h"

#include <algorithm>

namespace lanchat::transfer {

QString SizeText(quint64 bytes) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    // Anything under 1024 stays in whole bytes with no decimals, so 1023 gives "1023 B".
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // The 999.5 limit moves up a unit any value that would round to 1000. For example, 1,047,552
    // bytes is 1023 KB, which becomes 0.999 MB and prints as "1.00 MB". Values stop at TB however
    // large they are.
    while (value >= 999.5 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // The limits sit just under 10 and 100 so that rounding cannot add a digit. For example, 1536
    // bytes gives 1.5 with two decimals, "1.50 KB", while 9.996 gets one decimal and prints
    // "10.0".
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    return QStringLiteral("%1 %2")
        .arg(value, 0, 'f', decimals)
        .arg(QLatin1StringView(kUnits[unit]));
}

QString RateText(double bytesPerSecond) {
    // A negative speed counts as zero, and fractions of a byte are dropped before formatting.
    return SizeText(static_cast<quint64>(std::max(0.0, bytesPerSecond))) + QStringLiteral("/s");
}

QString DurationText(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    // Without hours the minutes are not padded, so 7 gives "0:07". With hours they are padded, so
    // 3725 gives "1:02:05".
    const qint64 minutes = seconds / 60 % 60;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest);
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}

}  // namespace lanchat::transfer
