#pragma once

#include <QString>

namespace lanchat {

// The program's string table ("strings" among the built-in resources), by number;
// an empty string when the number has no entry.
QString BuiltinString(int id);

}  // namespace lanchat
