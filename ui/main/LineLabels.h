#pragma once

// The words a pane line shows in its head row beside the head: before it, whether the line
// came or went sealed, or a warning that it cannot be from whom it claims; after it, where one
// of the user's own sealed lines stands. Each in a colour of its own that no head has, so that a
// nickname written to look like one never looks like one.

#include <QColor>
#include <QString>

#include "chat/ChatRoomWindow.h"

namespace lanchat {

struct LineLabel {
    QString text;
    QColor colour;
    friend bool operator==(const LineLabel&, const LineLabel&) = default;
};

struct LineLabels {
    LineLabel before;
    LineLabel after;
    friend bool operator==(const LineLabels&, const LineLabels&) = default;
};

inline constexpr QColor kSealedColour{128, 0, 128};
inline constexpr QColor kSuspectColour{255, 0, 0};
inline constexpr QColor kSendingColour{128, 128, 128};
inline constexpr QColor kDeliveredColour{0, 128, 0};
inline constexpr QColor kAwayColour{176, 112, 0};
inline constexpr QColor kUndeliveredColour{192, 0, 0};

// The mark before the head; no text for a plain line.
LineLabel LeadingLabel(const LineMarks& marks);
// Where the user's own sealed line stands; reason says why it was not delivered.
LineLabel StateLabel(OwnLineState state, const QString& reason);

}  // namespace lanchat
