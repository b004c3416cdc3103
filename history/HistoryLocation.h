#pragma once

// Where the history file lives: always in the user's XDG data folder, so the desktop program
// and lanchat-peer of one user keep and search the same file. Every caller asks here.

#include <QProcessEnvironment>
#include <QString>

namespace lanchat {

// $XDG_DATA_HOME/lanchat/history.sqlite3, or ~/.local/share/lanchat/history.sqlite3 when the
// variable is unset, empty or relative (the XDG rules ignore a relative path).
QString HistoryFilePath(const QProcessEnvironment& environment);

// The same for this process's environment.
QString HistoryFilePath();

}  // namespace lanchat
