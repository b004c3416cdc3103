#pragma once

// The window manager's interactive move of a frameless window, started after the pointer
// has already travelled from where it was pressed.

#include <QPoint>

class QWindow;

namespace lanchat {

// Asks the X11 window manager to move the window with the pointer, anchored at the point
// where the button went down (global coordinates), so that the spot pressed stays under the
// pointer. False when there is no X11 window manager that offers interactive moves.
bool StartX11WindowMove(QWindow* window, QPoint pressedAt);

}  // namespace lanchat
