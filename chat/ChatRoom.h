#pragma once

// The room without a server: announces the local user every presence interval, learns
// and drops participants from what arrives, shows received lines, and sends the entry line.

#include <QObject>
#include <QTimer>
#include <functional>

#include "chat/ChatEndpoint.h"
#include "chat/ChatRoomWindow.h"
#include "chat/ChatUser.h"
#include "chat/PeerTable.h"
#include "chat/PrivateCourier.h"
#include "chat/RoomExtension.h"
#include "chat/ShownLineLog.h"

namespace lanchat {

class ChatRoom : public QObject {
    Q_OBJECT

  public:
    static constexpr int kPresenceIntervalMs = 10000;
    static constexpr qint32 kNoticeFace = 52;
    static constexpr qint32 kWelcomeFace = 79;

    ChatRoom(TChatUser& localUser, PeerTable& peers, ChatEndpoint& endpoint,
             const LineFormatter& formatter, const Clock& clock,
             int presenceIntervalMs = kPresenceIntervalMs, QObject* parent = nullptr);

    // Where the room shows its lines and reads its entry line; set before Start, and
    // unset only once the room is stopped.
    void SetWindow(ChatRoomWindow* window) { window_ = window; }

    // Binds the local user's address, starts the presence timer and shows the welcome
    // line. On a failed bind the error is shown and neither happens; returns false then,
    // and the first later send that binds starts the timer and announces the local user.
    bool Start();

    // Listeners, any number of each, each unhooking itself when it goes: stores of the lines
    // shown, and capabilities that speak kinds of their own.
    void AddLineLog(ShownLineLog& log) { lineLogs_.Add(log); }
    void AddExtension(RoomExtension& extension) { extensions_.Add(extension); }
    // The courier the local user's private lines go to first; nullptr for none.
    void SetPrivateCourier(PrivateCourier* courier) { courier_ = courier; }

    // Stops announcing and closes the endpoint; nothing tells the others, they notice
    // the silence.
    void StopNetwork();
    // Removes every peer, with leave notices, last first.
    void RemoveAllPeers();

    // The presence tick: announce, then drop everyone silent for longer than three intervals.
    void tmrUpdateTimer();

    // The endpoint's receive handler.
    void UDPChatUDPRead(QByteArrayView datagram, const QByteArray& source);

    // The send action of the entry line, with the selected participant as target.
    void btnSendClick();

    // Sends one line to a target and echoes it in the for-me pane; false when the send
    // failed (the error has been shown).
    bool SendLine(const QByteArray& target, bool isPrivate, qint32 faceIndex,
                  const QByteArray& text);

    // False when the send failed (the error has been shown).
    bool AnnouncePresence();

    // A line of the program's own about something a participant did (such as offering
    // files), shown and kept as a private line from that participant to the local user.
    void ShowLineFrom(const QByteArray& source, const QByteArray& text);

    // A private line that came sealed from the participant at source, shown as one that came
    // in plain would be.
    void ShowSealedLine(const QByteArray& source, qint32 faceIndex, const QByteArray& text);
    // A notice of the program itself for the local user, about a participant.
    void ShowNoticeForMe(const QByteArray& about, const QByteArray& text);
    // Where one of the local user's carried lines stands now.
    void ShowOwnLineState(quint64 id, OwnLineState state, const QString& reason);

    const QByteArray& LocalAddress() const { return localUser_.Address; }
    bool PresenceTimerActive() const { return tmrUpdate_.isActive(); }
    int ExpirySeconds() const { return tmrUpdate_.interval() * 3 / 1000; }

    static QByteArray WelcomeText();

  private:
    ChatRoomWindow& Window() const;
    // A notice of the program itself, formatted for the public pane.
    QByteArray SystemLine(const QByteArray& text) const;
    // One pass over the list, then a leave notice for each removed peer.
    void RemovePeersWhere(const std::function<bool(const TChatUser&)>& leaving);
    bool SendData(QByteArrayView data, const QByteArray& host);
    // Finds or adds the sender's entry and refreshes it; its index.
    int AdmitSender(const TChatMessage& message, const QByteArray& source);
    void ShowReceivedLine(const TChatMessage& message, const QByteArray& source, bool isPrivate,
                          LineMarks marks = {});
    // The participant's profile, as far as the list knows it, on a line to the local user.
    TChatMessage LineFrom(const QByteArray& source, qint32 faceIndex, const QByteArray& text) const;
    void Log(const ShownLine& line) const;
    void Log(std::span<const ShownLine> lines) const;
    // A notice of the program itself about a participant (nickname and address; both empty
    // for none), as the log keeps it.
    static ShownLine NoticeAbout(const QByteArray& nickname, const QByteArray& address,
                                 const QByteArray& text);

    TChatUser& localUser_;
    PeerTable& peers_;
    ChatEndpoint& endpoint_;
    ChatRoomWindow* window_ = nullptr;
    const LineFormatter& formatter_;
    const Clock& clock_;
    QTimer tmrUpdate_;
    // Start could not bind; the first send that can joins the room.
    bool joinPending_ = false;
    RoomListeners<ShownLineLog> lineLogs_;
    RoomListeners<RoomExtension> extensions_;
    PrivateCourier* courier_ = nullptr;
};

}  // namespace lanchat
