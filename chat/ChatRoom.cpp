/*
 * Ties the endpoint, the peer table, the window, the line logs, the extensions and the private
 * courier into one serverless room. Received datagrams go from the endpoint's receiver to
 * UDPChatUDPRead, which decodes them, admits or refreshes the sender and then shows the line or
 * hands the packet to the extensions. The presence timer broadcasts the local user and drops
 * silent peers. Outgoing lines go from btnSendClick through SendLine, to the courier or as a plain
 * packet through SendData. SetWindow must come before anything that shows a line, and joinPending_
 * links a failed Start to the first send that succeeds.
 */
#include "chat/ChatRoom.h"

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "chat/ShownName.h"

namespace lanchat {

namespace {

// Converted once into the wire's code page and cached in a function-local static; AdmitSender
// appends it after the newcomer's shown name.
const QByteArray& JoinNotice() {
    static const QByteArray text = Cp936FromUtf8(u8" 进来了，大家快掌声欢迎……");
    return text;
}

// Cached the same way; RemovePeersWhere appends it after each removed peer's shown name.
const QByteArray& LeaveNotice() {
    static const QByteArray text = Cp936FromUtf8(u8" 悄悄地离开了聊天室……");
    return text;
}

}  // namespace

// The timer gets its interval here but is only started by Start or by a pending join, so nothing
// is announced before the endpoint is bound.
ChatRoom::ChatRoom(TChatUser& localUser, PeerTable& peers, ChatEndpoint& endpoint,
                   const LineFormatter& formatter, const Clock& clock, int presenceIntervalMs,
                   QObject* parent)
    : QObject(parent),
      localUser_(localUser),
      peers_(peers),
      endpoint_(endpoint),
      formatter_(formatter),
      clock_(clock) {
    tmrUpdate_.setInterval(presenceIntervalMs);
    connect(&tmrUpdate_, &QTimer::timeout, this, &ChatRoom::tmrUpdateTimer);
    // The handler is registered before any activation, so the first datagram after binding already
    // reaches the room.
    endpoint_.SetReceiver([this](QByteArrayView datagram, const QByteArray& source) {
        UDPChatUDPRead(datagram, source);
    });
}

QByteArray ChatRoom::WelcomeText() {
    return Cp936FromUtf8(
        u8"欢迎大家来到Zorvex局域网聊天室，愿大家在这里聊得开心，玩得愉快！\r"
        u8"\r"
        u8"本软件的改进得到 『Tavrolin』 友的大力帮助，在此表示感谢！\r"
        u8"此外，谢谢 『Quennisk』 帮助号召网友测试本程序！");
}

// The check is an assertion only; with assertions compiled out, calling this with no window
// dereferences null.
ChatRoomWindow& ChatRoom::Window() const {
    Q_ASSERT_X(window_ != nullptr, Q_FUNC_INFO, "the room has no window");
    return *window_;
}

// The binding must be set before Activate, because activation binds whatever address was set last.
bool ChatRoom::Start() {
    endpoint_.SetBinding(localUser_.Address);
    if (const std::optional<QString> error = endpoint_.Activate()) {
        Window().ShowError(*error);
        joinPending_ = true;
        return false;
    }
    // Nothing is sent yet: the first announcement goes out at the first tick.
    tmrUpdate_.start();
    // The welcome is formatted with an empty sender and the broadcast target, and it is logged
    // with the welcome face instead of the notice face that NoticeAbout sets.
    const QByteArray welcome =
        formatter_.FormatChatLine({}, BroadcastAddress.toByteArray(), false, WelcomeText());
    Window().AddChatLine(Pane::Public, kWelcomeFace, welcome);
    ShownLine logged = NoticeAbout({}, {}, WelcomeText());
    logged.faceIndex = kWelcomeFace;
    Log(logged);
    return true;
}

void ChatRoom::StopNetwork() {
    joinPending_ = false;
    tmrUpdate_.stop();
    endpoint_.Deactivate();
}

void ChatRoom::RemoveAllPeers() {
    RemovePeersWhere([](const TChatUser&) { return true; });
}

// Every outgoing packet passes through here, which is why a pending join is completed on the first
// send that succeeds, whatever it carried.
bool ChatRoom::SendData(QByteArrayView data, const QByteArray& host) {
    if (const std::optional<QString> error = endpoint_.Send(data, host)) {
        Window().ShowError(*error);
        return false;
    }
    // The port was held by another program at start: now that a send could bind it, join
    // the room as a start would have, and announce at once rather than a tick later.
    if (joinPending_) {
        joinPending_ = false;
        tmrUpdate_.start();
        AnnouncePresence();
    }
    return true;
}

// A presence packet carries an empty target, face 0 and empty text; receivers only admit or
// refresh the sender from it.
bool ChatRoom::AnnouncePresence() {
    return SendData(localUser_.BuildPacket({}, mkPresence, 0, {}), BroadcastAddress.toByteArray());
}

void ChatRoom::tmrUpdateTimer() {
    if (!AnnouncePresence()) {
        return;  // a failed announcement ends the tick before the expiry pass
    }
    // With the default 10000 ms interval this is 10000 * 3 / 1000 = 30 seconds.
    const int seconds = ExpirySeconds();
    RemovePeersWhere([seconds](const TChatUser& peer) { return peer.IsExpired(seconds); });
}

// The peers are already out of the table when their notices are built, so the removed records are
// read from the unique_ptrs that DeleteWhere hands back. Each extension hears ParticipantLeft for
// every peer, and then all the notices reach the window in one call.
void ChatRoom::RemovePeersWhere(const std::function<bool(const TChatUser&)>& leaving) {
    const std::vector<std::unique_ptr<TChatUser>> gone = peers_.DeleteWhere(leaving);
    std::vector<QByteArray> notices;
    std::vector<ShownLine> logged;
    notices.reserve(gone.size());
    // Log lines are only built when some log is listening, so the reserve is sized to match.
    logged.reserve(lineLogs_.Empty() ? 0 : gone.size());
    // The last to have joined is the first to be seen leaving.
    for (auto peer = gone.rbegin(); peer != gone.rend(); ++peer) {
        const QByteArray text = ShownName((*peer)->Nickname) + LeaveNotice();
        notices.push_back(SystemLine(text));
        if (!lineLogs_.Empty()) {
            logged.push_back(NoticeAbout((*peer)->Nickname, (*peer)->Address, text));
        }
        extensions_.Each(
            [&](RoomExtension& extension) { extension.ParticipantLeft((*peer)->Address); });
    }
    if (!notices.empty()) {
        Window().AddChatLines(Pane::Public, kNoticeFace, notices);
    }
    if (!logged.empty()) {
        Log(logged);
    }
}

void ChatRoom::Log(const ShownLine& line) const {
    Log(std::span<const ShownLine>(&line, 1));
}

void ChatRoom::Log(std::span<const ShownLine> lines) const {
    lineLogs_.Each([lines](ShownLineLog& log) { log.Keep(lines); });
}

ShownLine ChatRoom::NoticeAbout(const QByteArray& nickname, const QByteArray& address,
                                const QByteArray& text) {
    ShownLine line;
    line.inPublic = true;
    line.nickname = nickname;
    line.about = address;
    line.target = BroadcastAddress.toByteArray();
    line.faceIndex = kNoticeFace;
    line.text = text;
    return line;
}

QByteArray ChatRoom::SystemLine(const QByteArray& text) const {
    return formatter_.FormatChatLine({}, BroadcastAddress.toByteArray(), false, text);
}

// Only a datagram that parses is admitted, so a malformed one neither adds nor refreshes a
// participant.
void ChatRoom::UDPChatUDPRead(QByteArrayView datagram, const QByteArray& source) {
    // Entry 0 already holds the broadcast address, so a sender claiming it could never be
    // found again and would be added anew with every datagram.
    TChatMessage message;
    if (source == BroadcastAddress || !message.ReadPacket(datagram)) {
        return;
    }
    // The sender is admitted before the blocked check, so a blocked peer stays listed and does not
    // expire.
    const int index = AdmitSender(message, source);
    if (peers_.RecordAt(index).Blocked) {
        return;  // the packet kept the participant listed, but its line is not shown
    }
    // A presence packet stops after admission, and any kind other than the three known ones goes
    // to every extension.
    if (message.Kind == mkPublic) {
        ShowReceivedLine(message, source, false);
    } else if (message.Kind == mkPrivate) {
        // A line can only be marked suspect when a courier is set.
        ShowReceivedLine(message, source, true,
                         {.suspect = courier_ != nullptr && courier_->IsSuspect(message, source)});
    } else if (message.Kind != mkPresence) {
        extensions_.Each(
            [&](RoomExtension& extension) { extension.ExtensionPacket(message, source); });
    }
}

// Index 0 is reserved for the broadcast entry, so only an index of 1 or more means a known peer. A
// newcomer gets a join notice even when its first packet is a bare presence.
int ChatRoom::AdmitSender(const TChatMessage& message, const QByteArray& source) {
    const int known = peers_.IndexOf(source);
    if (known >= 1) {
        peers_.RecordAt(known).UpdateFrom(message);
        extensions_.Each([&](RoomExtension& extension) { extension.ParticipantHeard(source); });
        return known;
    }
    const int added = peers_.Append(source, std::make_unique<TChatUser>(source, message, clock_));
    const QByteArray notice = ShownName(message.Nickname) + JoinNotice();
    Window().AddChatLine(Pane::Public, kNoticeFace, SystemLine(notice));
    Log(NoticeAbout(message.Nickname, source, notice));
    extensions_.Each([&](RoomExtension& extension) { extension.ParticipantListed(source); });
    return added;
}

void ChatRoom::ShowReceivedLine(const TChatMessage& message, const QByteArray& source,
                                bool isPrivate, LineMarks marks) {
    const QByteArray line =
        formatter_.FormatChatLine(source, message.Target, isPrivate, message.Text);
    // The for-me pane and the alert apply only to lines aimed at the local address. The alert text
    // is everything after the first '\r'; when there is no '\r', indexOf gives -1, and -1 + 1 = 0
    // keeps the whole line.
    if (message.Target == localUser_.Address) {
        Window().AddMarkedLine(Pane::ForMe, message.FaceIndex, line, marks);
        Window().AlertIfInactive(source, ShownName(message.Nickname),
                                 line.mid(line.indexOf('\r') + 1));
    }
    // Private lines appear only in the for-me pane, never in the public pane.
    if (!isPrivate) {
        Window().AddChatLine(Pane::Public, message.FaceIndex, line);
    }
    Log({.inPublic = !isPrivate,
         .inForMe = message.Target == localUser_.Address,
         .sender = source,
         .nickname = message.Nickname,
         .machineId = message.MachineId,
         .target = message.Target,
         .isPrivate = isPrivate,
         .faceIndex = message.FaceIndex,
         .text = message.Text,
         .sealed = marks.sealed,
         .suspect = marks.suspect});
}

// For a source not in the table, the nickname and machine id stay empty.
TChatMessage ChatRoom::LineFrom(const QByteArray& source, qint32 faceIndex,
                                const QByteArray& text) const {
    TChatMessage message;
    const int index = peers_.IndexOf(source);
    if (index >= 1) {
        message.Nickname = peers_.RecordAt(index).Nickname;
        message.MachineId = peers_.RecordAt(index).MachineId;
    }
    message.Target = localUser_.Address;
    message.FaceIndex = faceIndex;
    message.Text = text;
    return message;
}

void ChatRoom::ShowLineFrom(const QByteArray& source, const QByteArray& text) {
    ShowReceivedLine(LineFrom(source, kNoticeFace, text), source, true);
}

void ChatRoom::ShowSealedLine(const QByteArray& source, qint32 faceIndex, const QByteArray& text) {
    ShowReceivedLine(LineFrom(source, faceIndex, text), source, true, {.sealed = true});
}

// The line is kept as a for-me notice, overriding the public flag that NoticeAbout sets, and it
// carries the peer's nickname only when the peer is listed.
void ChatRoom::ShowNoticeForMe(const QByteArray& about, const QByteArray& text) {
    Window().AddChatLine(Pane::ForMe, kNoticeFace, SystemLine(text));
    const int index = peers_.IndexOf(about);
    ShownLine logged =
        NoticeAbout(index >= 1 ? peers_.RecordAt(index).Nickname : QByteArray(), about, text);
    logged.inPublic = false;
    logged.inForMe = true;
    Log(logged);
}

void ChatRoom::ShowOwnLineState(quint64 id, OwnLineState state, const QString& reason) {
    Window().SetOwnLineState(id, state, reason);
}

// An empty entry is replaced by "..." before sending. With no selection, entry 0 is chosen, which
// holds the broadcast address, so the line goes public.
void ChatRoom::btnSendClick() {
    if (Window().EntryText().isEmpty()) {
        Window().SetEntryText("...");
    }
    if (peers_.SelectedIndex() < 0) {
        peers_.Select(0);
    }
    const QByteArray selected = peers_.AddressAt(peers_.SelectedIndex());
    if (SendLine(selected, Window().PrivateChecked(), Window().CurrentFace(),
                 Window().EntryText())) {
        Window().ClearEntryAndFocus();
    }
}

bool ChatRoom::SendLine(const QByteArray& target, bool isPrivate, qint32 faceIndex,
                        const QByteArray& text) {
    LineMarks marks;
    // A line to one's own entry is only echoed.
    if (target != localUser_.Address) {
        // A private line to the broadcast address is sent as a public packet. Only lines that go
        // private and have a courier set are offered to the courier; all others reach the switch
        // with a default-constructed answer.
        const bool goesPrivate = isPrivate && target != BroadcastAddress;
        const CourierAnswer answer = goesPrivate && courier_ != nullptr
                                         ? courier_->TakePrivateLine(target, faceIndex, text)
                                         : CourierAnswer{};
        switch (answer.route) {
            case CourierAnswer::Route::Refused:
                Window().ShowError(answer.refusal);
                return false;
            case CourierAnswer::Route::Carried:
                // No packet leaves here: the courier carries the line, and the id lets
                // ShowOwnLineState update this echo later.
                marks = {.ownLineId = answer.id, .sealed = true};
                break;
            case CourierAnswer::Route::Plain: {
                const QByteArray packet = localUser_.BuildPacket(
                    target, goesPrivate ? mkPrivate : mkPublic, faceIndex, text);
                // A private line goes to its target alone, and a public line is broadcast.
                if (!SendData(packet, goesPrivate ? target : BroadcastAddress.toByteArray())) {
                    return false;
                }
                break;
            }
        }
    }
    // The echo keeps the isPrivate flag as the user asked, even when a broadcast target made the
    // packet public.
    Window().AddMarkedLine(Pane::ForMe, faceIndex,
                           formatter_.FormatChatLine(localUser_.Address, target, isPrivate, text),
                           marks);
    Log({.inForMe = true,
         .sender = localUser_.Address,
         .nickname = localUser_.Nickname,
         .machineId = localUser_.MachineId,
         .target = target,
         .isPrivate = isPrivate,
         .faceIndex = faceIndex,
         .text = text,
         .sealed = marks.sealed});
    return true;
}

}  // namespace lanchat
