/*
 * Turns the command line into PeerOptions. A QCommandLineParser knows every option, and the first
 * positional argument picks the mode and fixes how many positionals it allows. Each mode then
 * reads its own options. History, and identity without --with, return early. The other modes go on
 * to share the address, target, private, face, icon, nickname, comment and block options. Any
 * problem returns no options and writes the reason, followed by the usage text, into error.
 */
#include "tools/peer/PeerOptions.h"

#include <QCommandLineParser>
#include <limits>

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr QStringView kUsage =
    u"usage: lanchat-peer chat --address A [--to B] [--private] [--face N] [options]\n"
    u"       lanchat-peer say  --address A [--to B] [--private] [--face N] [options] TEXT\n"
    u"       lanchat-peer send --address A --to B [options] PATH...\n"
    u"       lanchat-peer receive --address A --into DIR [--from B] [--once] [options]\n"
    u"       lanchat-peer history [--search TEXT] [--from NICK|ADDRESS] [--since YYYY-MM-DD]\n"
    u"                            [--until YYYY-MM-DD] [--limit N] [--json]\n"
    u"       lanchat-peer identity [--with B --address A [options]]\n"
    u"options: --nick NAME  --icon N (1-85)  --comment TEXT  --block ADDRESS (repeatable)\n"
    u"         --json (print each line as one JSON object)\n"
    u"         --history (chat: keep the lines shown in the history)\n";

// toInt fails on text that is not a whole number; the range check then bounds it. Example with 1
// to 96: "96" passes, while "0", "97" and "12x" all give nullopt.
std::optional<qint32> NumberIn(const QString& text, qint32 low, qint32 high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A day as YYYY-MM-DD, and nothing else.
std::optional<QDate> DateIn(const QString& text) {
    // The fixed format rejects other layouts and days that do not exist, such as a thirtieth of
    // February, which come back invalid.
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd"_s);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

}  // namespace

std::optional<PeerOptions> ParsePeerOptions(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    const QCommandLineOption address(u"address"_s, u"local address"_s, u"A"_s);
    const QCommandLineOption to(u"to"_s, u"target address"_s, u"B"_s);
    const QCommandLineOption isPrivate(u"private"_s, u"private line"_s);
    const QCommandLineOption face(u"face"_s, u"face number"_s, u"N"_s);
    const QCommandLineOption nick(u"nick"_s, u"nickname"_s, u"NAME"_s);
    const QCommandLineOption icon(u"icon"_s, u"avatar number"_s, u"N"_s);
    const QCommandLineOption comment(u"comment"_s, u"introduction"_s, u"TEXT"_s);
    const QCommandLineOption block(u"block"_s, u"ignore lines from"_s, u"ADDRESS"_s);
    const QCommandLineOption json(u"json"_s, u"print JSON lines"_s);
    const QCommandLineOption into(u"into"_s, u"receiving folder"_s, u"DIR"_s);
    const QCommandLineOption from(u"from"_s, u"accept offers from"_s, u"B"_s);
    const QCommandLineOption once(u"once"_s, u"leave after the first offer"_s);
    const QCommandLineOption history(u"history"_s, u"keep the lines shown"_s);
    const QCommandLineOption search(u"search"_s, u"text to find"_s, u"TEXT"_s);
    const QCommandLineOption since(u"since"_s, u"first day"_s, u"YYYY-MM-DD"_s);
    const QCommandLineOption until(u"until"_s, u"last day"_s, u"YYYY-MM-DD"_s);
    const QCommandLineOption limit(u"limit"_s, u"the last N lines"_s, u"N"_s);
    const QCommandLineOption with(u"with"_s, u"the participant to compare keys with"_s, u"B"_s);
    parser.addOptions({address, to, isPrivate, face, nick, icon, comment, block, json, into, from,
                       once, history, search, since, until, limit, with});
    parser.addPositionalArgument(u"mode"_s, u"chat, say, send, receive, history or identity"_s);

    // error is written only on a failure, and always gets the usage text after the reason.
    auto fail = [error](const QString& why) -> std::optional<PeerOptions> {
        *error = why + u'\n' + kUsage.toString();
        return std::nullopt;
    };
    // parse fails on an unknown option or on a value option given without its value.
    if (!parser.parse(arguments)) {
        return fail(parser.errorText());
    }
    const QStringList positional = parser.positionalArguments();
    PeerOptions options;
    // value(0) is empty when no positional argument was given, so an empty command falls through
    // to the last branch.
    if (positional.value(0) == u"chat" && positional.size() == 1) {
        options.mode = PeerOptions::Mode::Chat;
    } else if (positional.value(0) == u"say" && positional.size() == 2) {
        options.mode = PeerOptions::Mode::Say;
        // The text to say is the one positional after the mode, encoded as code page 936.
        options.text = EncodeCp936(positional[1]);
    } else if (positional.value(0) == u"send" && positional.size() >= 2) {
        options.mode = PeerOptions::Mode::Send;
        options.paths = positional.mid(1);
        if (!parser.isSet(to)) {
            return fail(u"send needs --to"_s);
        }
    } else if (positional.value(0) == u"receive" && positional.size() == 1) {
        options.mode = PeerOptions::Mode::Receive;
        if (!parser.isSet(into)) {
            return fail(u"receive needs --into"_s);
        }
        options.into = parser.value(into);
        options.from = parser.value(from).toLatin1();
        options.once = parser.isSet(once);
    } else if (positional.value(0) == u"history" && positional.size() == 1) {
        options.mode = PeerOptions::Mode::History;
        options.json = parser.isSet(json);
        options.history.text = parser.value(search);
        // Kept as typed, a nickname or an address, unlike receive's --from, which becomes a
        // Latin-1 address.
        options.history.participant = parser.value(from);
        options.history.order = HistoryQuery::Order::OldestFirst;
        if (parser.isSet(since)) {
            const std::optional<QDate> day = DateIn(parser.value(since));
            if (!day) {
                return fail(u"--since takes a date as YYYY-MM-DD"_s);
            }
            options.history.since = day->startOfDay();
        }
        if (parser.isSet(until)) {
            const std::optional<QDate> day = DateIn(parser.value(until));
            if (!day) {
                return fail(u"--until takes a date as YYYY-MM-DD"_s);
            }
            // since is the start of its day and until the start of the day after. Example: --since
            // D --until D gives D 00:00 to D+1 00:00, one whole day, and passes the check below;
            // --until a day before --since fails it.
            options.history.until = day->addDays(1).startOfDay();  // the whole day
        }
        if (options.history.since.isValid() && options.history.until.isValid() &&
            options.history.since >= options.history.until) {
            return fail(u"--since is after --until"_s);
        }
        if (parser.isSet(limit)) {
            // Any value from 1 up to the largest qint32 is accepted.
            options.historyLimit =
                NumberIn(parser.value(limit), 1, std::numeric_limits<qint32>::max());
            if (!options.historyLimit) {
                return fail(u"--limit takes a whole number of 1 or more"_s);
            }
        }
        // History returns here, so it needs no --address, and the chat options below are not read
        // for it.
        return options;
    } else if (positional.value(0) == u"identity" && positional.size() == 1) {
        options.mode = PeerOptions::Mode::Identity;
        if (!parser.isSet(with)) {
            return options;  // the user's own key needs no room
        }
        options.withPeer = parser.value(with).toLatin1();
        if (options.withPeer.isEmpty()) {
            return fail(u"--with takes the participant's address"_s);
        }
    } else {
        return fail(
            u"give \"chat\", \"say\" and one text, \"send\" and paths, \"receive\", "
            u"\"history\" or \"identity\""_s);
    }
    // Reached by chat, say, send, receive and identity --with, each of which needs the local
    // address.
    if (!parser.isSet(address)) {
        return fail(u"--address is required"_s);
    }
    options.address = parser.value(address).toLatin1();
    options.target =
        parser.isSet(to) ? parser.value(to).toLatin1() : BroadcastAddress.toByteArray();
    options.isPrivate = parser.isSet(isPrivate);
    // Read here for the remaining modes; history read its own --json above.
    options.json = parser.isSet(json);
    options.keepHistory = parser.isSet(history);
    if (parser.isSet(face)) {
        const std::optional<qint32> number = NumberIn(parser.value(face), 1, 96);
        if (!number) {
            return fail(u"--face takes a number from 1 to 96"_s);
        }
        options.faceIndex = *number;
    }
    if (parser.isSet(icon)) {
        options.iconIndex = NumberIn(parser.value(icon), 1, 85);
        if (!options.iconIndex) {
            return fail(u"--icon takes a number from 1 to 85"_s);
        }
    }
    if (parser.isSet(nick)) {
        options.nickname = EncodeCp936(parser.value(nick));
    }
    // An unset --comment gives an empty value, so comment is always set, possibly to nothing.
    options.comment = EncodeCp936(parser.value(comment));
    // --block may repeat; each address is kept in the order given.
    for (const QString& blockedAddress : parser.values(block)) {
        options.blocked.append(blockedAddress.toLatin1());
    }
    return options;
}

}  // namespace lanchat
