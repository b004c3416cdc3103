#pragma once

#include <QFont>

namespace lanchat {

// The program's font, "宋体" 12 pixels high, with the Chinese faces Debian installs standing
// in for it.
QFont SongTi12();

}  // namespace lanchat
