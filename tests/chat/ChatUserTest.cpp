/*
 * Tests TChatUser in its two forms: the local user, built from MachineNames, a random generator
 * and a clock, and a peer record, built from a source address and a received TChatMessage. The
 * parameterised table checks how computer and user names become Nickname and MachineId. It covers
 * the 15-character cut of the computer name, the 256-character cut of the user name, failed
 * lookups and conversion to code page 936. The peer tests move a FakeClock to check that
 * UpdateFrom refreshes the profile and LastSeen while Address and Blocked stay, and that IsExpired
 * counts only ages strictly above the given seconds.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <set>

#include "chat/ChatMessage.h"
#include "chat/ChatUser.h"
#include "support/FakeClock.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

struct DefaultsCase {
    const char* name;
    MachineNames names;
    QByteArray nickname;
    QByteArray machineId;
};

// Lets gtest print the case's name instead of its raw bytes when a case fails.
void PrintTo(const DefaultsCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalUserDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(LocalUserDefaults, ComeFromTheMachineNames) {
    testing::FakeClock clock;
    // A fixed seed keeps the drawn avatar the same on every run; these checks do not look at it.
    QRandomGenerator random(7);
    const TChatUser user(GetParam().names, random, clock);
    EXPECT_EQ(user.Nickname, GetParam().nickname);
    EXPECT_EQ(user.MachineId, GetParam().machineId);
    // Unlike a peer record, a local user starts with no address, no comment and no LastSeen stamp.
    EXPECT_TRUE(user.Address.isEmpty());
    EXPECT_TRUE(user.Comment.isEmpty());
    EXPECT_FALSE(user.Blocked);
    EXPECT_FALSE(user.LastSeen.isValid());
}

// Three more characters are appended to this in the table, so the expected MachineId shows the
// user name cut back to exactly 256.
const QString k256 = QString(256, u'u');

// For example, "workstation-0042.lab" keeps its first 15 characters, "workstation-004". A missing
// user name leaves MachineId as the computer name alone with no backslash, while a missing
// computer name still leaves the leading backslash.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalUserDefaults,
    ::testing::Values(DefaultsCase{"both names", {u"PC1"_s, u"bob"_s}, "PC1", "PC1\\bob"},
                      DefaultsCase{"15-character computer name is whole",
                                   {u"ABCDEFGHIJKLMNO"_s, u"bob"_s},
                                   "ABCDEFGHIJKLMNO",
                                   "ABCDEFGHIJKLMNO\\bob"},
                      DefaultsCase{"longer computer name is cut to 15",
                                   {u"workstation-0042.lab"_s, u"bob"_s},
                                   "workstation-004",
                                   "workstation-004\\bob"},
                      DefaultsCase{"computer name fails", {std::nullopt, u"bob"_s}, "", "\\bob"},
                      DefaultsCase{"user name fails", {u"PC1"_s, std::nullopt}, "PC1", "PC1"},
                      DefaultsCase{"both fail", {std::nullopt, std::nullopt}, "", ""},
                      DefaultsCase{"user name cut to 256",
                                   {u"PC1"_s, k256 + u"xyz"_s},
                                   "PC1",
                                   "PC1\\" + QByteArray(256, 'u')},
                      DefaultsCase{"non-ASCII names travel as code page 936",
                                   {u"机房"_s, u"张三"_s},
                                   "\xBB\xFA\xB7\xBF",
                                   "\xBB\xFA\xB7\xBF\\\xD5\xC5\xC8\xFD"}),
    [](const ::testing::TestParamInfo<DefaultsCase>& param) {
        // Cases get indexed names because their descriptions contain spaces and hyphens, which
        // gtest does not accept in test names.
        return "case" + std::to_string(param.index);
    });

TEST(LocalUserDefaults, AvatarIsDrawnFromOneTo84) {
    testing::FakeClock clock;
    QRandomGenerator random(2026);
    std::set<qint32> drawn;
    // 5000 draws from a seeded generator hit every value, so the set's size, smallest and largest
    // pin the range to 1..84 inclusive.
    for (int i = 0; i < 5000; ++i) {
        drawn.insert(TChatUser(MachineNames{}, random, clock).IconIndex);
    }
    EXPECT_EQ(drawn.size(), 84u);
    EXPECT_EQ(*drawn.begin(), 1);
    EXPECT_EQ(*drawn.rbegin(), 84);
}

TEST(LocalUserDefaults, MachineQueryGivesThisHostsNames) {
    // Runs against the real host, so it needs a machine that reports both names.
    const MachineNames names = MachineNames::Query();
    ASSERT_TRUE(names.ComputerName.has_value());
    ASSERT_TRUE(names.UserName.has_value());
    EXPECT_FALSE(names.UserName->isEmpty());
}

// Sets every profile field; the comment carries CR LF so the tests can check that line breaks are
// stored as received.
TChatMessage Message(QByteArray nickname, qint32 icon) {
    TChatMessage message;
    message.Nickname = std::move(nickname);
    message.MachineId = "HOST\\ann";
    message.Comment = "line one\r\nline two";
    message.IconIndex = icon;
    message.Target = "10.0.0.9";
    message.FaceIndex = 3;
    message.Text = "hello";
    return message;
}

TEST(PeerRecord, IsBuiltFromAddressAndFirstPacket) {
    testing::FakeClock clock;
    const TChatUser peer("10.0.0.5", Message("Ann", 300), clock);
    EXPECT_EQ(peer.Address, "10.0.0.5");
    EXPECT_EQ(peer.Nickname, "Ann");
    EXPECT_EQ(peer.MachineId, "HOST\\ann");
    EXPECT_EQ(peer.Comment, "line one\r\nline two");
    EXPECT_EQ(peer.IconIndex, 300);  // unchecked: drawing decides what to do with it
    EXPECT_EQ(peer.LastSeen, clock.Now());
    EXPECT_FALSE(peer.Blocked);
}

TEST(PeerRecord, UpdateFromTakesProfileButKeepsAddressAndBlocked) {
    testing::FakeClock clock;
    TChatUser peer("10.0.0.5", Message("Ann", 4), clock);
    peer.Blocked = true;
    // Twelve seconds pass, so the LastSeen check shows that UpdateFrom restamps the record rather
    // than keeping the creation time.
    clock.AdvanceMs(12'000);

    // An empty nickname and empty comment show that UpdateFrom copies empty fields instead of
    // keeping the old values.
    TChatMessage update = Message("", 9);
    update.MachineId = "OTHER\\x";
    update.Comment = "";
    peer.UpdateFrom(update);

    EXPECT_TRUE(peer.Nickname.isEmpty());
    EXPECT_EQ(peer.MachineId, "OTHER\\x");
    EXPECT_TRUE(peer.Comment.isEmpty());
    EXPECT_EQ(peer.IconIndex, 9);
    EXPECT_EQ(peer.LastSeen, clock.Now());
    EXPECT_EQ(peer.Address, "10.0.0.5");
    EXPECT_TRUE(peer.Blocked);
}

TEST(PeerRecord, ExpiresOnlyAfterMoreThanTheGivenSeconds) {
    testing::FakeClock clock;
    const TChatUser peer("10.0.0.5", Message("Ann", 1), clock);
    // At exactly 30 000 ms the peer is not expired for a 30-second limit; one more millisecond
    // expires it, and a 0-second limit expires any record older than now.
    clock.AdvanceMs(30'000);
    EXPECT_FALSE(peer.IsExpired(30));
    clock.AdvanceMs(1);
    EXPECT_TRUE(peer.IsExpired(30));
    EXPECT_FALSE(peer.IsExpired(59));
    EXPECT_TRUE(peer.IsExpired(0));
}

TEST(PeerRecord, ClockSetForwardExpiresAndBackwardDoesNot) {
    testing::FakeClock clock;
    const TChatUser peer("10.0.0.5", Message("Ann", 1), clock);
    // Moving the clock an hour back makes the age negative, which does not count as expired; the
    // clock then ends 31 s past creation and expiry follows.
    clock.AdvanceMs(-3'600'000);
    EXPECT_FALSE(peer.IsExpired(30));
    clock.AdvanceMs(3'600'000 + 31'000);
    EXPECT_TRUE(peer.IsExpired(30));
}

}  // namespace
}  // namespace lanchat
