#pragma once

// Sealed private lines in the desktop program: the user's trust files, the courier the room
// hands private lines to, and the marks the participant list shows, made and wired in one
// place. When the trust files cannot be used the chat goes on with plain private lines, and the
// status panel says why.

#include <QString>
#include <memory>

#include "common/XdgFolders.h"

namespace lanchat {

class ChatSession;
class PeerTrustSource;
class SealedLinesTrust;
class TfrmMain;

namespace sealedlines {
class SealedLines;
}  // namespace sealedlines

namespace transfer {
class Greetings;
class SealedChannel;
}  // namespace transfer

class DesktopSealedLines {
  public:
    // Before the main window's FormCreate, so that the room has its courier from the start.
    // The greetings tell the other programs the identity key; the session, the greetings and
    // the window must outlive this.
    DesktopSealedLines(ChatSession& session, transfer::Greetings& greetings, TfrmMain& main,
                       const XdgFolders& folders = XdgFolders());
    ~DesktopSealedLines();

    // What the peer dialog shows of keys; none while the sealed lines are off.
    PeerTrustSource* Trust();
    // What file transfer reaches the programs that seal through; none while they are off.
    transfer::SealedChannel* Channel();
    // A line for the status panel when they are off; empty when on.
    const QString& Note() const { return note_; }

  private:
    std::unique_ptr<sealedlines::SealedLines> lines_;
    std::unique_ptr<SealedLinesTrust> trust_;
    QString note_;
};

}  // namespace lanchat
