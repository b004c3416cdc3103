#include "ui/transfer/TransferRate.h"

#include <cmath>

namespace lanchat::transfer {

void TransferRate::Sample(qint64 nowMs, quint64 bytesDone) {
    if (!samples_.empty() && bytesDone < samples_.back().bytes) {
        samples_.clear();  // a restart from an earlier offset
    }
    samples_.push_back({nowMs, bytesDone});
    // Keep one sample older than the window, so the window is always spanned.
    while (samples_.size() > 2 && nowMs - samples_[1].ms >= kWindowMs) {
        samples_.pop_front();
    }
}

std::optional<double> TransferRate::BytesPerSecond() const {
    if (samples_.size() < 2) {
        return std::nullopt;
    }
    const qint64 span = samples_.back().ms - samples_.front().ms;
    if (span < kShortestSpanMs) {
        return std::nullopt;
    }
    return static_cast<double>(samples_.back().bytes - samples_.front().bytes) * 1000.0 /
           static_cast<double>(span);
}

std::optional<qint64> TransferRate::SecondsLeft(quint64 totalSize) const {
    const std::optional<double> rate = BytesPerSecond();
    if (!rate || *rate <= 0) {
        return std::nullopt;
    }
    const quint64 done = samples_.back().bytes;
    const quint64 left = totalSize > done ? totalSize - done : 0;
    return static_cast<qint64>(std::ceil(static_cast<double>(left) / *rate));
}

QString SizeText(quint64 bytes) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 999.5 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    return QStringLiteral("%1 %2")
        .arg(value, 0, 'f', decimals)
        .arg(QLatin1StringView(kUnits[unit]));
}

QString RateText(double bytesPerSecond) {
    return SizeText(static_cast<quint64>(std::max(0.0, bytesPerSecond))) + QStringLiteral("/s");
}

QString DurationText(qint64 seconds) {
    const qint64 hours = seconds / 3600;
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
