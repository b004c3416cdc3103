#pragma once

// Sizes, speeds and times left as the user reads them, in the transfers window and in the
// lines of the for-me pane alike. Sizes count in 1024s with three figures at most: short
// enough for the window's size column, and all a person compares.

#include <QString>
#include <QtGlobal>

namespace lanchat::transfer {

// "0 B", "512 B", "1.5 KB", "20.0 MB", "1.00 GB": three figures at most.
QString SizeText(quint64 bytes);
// "1.5 MB/s".
QString RateText(double bytesPerSecond);
// "0:07", "12:05", "3:02:00".
QString DurationText(qint64 seconds);

}  // namespace lanchat::transfer
