/*
 * Tests ReplayWindow, which accepts each datagram counter at most once while it is ahead of the
 * highest counter marked or no more than kWindowSize below it, and refuses every counter from
 * kRejectAfter up. Check only asks whether a counter would pass. Mark records it and returns false
 * for a counter it refuses. The tests call Mark only after Check passes, as a receiver would once
 * a datagram's tag has verified. Fixed sequences cover the window's edges and the reject limit,
 * and a seeded random walk compares every Check with a model kept as a set of the counters marked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "delivery/ReplayWindow.h"

namespace lanchat::delivery {
namespace {

constexpr quint64 kWindow = ReplayWindow::kWindowSize;
// kLimit is the first counter that, once marked, pushes 0 out of the window, since kLimit minus
// kWindow is 1.
constexpr quint64 kLimit = kWindow + 1;
constexpr quint64 kReject = ReplayWindow::kRejectAfter;

struct CounterStep {
    quint64 counter;
    bool accepted;
};

// Each step checks the counter and, when the check passes, marks it, as a datagram whose tag
// checked would be.
void RunCounters(const std::vector<CounterStep>& steps) {
    ReplayWindow window;
    for (size_t i = 0; i < steps.size(); ++i) {
        const CounterStep& step = steps[i];
        // The && skips Mark when Check fails, so a refused counter never touches the window.
        const bool accepted = window.Check(step.counter) && window.Mark(step.counter);
        EXPECT_EQ(accepted, step.accepted) << "step " << i << ", counter " << step.counter;
    }
}

// The sequence of WireGuard's counter self-test.
TEST(ReplayWindow, AcceptsEachCounterOnceWithinTheWindow) {
    // Once kLimit * 4 is marked, counters down to kLimit * 4 - kWindow still pass if new, while
    // kLimit * 4 - kLimit, one further down, does not. Near the reject limit only kReject - 1 and
    // below can be marked, each once.
    RunCounters({
        {0, true},
        {1, true},
        {1, false},
        {9, true},
        {8, true},
        {7, true},
        {7, false},
        {kLimit, true},
        {kLimit - 1, true},
        {kLimit - 1, false},
        {kLimit - 2, true},
        {2, true},
        {2, false},
        {kLimit + 16, true},
        {3, false},
        {kLimit + 16, false},
        {kLimit * 4, true},
        {kLimit * 4 - (kLimit - 1), true},
        {10, false},
        {kLimit * 4 - kLimit, false},
        {kLimit * 4 - (kLimit + 1), false},
        {kLimit * 4 - (kLimit - 2), true},
        {kLimit * 4 + 1 - kLimit, false},
        {0, false},
        {kReject, false},
        {kReject - 1, true},
        {kReject, false},
        {kReject - 1, false},
        {kReject - 2, true},
        {kReject + 1, false},
        {kReject + 2, false},
        {kReject - 2, false},
        {kReject - 3, true},
        {0, false},
    });
}

// Each case fills the window from one end and checks the counter that lands on its lower edge:
// with top T, T - kWindow is inside and T - kWindow - 1 is outside.
TEST(ReplayWindow, EdgesOfTheWindowInEitherOrder) {
    struct Case {
        const char* what;
        std::vector<CounterStep> steps;
    };
    std::vector<Case> cases;
    {
        Case up{"1 to the window's size, then 0 just inside", {}};
        for (quint64 i = 1; i <= kWindow; ++i) {
            up.steps.push_back({i, true});
        }
        up.steps.push_back({0, true});
        up.steps.push_back({0, false});
        cases.push_back(up);
    }
    {
        Case up{"2 to one past the window's size: 1 inside, 0 outside", {}};
        for (quint64 i = 2; i <= kWindow + 1; ++i) {
            up.steps.push_back({i, true});
        }
        up.steps.push_back({1, true});
        up.steps.push_back({0, false});
        cases.push_back(up);
    }
    {
        Case down{"the window's size down to 0", {}};
        // The decrement sits in the condition, so the unsigned i visits kWindow through 0 without
        // wrapping below zero.
        for (quint64 i = kWindow + 1; i-- > 0;) {
            down.steps.push_back({i, true});
        }
        cases.push_back(down);
    }
    {
        Case down{"one past the window's size down to 1, then 0 outside", {}};
        for (quint64 i = kWindow + 2; i-- > 1;) {
            down.steps.push_back({i, true});
        }
        down.steps.push_back({0, false});
        cases.push_back(down);
    }
    {
        Case down{"the window's size down to 1, then one more on top leaves 0 outside", {}};
        for (quint64 i = kWindow + 1; i-- > 1;) {
            down.steps.push_back({i, true});
        }
        // Marking kWindow + 1 moves the top, so 0, never marked, now lies kWindow + 1 below and is
        // refused.
        down.steps.push_back({kWindow + 1, true});
        down.steps.push_back({0, false});
        cases.push_back(down);
    }
    {
        Case down{"the window's size down to 0, then one more on top", {}};
        for (quint64 i = kWindow + 1; i-- > 1;) {
            down.steps.push_back({i, true});
        }
        down.steps.push_back({0, true});
        // A counter marked before the top moves does not stop a new top from being taken.
        down.steps.push_back({kWindow + 1, true});
        cases.push_back(down);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCounters(c.steps);
    }
}

// A forged datagram passes the check with any counter ahead of the window; its tag fails, so
// it is never marked, and the window still takes the counters it was about to.
TEST(ReplayWindow, CheckAloneNeverMovesTheWindow) {
    ReplayWindow window;
    for (quint64 counter = 0; counter < 100; ++counter) {
        ASSERT_TRUE(window.Mark(counter));
    }
    // Neither check moves the top from 99, so 100 still passes afterwards. Had the top moved to
    // 1,000,000, 100 would lie far below the window.
    EXPECT_TRUE(window.Check(kReject - 1));
    EXPECT_TRUE(window.Check(1'000'000));
    EXPECT_FALSE(window.Check(50));
    EXPECT_TRUE(window.Check(100));
    EXPECT_TRUE(window.Mark(100));
    EXPECT_FALSE(window.Check(100));
    EXPECT_FALSE(window.Mark(100));
}

// Both methods refuse everything from kRejectAfter to the largest quint64, and the refusals still
// leave a fresh window able to mark 0.
TEST(ReplayWindow, CountersFromTheLimitOnAreRefused) {
    ReplayWindow window;
    for (const quint64 counter : {kReject, kReject + 1, ~quint64{0}}) {
        EXPECT_FALSE(window.Check(counter)) << counter;
        EXPECT_FALSE(window.Mark(counter)) << counter;
    }
    EXPECT_TRUE(window.Mark(0));
}

// Against a plain model, a set of every counter marked: random counters around a moving top,
// some of them forged (checked but never marked).
TEST(ReplayWindow, AgreesWithASetOfEveryCounterMarked) {
    // A fixed seed makes any failing step reproducible by its index.
    std::mt19937_64 random(6479);
    ReplayWindow window;
    std::set<quint64> marked;
    quint64 top = 0;
    for (int i = 0; i < 200'000; ++i) {
        // One step in eight jumps up to three windows away, so counters leave the window on both
        // sides; the other steps stay within 64 of the top.
        const quint64 jump = random() % 8 == 0 ? random() % (3 * kWindow) : random() % 64;
        // Moving down clamps at 0, so the subtraction never wraps.
        const quint64 counter = random() % 2 == 0 ? top + jump : top - std::min(top, jump);
        // next is one past the highest counter marked, or 0 before any mark, so the first counter
        // always passes.
        const quint64 next = marked.empty() ? 0 : *marked.rbegin() + 1;
        // A counter passes when it is above the highest marked, or when it is new and at most
        // kWindow below it. For example, with 100 the highest, 100 - kWindow passes if unmarked
        // and 99 - kWindow never does.
        const bool expected =
            counter + 1 > next || (counter + 1 + kWindow >= next && !marked.contains(counter));
        ASSERT_EQ(window.Check(counter), expected) << "step " << i << ", counter " << counter;
        // About one passing counter in four is checked but never marked, as a forged datagram
        // would be; the set and the top follow only real marks.
        if (expected && random() % 4 != 0) {
            ASSERT_TRUE(window.Mark(counter));
            marked.insert(counter);
            top = std::max(top, counter);
        }
    }
}

}  // namespace
}  // namespace lanchat::delivery
