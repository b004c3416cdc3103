/*
 * Drives the tray icon flasher by hand: tests call its timer slot and activation handler directly
 * and record which of the two icons each change shows. An alert while the program is inactive
 * starts flashing, each tick swaps the icon, and activation stops flashing with the first icon
 * shown. One test lets the real timer run to check the tick interval.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "ui/main/TrayFlasher.h"

namespace lanchat {
namespace {

class TrayFlasherTest : public ::testing::Test {
  protected:
    // The two icons are told apart by cacheKey; the callback logs 1 for sti1 and 2 for anything
    // else.
    TrayFlasherTest()
        : sti1_(QPixmap(16, 16)),
          sti2_(QPixmap(16, 16)),
          flasher_(sti1_, sti2_, [this](const QIcon& icon) {
              shown_.push_back(icon.cacheKey() == sti1_.cacheKey() ? 1 : 2);
          }) {}

    QIcon sti1_;
    QIcon sti2_;
    std::vector<int> shown_;
    TrayFlasher flasher_;
};

TEST_F(TrayFlasherTest, AlternatesFromSti1UntilActivatedThenRestsOnSti1) {
    // false means the program is not active, so flashing starts.
    flasher_.AlertIfInactive(false);
    ASSERT_TRUE(flasher_.Flashing());
    flasher_.tmrSysTrayTimer();
    flasher_.tmrSysTrayTimer();
    flasher_.tmrSysTrayTimer();
    flasher_.AppEventsActivate();
    EXPECT_FALSE(flasher_.Flashing());
    // Three ticks alternate starting from sti1; activation adds nothing since sti1 is already
    // showing.
    EXPECT_EQ(shown_, (std::vector<int>{
                          1,
                          2,
                          1,
                      }));
    EXPECT_EQ(flasher_.CurrentPicture(), 1);

    flasher_.AlertIfInactive(false);
    flasher_.tmrSysTrayTimer();
    // The next flash picks up from the picture at rest, so its first tick shows sti2.
    EXPECT_EQ(shown_.back(), 2);
}

TEST_F(TrayFlasherTest, ActiveProgramOrRunningFlashIsLeftAlone) {
    // An alert while the program is active starts no flash.
    flasher_.AlertIfInactive(true);
    EXPECT_FALSE(flasher_.Flashing());
    flasher_.AlertIfInactive(false);
    flasher_.tmrSysTrayTimer();
    // Only two pictures were shown, 1 then 2, so the second alert did not restart at sti1.
    flasher_.AlertIfInactive(false);  // a second line does not restart it
    flasher_.tmrSysTrayTimer();
    EXPECT_EQ(shown_, (std::vector<int>{1, 2}));
}

TEST_F(TrayFlasherTest, ActivationBeforeAnyFlashShowsSti1) {
    // The first activation puts sti1 up; the second finds it already there and shows nothing.
    flasher_.AppEventsActivate();
    EXPECT_EQ(shown_, std::vector<int>{1});
    flasher_.AppEventsActivate();
    EXPECT_EQ(shown_, std::vector<int>{1});
}

TEST_F(TrayFlasherTest, TicksEveryHalfSecond) {
    flasher_.AlertIfInactive(false);
    // qWait runs the event loop, so the real timer fires; 1200 ms leaves room for two ticks plus
    // one of slack.
    QTest::qWait(1200);
    EXPECT_GE(shown_.size(), 2u);
    EXPECT_LE(shown_.size(), 3u);
}

}  // namespace
}  // namespace lanchat
