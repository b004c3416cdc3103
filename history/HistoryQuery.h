#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace lanchat {

// What to look for in the history. Every condition given must hold.
struct HistoryQuery {
    enum class Panes {
        Everything,
        AimedAtMe,  // the lines of the for-me pane: aimed at the local user, and their own
        Private,
    };
    enum class Order {
        NewestFirst,  // for the window
        OldestFirst,  // for the terminal
    };

    // A substring of the text, Chinese included; Latin letters match in either case. Empty:
    // every line.
    QString text;
    // The sender's address or nickname, exactly. Empty: anyone.
    QString participant;
    // Lines kept at or after since and before until; an invalid time sets no bound.
    QDateTime since;
    QDateTime until;
    Panes panes = Panes::Everything;
    Order order = Order::NewestFirst;
    int limit = 100;
    // The id of the last line of the previous page: the next page continues after it in the
    // query's order. None: the first page.
    std::optional<qint64> after;
};

}  // namespace lanchat
