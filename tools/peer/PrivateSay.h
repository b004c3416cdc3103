#pragma once

// lanchat-peer say --private --to B: the line goes sealed when B's program can take it, and the
// exit status tells whether it was shown.

#include "chat/ChatRoom.h"
#include "sealedlines/SealedLines.h"
#include "tools/peer/ConsoleWindow.h"
#include "tools/peer/PeerOptions.h"
#include "transfer/Greetings.h"

namespace lanchat {

// How long a private say waits in all: for B's program to greet and prove its key
// (KeyWait::kGreetingWaitMs), then for the receipt (a line unanswered for 16 s is taken as one
// whose receiver is away, well within).
inline constexpr int kSayLongestWaitMs = 30 * 1000;

// Greets B (the room started) and waits for its key; then sends the line, which the room's
// courier takes when B's program proved or claims a key, and waits for what becomes of it.
// Runs the event loop; the exit status: 0 delivered, or sent in plain (said on standard error)
// to a program that did not show a key in time; 2 queued, kept for the user's next lanchat
// program (B is away, or no receipt came in the longest wait); 1 refused or undelivered.
int SayPrivately(const PeerOptions& options, ChatRoom& room, const ConsoleWindow& window,
                 transfer::Greetings& greetings, sealedlines::SealedLines& sealed);

}  // namespace lanchat
