/*
 * Maps a line's marks, and the delivery state of one of the user's own lines, to the text and
 * colour shown beside its head.
 */
#include "ui/main/LineLabels.h"

using namespace Qt::StringLiterals;

namespace lanchat {

LineLabel LeadingLabel(const LineMarks& marks) {
    // Suspect is checked first, so a line that is both sealed and suspect shows only the warning.
    if (marks.suspect) {
        return {u"［可疑：可能是冒充的］"_s, kSuspectColour};
    }
    if (marks.sealed) {
        return {u"［加密］"_s, kSealedColour};
    }
    return {};
}

LineLabel StateLabel(OwnLineState state, const QString& reason) {
    switch (state) {
        case OwnLineState::Sending:
            return {u"发送中…"_s, kSendingColour};
        case OwnLineState::Delivered:
            return {u"已送达"_s, kDeliveredColour};
        case OwnLineState::Away:
            return {u"对方不在，回来后送达"_s, kAwayColour};
        case OwnLineState::Undelivered:
            // With an empty reason the short text stands alone; otherwise the reason follows after
            // the colon.
            return {reason.isEmpty() ? u"未送达"_s : u"未送达：%1"_s.arg(reason),
                    kUndeliveredColour};
    }
    // Any state value not matched above gets an empty label.
    return {};
}

}  // namespace lanchat
