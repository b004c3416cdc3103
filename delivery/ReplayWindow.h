#pragma once

// Which transport counters of one session may still be accepted: a sliding bitmap of the last
// 2048 counters (RFC 6479, as WireGuard keeps it). Checking and marking are separate steps, so
// that a datagram whose tag fails, however large its counter, leaves the window where it was.

#include <QtGlobal>
#include <array>

namespace lanchat::delivery {

class ReplayWindow {
  public:
    static constexpr quint64 kBitsPerBlock = 64;
    static constexpr quint64 kBitsTotal = 2048;
    // One block of the ring is always being cleared for the next counters.
    static constexpr quint64 kWindowSize = kBitsTotal - kBitsPerBlock;
    // Counters from here on are refused, so that the window's arithmetic never wraps; a
    // session rekeys long before.
    static constexpr quint64 kRejectAfter = ~quint64{0} - kWindowSize - 1;

    // Whether a datagram with this counter may be opened: below the limit, not older than the
    // window, and not seen. Changes nothing.
    bool Check(quint64 counter) const;
    // Records the counter of a datagram whose tag checked; false when Check would refuse it.
    bool Mark(quint64 counter);

  private:
    // One past the highest counter marked, so that zero means none yet.
    quint64 next_ = 0;
    std::array<quint64, kBitsTotal / kBitsPerBlock> blocks_{};
};

}  // namespace lanchat::delivery
