#pragma once

// A participant's nickname as every place of the program shows it. Nicknames come from the
// network unchecked: a control character in one could end a line head and begin a forged
// line, and a long run of blanks could push the "[address]" behind it out of sight. Only
// what is shown changes; the record and the wire keep the bytes as received.

#include <QByteArray>
#include <QByteArrayView>

namespace lanchat {

// Longer than any nickname the login dialog lets a user type.
inline constexpr int kShownNameLimit = 32;

// The nickname in code page 936 with every control character as a visible mark, on one
// line, and cut to at most kShownNameLimit characters, the closing "…" included.
QByteArray ShownName(QByteArrayView nickname);

}  // namespace lanchat
