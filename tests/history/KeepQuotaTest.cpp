#include <gtest/gtest.h>

#include "history/KeepQuota.h"

namespace lanchat {
namespace {

ShownLine From(const QByteArray& address, const QByteArray& nickname = "Ann") {
    return {.inPublic = true,
            .sender = address,
            .nickname = nickname,
            .machineId = "PC-" + address,
            .target = "255.255.255.255",
            .faceIndex = 3,
            .text = "line"};
}

// The program's notice that someone joined or left.
ShownLine NoticeAbout(const QByteArray& address) {
    ShownLine notice = From({});
    notice.text = "Ann left";
    notice.machineId.clear();
    notice.about = address;
    return notice;
}

constexpr QuotaLimits kLimits{.perParticipant = {.burst = 5, .perMinute = 6},
                              .everyone = {.burst = 20, .perMinute = 60},
                              .quietAfter = std::chrono::milliseconds(10'000),
                              .participantsFollowed = 100};

// How many of count lines the quota keeps, offered at nowMs.
int Kept(KeepQuota& quota, const ShownLine& line, int count, qint64 nowMs) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        kept += quota.Admit(line, nowMs) ? 1 : 0;
    }
    return kept;
}

TEST(KeepQuota, OneSendersFloodIsKeptToItsBurstAndRateAndToldOfOnceItEnds) {
    KeepQuota quota(kLimits);
    const ShownLine flood = From("10.0.0.2");
    EXPECT_EQ(Kept(quota, flood, 1000, 0), 5);
    EXPECT_TRUE(quota.Counting());
    // Six a minute: one more every ten seconds, whatever is offered meanwhile.
    EXPECT_EQ(Kept(quota, flood, 1000, 10'000), 1);
    EXPECT_EQ(Kept(quota, flood, 1000, 15'000), 0);
    // Others are kept meanwhile.
    EXPECT_EQ(Kept(quota, From("10.0.0.3", "Bob"), 3, 15'000), 3);

    EXPECT_TRUE(quota.TakeQuiet(24'999).empty());  // still going ten seconds ago
    const std::vector<KeepQuota::Untold> told = quota.TakeQuiet(25'000);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].notKept, (NotKept{.lines = 2994, .participants = 1}));
    EXPECT_EQ(told[0].who.sender, "10.0.0.2");
    EXPECT_EQ(told[0].who.nickname, "Ann");
    EXPECT_EQ(told[0].who.machineId, "PC-10.0.0.2");
    EXPECT_TRUE(told[0].who.text.isEmpty());
    EXPECT_FALSE(quota.Counting());
    EXPECT_TRUE(quota.TakeAll().empty());  // told once

    // Rested, the sender has its burst again.
    EXPECT_EQ(Kept(quota, flood, 10, 75'000), 5);
}

TEST(KeepQuota, NoticesCountAgainstWhomTheyAreAboutAndTheProgramsOwnAreAlwaysKept) {
    KeepQuota quota(kLimits);
    EXPECT_EQ(Kept(quota, From("10.0.0.2"), 3, 0), 3);
    EXPECT_EQ(Kept(quota, NoticeAbout("10.0.0.2"), 3, 0), 2);
    ShownLine welcome = NoticeAbout({});
    welcome.nickname.clear();
    EXPECT_EQ(Kept(quota, welcome, 1000, 0), 1000);
    const std::vector<KeepQuota::Untold> told = quota.TakeAll();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].who.sender, "10.0.0.2");
    EXPECT_EQ(told[0].notKept, (NotKept{.lines = 1, .participants = 1}));
}

TEST(KeepQuota, ACrowdIsHeldByEveryonesRateAndToldOfAsOneRun) {
    KeepQuota quota(kLimits);
    int kept = 0;
    for (int host = 0; host < 500; ++host) {
        // Each joins, says one line and leaves: within each one's own burst.
        const QByteArray address =
            "10.1." + QByteArray::number(host / 250) + '.' + QByteArray::number(host % 250);
        kept += Kept(quota, NoticeAbout(address), 1, 0) + Kept(quota, From(address), 1, 0) +
                Kept(quota, NoticeAbout(address), 1, 0);
    }
    EXPECT_EQ(kept, 20);
    const std::vector<KeepQuota::Untold> told = quota.TakeQuiet(10'000);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].notKept, (NotKept{.lines = 1480, .participants = 494}));
    EXPECT_TRUE(told[0].who.sender.isEmpty());

    // A crowd of one is told of as that participant.
    EXPECT_EQ(Kept(quota, From("10.0.0.9", "Eve"), 5, 10'000), 5);  // the rate refilled 10
    EXPECT_EQ(Kept(quota, From("10.0.0.8", "Dan"), 5, 10'000), 5);
    EXPECT_EQ(Kept(quota, From("10.0.0.7", "Cy"), 2, 10'000), 0);
    const std::vector<KeepQuota::Untold> one = quota.TakeAll();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].who.nickname, "Cy");
    EXPECT_EQ(one[0].notKept, (NotKept{.lines = 2, .participants = 1}));
}

TEST(KeepQuota, ParticipantsFollowedAreBoundedAndThoseAtRestMakeRoom) {
    QuotaLimits limits = kLimits;
    limits.participantsFollowed = 2;
    limits.everyone = {.burst = 1000, .perMinute = 60};
    KeepQuota quota(limits);
    EXPECT_EQ(Kept(quota, From("10.0.0.2"), 10, 0), 5);
    EXPECT_EQ(Kept(quota, From("10.0.0.3"), 1, 0), 1);
    // Not followed: only everyone's rate holds it.
    EXPECT_EQ(Kept(quota, From("10.0.0.4"), 10, 0), 10);
    // 10.0.0.3 is full again after its line's worth of rate and is forgotten; 10.0.0.2 has
    // a run untold and is kept.
    EXPECT_EQ(Kept(quota, From("10.0.0.4"), 10, 10'000), 5);
    EXPECT_EQ(Kept(quota, From("10.0.0.2"), 10, 10'000), 1);
}

TEST(KeepQuota, AClockSetBackGivesNothing) {
    KeepQuota quota(kLimits);
    const ShownLine flood = From("10.0.0.2");
    EXPECT_EQ(Kept(quota, flood, 10, 1'000'000), 5);
    EXPECT_EQ(Kept(quota, flood, 10, 0), 0);
    // A run counted at a later time is not held for ever.
    EXPECT_EQ(quota.TakeQuiet(-5).size(), 1u);
}

}  // namespace
}  // namespace lanchat
