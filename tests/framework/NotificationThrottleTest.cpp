/*
 * Tests the throttle that turns incoming chat lines into desktop notifications. Within a short
 * period, up to three people each get a notification of their own keyed by their address, and
 * anyone beyond them shares one notification that counts people and lines. A fake clock and a fake
 * notification host let Receive play timed lines through Notify. Shown reduces what reached the
 * desktop to addresses or count summaries. StartOver resets the count between cases.
 */
#include <gtest/gtest.h>

#include "framework/NotificationThrottle.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopHosts.h"
#include "support/PrintQString.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// A line for the local user: so many milliseconds after the one before, from a person
// known by a letter.
struct Line {
    qint64 afterMs;
    char from;
};

QString AddressOf(char person) {
    // The letter itself is appended, so each person has a distinct key.
    return u"10.0.0."_s + QLatin1Char(person);
}

QString Counted(int people, int lines) {
    return u"另有 %1 人发来 %2 条消息"_s.arg(people).arg(lines);
}

class NotificationThrottleTest : public ::testing::Test {
  protected:
    NotificationThrottleTest() {
        auto desktop = std::make_unique<testing::FakeNotifications>();
        desktop_ = desktop.get();
        // The throttle owns the fake host, so desktop_ stays valid as long as throttle_. clock_ is
        // declared first, so it is built before the throttle and destroyed after it.
        throttle_ = std::make_unique<NotificationThrottle>(std::move(desktop), clock_);
    }

    void Receive(const std::vector<Line>& lines) {
        for (const Line& line : lines) {
            // afterMs is the gap before this line; a negative value sets the clock back.
            clock_.AdvanceMs(line.afterMs);
            throttle_->Notify(AddressOf(line.from), u"name"_s, u"line"_s);
        }
    }

    // What reached the desktop: the sender's address for a notification of their own, the
    // counting notification's summary for the others.
    std::vector<QString> Shown() const {
        std::vector<QString> shown;
        for (const auto& notification : desktop_->shown) {
            shown.push_back(notification.key == NotificationThrottle::kSummaryKey
                                ? notification.summary
                                : notification.key);
        }
        return shown;
    }

    testing::FakeClock clock_;
    testing::FakeNotifications* desktop_ = nullptr;
    std::unique_ptr<NotificationThrottle> throttle_;
};

TEST_F(NotificationThrottleTest, ABurstGetsItsOwnNotificationsAndTheRestOneThatCounts) {
    struct Case {
        const char* what;
        std::vector<Line> lines;
        std::vector<QString> shown;
    };
    const QString a = AddressOf('a'), b = AddressOf('b'), c = AddressOf('c'), d = AddressOf('d'),
                  e = AddressOf('e'), f = AddressOf('f');
    // In the first case, a, b and c arrive within 9,900 ms, so d is a fourth person and counts as
    // 1 person and 1 line; e makes 2 and 2, d again 2 people and 3 lines, and f 3 and 4. Gaps of
    // 4,000 ms never put four people within the period; a 10,000 ms gap ends the period, and a
    // 9,000 ms gap does not.
    const Case cases[] = {
        {"the fourth person within the period is counted with the others after",
         {{0, 'a'}, {0, 'b'}, {9'000, 'c'}, {900, 'd'}, {0, 'e'}, {0, 'd'}, {0, 'f'}},
         {a, b, c, Counted(1, 1), Counted(2, 2), Counted(2, 3), Counted(3, 4)}},
        {"a person with a notification of their own keeps replacing it",
         {{0, 'a'}, {0, 'a'}, {0, 'b'}, {0, 'a'}, {0, 'c'}, {0, 'd'}, {0, 'a'}, {0, 'b'}},
         {a, a, b, a, c, Counted(1, 1), a, b}},
        {"people coming one by one, never three within the period, each have their own",
         {{0, 'a'}, {4'000, 'b'}, {4'000, 'c'}, {4'000, 'd'}, {4'000, 'e'}, {4'000, 'f'}},
         {a, b, c, d, e, f}},
        {"a flood that goes on stays counted past the period",
         {{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}, {9'000, 'e'}, {9'000, 'f'}},
         {a, b, c, Counted(1, 1), Counted(2, 2), Counted(3, 3)}},
        {"lines that stop for the period start the count over",
         {{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}, {10'000, 'e'}, {0, 'a'}, {0, 'f'}, {0, 'd'}},
         {a, b, c, Counted(1, 1), e, a, f, Counted(1, 1)}},
        {"a clock set back starts the count over",
         {{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}, {-60'000, 'e'}},
         {a, b, c, Counted(1, 1), e}},
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.what);
        desktop_->shown.clear();
        // Each scenario starts from a cleared desktop and a fresh count.
        throttle_->StartOver();
        Receive(scenario.lines);
        EXPECT_EQ(Shown(), scenario.shown);
    }
}

TEST_F(NotificationThrottleTest, OwnLinesPassUnchangedAndTheCountSaysToOpenTheWindow) {
    throttle_->Notify(u"10.0.0.2"_s, u"李雷"_s, u"<b>x</b>"_s);
    Receive({{0, 'b'}, {0, 'c'}, {0, 'd'}});
    ASSERT_EQ(desktop_->shown.size(), 4u);
    // The first line's key, title and markup body reach the desktop unchanged.
    EXPECT_EQ(desktop_->shown[0],
              (testing::FakeNotifications::Shown{u"10.0.0.2"_s, u"李雷"_s, u"<b>x</b>"_s}));
    EXPECT_EQ(desktop_->shown[3].summary, Counted(1, 1));
    EXPECT_EQ(desktop_->shown[3].body, u"消息太多，不再逐条提醒，请打开窗口查看。"_s);
}

TEST_F(NotificationThrottleTest, TheWindowShownAgainStartsTheCountOver) {
    Receive({{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}});
    throttle_->StartOver();
    Receive({{0, 'e'}, {0, 'a'}, {0, 'f'}, {0, 'g'}});
    EXPECT_EQ(Shown().back(), Counted(1, 1));
    // After StartOver, e, a and f get their own notifications again, e at index 4, and g is
    // counted as 1 person and 1 line.
    EXPECT_EQ(Shown()[4], AddressOf('e'));
}

TEST_F(NotificationThrottleTest, ActivatingAnyOfThemReachesTheWindow) {
    int activations = 0;
    throttle_->onActivated = [&] { ++activations; };
    // Activating a notification through the host calls onActivated once.
    desktop_->onActivated();
    EXPECT_EQ(activations, 1);
}

}  // namespace
}  // namespace lanchat
