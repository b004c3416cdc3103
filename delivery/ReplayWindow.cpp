#include "delivery/ReplayWindow.h"

#include <algorithm>

namespace lanchat::delivery {

namespace {

constexpr quint64 kBlockCount = ReplayWindow::kBitsTotal / ReplayWindow::kBitsPerBlock;

quint64 BlockOf(quint64 position) {
    return position / ReplayWindow::kBitsPerBlock;
}

quint64 BitOf(quint64 position) {
    return quint64{1} << (position % ReplayWindow::kBitsPerBlock);
}

}  // namespace

bool ReplayWindow::Check(quint64 counter) const {
    if (counter >= kRejectAfter) {
        return false;
    }
    // Positions are counters plus one, as next_ is.
    const quint64 position = counter + 1;
    if (position > next_) {
        return true;
    }
    if (position + kWindowSize < next_) {
        return false;
    }
    return (blocks_[BlockOf(position) % kBlockCount] & BitOf(position)) == 0;
}

bool ReplayWindow::Mark(quint64 counter) {
    if (!Check(counter)) {
        return false;
    }
    const quint64 position = counter + 1;
    if (position > next_) {
        // Blocks between the old top and the new are cleared; a jump past the whole ring
        // clears each block once.
        const quint64 current = BlockOf(next_);
        const quint64 cleared = std::min(BlockOf(position) - current, kBlockCount);
        for (quint64 i = 1; i <= cleared; ++i) {
            blocks_[(current + i) % kBlockCount] = 0;
        }
        next_ = position;
    }
    blocks_[BlockOf(position) % kBlockCount] |= BitOf(position);
    return true;
}

}  // namespace lanchat::delivery
