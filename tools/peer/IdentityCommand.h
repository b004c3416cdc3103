#pragma once

// lanchat-peer identity: the user's key fingerprint, the half of every safety number that is
// the user's own, made on first use as the desktop program would make it.

#include <QString>
#include <cstdio>

#include "chat/ChatRoom.h"
#include "sealedlines/SealedLines.h"
#include "transfer/Greetings.h"
#include "trust/TrustFailure.h"

namespace lanchat {

// Prints the fingerprint in groups of five and the public key in hex to out; the exit status:
// 1 when the key file cannot be used, with the reason on err.
int PrintIdentity(const QString& keyFile, std::FILE* out, std::FILE* err);

// identity --with: greets the participant at address (the room started) and waits for its
// program to prove its key (KeyWait::kGreetingWaitMs); prints the safety number and the
// participant's key fingerprint, both in groups of five, and whether the user checked it. Runs the
// event loop; the exit status: 1 when no key was proven in time, with the reason on err.
int PrintPeerIdentity(const QByteArray& address, ChatRoom& room, transfer::Greetings& greetings,
                      sealedlines::SealedLines& sealed, std::FILE* out, std::FILE* err);

// Why the sealed features are off, in words for the terminal.
QString TrustFailureText(const trust::TrustFailure& failure);

}  // namespace lanchat
