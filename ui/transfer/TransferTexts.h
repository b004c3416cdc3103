#pragma once

// The sentences about file transfers, wherever the desktop program shows them: what a
// transfer holds, its state, why it failed, and the for-me pane's lines.

#include <QString>

#include "transfer/Failure.h"
#include "transfer/Transfer.h"

namespace lanchat::transfer {

// "a.txt", or "a.txt 等 3 个文件".
QString NameText(const Transfer& transfer);
// The name with the size: "a.txt（12 B）".
QString WhatText(const Transfer& transfer);
QString StateText(const Transfer& transfer);
QString FailureText(const Failure& failure);
// The for-me pane's line for the milestone, as from the transfer's peer.
QString MilestoneText(const Transfer& transfer, Milestone milestone);

}  // namespace lanchat::transfer
