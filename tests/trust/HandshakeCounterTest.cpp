// The handshake counter in a real trust.sqlite3: it only ever grows, across restarts, with the
// clock set back, and between two programs of the user.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "trust/HandshakeCounter.h"
#include "trust/PrintTrust.h"

using namespace Qt::StringLiterals;

namespace lanchat::trust {
namespace {

constexpr qint64 kNowUs = 1'800'000'000'000'000;

class HandshakeCounterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        path_ = home_.filePath(u"lanchat/trust.sqlite3"_s);
    }

    std::unique_ptr<HandshakeCounter> Open() {
        TrustFailure failure;
        std::unique_ptr<HandshakeCounter> counter =
            HandshakeCounter::Open(path_, &failure, std::chrono::milliseconds(50));
        EXPECT_TRUE(counter) << ::testing::PrintToString(failure);
        return counter;
    }

    static quint64 Next(HandshakeCounter& counter, qint64 nowUs) {
        quint64 value = 0;
        EXPECT_EQ(counter.Next(nowUs, &value), std::nullopt);
        return value;
    }

    QTemporaryDir home_;
    QString path_;
};

// Each step at a time, with the program restarted before it or not: the value the time gives
// while the clock moves on, one above the last while it stands or went back.
TEST_F(HandshakeCounterTest, GrowsAcrossRestartsAndWithTheClockSetBack) {
    const struct {
        const char* what;
        qint64 nowUs;
        bool restart;
        quint64 expected;
    } steps[] = {
        {"first ever", kNowUs, false, kNowUs},
        {"the clock moved on", kNowUs + 10, false, kNowUs + 10},
        {"the clock stood still", kNowUs + 10, false, kNowUs + 11},
        {"restarted with the clock set back an hour", kNowUs - 3'600'000'000, true, kNowUs + 12},
        {"a clock before 1970", -1, true, kNowUs + 13},
        {"restarted, the clock right again", kNowUs + 1000, true, kNowUs + 1000},
    };
    std::unique_ptr<HandshakeCounter> counter = Open();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.restart) {
            counter.reset();
            counter = Open();
        }
        EXPECT_EQ(Next(*counter, step.nowUs), step.expected);
    }
}

// The desktop program and lanchat-peer share the key, so a peer that took a counter from one
// must take the next from the other as well.
TEST_F(HandshakeCounterTest, TwoProgramsOfTheUserNeverTakeTheSameValue) {
    const std::unique_ptr<HandshakeCounter> desktop = Open();
    const std::unique_ptr<HandshakeCounter> peer = Open();
    quint64 last = 0;
    for (int i = 0; i < 20; ++i) {
        const quint64 value = Next(i % 3 == 0 ? *peer : *desktop, kNowUs);
        EXPECT_GT(value, last);
        last = value;
    }
    EXPECT_EQ(last, quint64{kNowUs + 19});
}

// A value that could not be saved is not given, and the next one given is still above all.
TEST_F(HandshakeCounterTest, NothingIsGivenWhileTheFileCannotBeWritten) {
    const std::unique_ptr<HandshakeCounter> counter = Open();
    EXPECT_EQ(Next(*counter, kNowUs), quint64{kNowUs});
    {
        std::unique_ptr<SqliteDatabase> holder;
        ASSERT_EQ(SqliteDatabase::Open(path_, &holder), 0);
        ASSERT_EQ(holder->Execute("BEGIN IMMEDIATE"), 0);
        quint64 value = 0;
        const std::optional<TrustFailure> failure = counter->Next(kNowUs, &value);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->reason, TrustFailureReason::PinsLocked);
        EXPECT_EQ(value, 0u);
    }
    EXPECT_EQ(Next(*Open(), kNowUs - 5), quint64{kNowUs + 1});
}

}  // namespace
}  // namespace lanchat::trust
