/*
 * Tests CaretBlinkTimeout: while it exists, the application's cursor flash time drops to 0 after a
 * stretch without input, and it comes back on a key press or click and when the object is
 * destroyed. The fixture sets a 100 ms flash time and counts the focused edit's paint events
 * through an event filter, so blinking is measured as repaints during a period of event
 * processing. TearDown restores the flash time read when the fixture was built.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include "framework/CaretBlinkTimeout.h"
#include "support/WaitUntil.h"

using namespace std::chrono_literals;
using lanchat::CaretBlinkTimeout;
using lanchat::testing::RunEventsFor;
using lanchat::testing::WaitUntil;

namespace {

// A focused line edit whose caret blinks quickly, with its repaints counted: each repaint
// while nobody types is the caret blinking.
class CaretBlinkTimeoutTest : public ::testing::Test, public QObject {
  protected:
    void SetUp() override {
        QGuiApplication::styleHints()->setCursorFlashTime(kFlashTime);
        edit_.installEventFilter(this);
        edit_.show();
        edit_.activateWindow();
        edit_.setFocus();
        // An inactive window shows no caret, so the paint counts would mean nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edit_));
    }
    void TearDown() override {
        QGuiApplication::styleHints()->setCursorFlashTime(originalFlashTime_);
    }

    int PaintsWithin(int ms) {
        paints_ = 0;
        RunEventsFor(ms);
        return paints_;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints_;
        }
        // The base filter passes the event on, so the paint still reaches the edit.
        return QObject::eventFilter(watched, event);
    }

    static constexpr int kFlashTime = 100;
    // Read at construction, before SetUp changes it.
    const int originalFlashTime_ = QGuiApplication::styleHints()->cursorFlashTime();
    QLineEdit edit_;
    int paints_ = 0;
};

TEST_F(CaretBlinkTimeoutTest, CaretStopsAfterTheTimeoutAndBlinksAgainOnInput) {
    CaretBlinkTimeout timeout(400ms);
    // With a 100 ms flash time, 300 ms holds about three toggles, all before the 400 ms timeout.
    EXPECT_GE(PaintsWithin(300), 2) << "blinks until the timeout";

    ASSERT_TRUE(WaitUntil([] { return QGuiApplication::styleHints()->cursorFlashTime() == 0; }));
    // Lets the repaint that hides the caret pass before counting starts.
    RunEventsFor(50);
    EXPECT_EQ(PaintsWithin(400), 0) << "no wake-ups once stopped";

    QTest::keyClick(&edit_, Qt::Key_A);
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), kFlashTime);
    EXPECT_GE(PaintsWithin(300), 2) << "blinks again after a key press";

    // A click counts as input as well, and keeps the caret blinking past the timeout.
    QTest::mouseClick(&edit_, Qt::LeftButton);
    // The two clicks span 500 ms, past the 400 ms timeout. The flash time still at kFlashTime
    // shows that each click restarted the wait.
    RunEventsFor(250);
    QTest::mouseClick(&edit_, Qt::LeftButton);
    RunEventsFor(250);
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), kFlashTime);
}

TEST_F(CaretBlinkTimeoutTest, BlinkingComesBackWhenTheTimeoutEnds) {
    {
        CaretBlinkTimeout timeout(50ms);
        ASSERT_TRUE(
            WaitUntil([] { return QGuiApplication::styleHints()->cursorFlashTime() == 0; }));
    }
    // Leaving the scope destroyed the timeout, which restored the flash time.
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), kFlashTime);
    EXPECT_GE(PaintsWithin(300), 2);
}

}  // namespace
