/*
 * Tests PeerTable, a list model that starts with the broadcast address as entry 0, standing for
 * everyone. The fixture appends peer records built from an address and a nickname. The tests check
 * lookup by exact address text, the display, address and record roles, and how the selection
 * follows its participant when rows go one at a time through DeleteEntry or in batches through
 * DeleteWhere. The batch test listens to rowsRemoved to check that each reported run leaves the
 * list and the selection consistent at that moment. The last test compares IndexOf with a linear
 * scan after many random changes.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <set>

#include "chat/ChatMessage.h"
#include "chat/PeerTable.h"
#include "support/DeleteEntry.h"
#include "support/FakeClock.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

class PeerTableTest : public ::testing::Test {
  protected:
    // Only the nickname is set; the record takes the fixture's clock so LastSeen is defined.
    std::unique_ptr<TChatUser> Record(const QByteArray& address, const QByteArray& nickname) {
        TChatMessage message;
        message.Nickname = nickname;
        return std::make_unique<TChatUser>(address, message, clock_);
    }

    // Returns the row Append reports, which the tests use to check arrival order.
    int Add(const QByteArray& address, const QByteArray& nickname = "someone") {
        return table_.Append(address, Record(address, nickname));
    }

    // Snapshot of all addresses by row, used to compare whole lists and, inside signal handlers,
    // what a view would see at that moment.
    std::vector<QByteArray> Addresses() const {
        std::vector<QByteArray> all;
        for (int i = 0; i < table_.Count(); ++i) {
            all.push_back(table_.AddressAt(i));
        }
        return all;
    }

    testing::FakeClock clock_;
    PeerTable table_;
};

TEST_F(PeerTableTest, StartsWithEveryoneAsEntryZero) {
    EXPECT_EQ(table_.Count(), 1);
    EXPECT_EQ(table_.AddressAt(0), "255.255.255.255");
    EXPECT_EQ(table_.IndexOf("255.255.255.255"), 0);
    EXPECT_EQ(table_.IndexOf("10.0.0.1"), -1);
    // At first nothing is selected; -1 means no selection, distinct from selecting entry 0.
    EXPECT_EQ(table_.SelectedIndex(), -1);
    EXPECT_EQ(table_.data(table_.index(0), Qt::DisplayRole).toString(), u"所有人"_s);
    EXPECT_EQ(table_.data(table_.index(0), PeerTable::RecordRole).value<const TChatUser*>(),
              nullptr);
}

TEST_F(PeerTableTest, AppendsInArrivalOrderAndLooksUpExactText) {
    // The nickname is given as raw code page 936 bytes; the display role must return the decoded
    // text.
    EXPECT_EQ(Add("10.0.0.7", "\xD5\xC5\xC8\xFD"), 1);
    EXPECT_EQ(Add("10.0.0.3"), 2);
    EXPECT_EQ(table_.IndexOf("10.0.0.3"), 2);
    // Lookup compares exact bytes: a longer address with the same prefix, or one with a trailing
    // space, does not match.
    EXPECT_EQ(table_.IndexOf("10.0.0.30"), -1);
    EXPECT_EQ(table_.IndexOf("10.0.0.3 "), -1);
    EXPECT_EQ(table_.RecordAt(1).Address, "10.0.0.7");

    const QModelIndex first = table_.index(1);
    EXPECT_EQ(table_.data(first, Qt::DisplayRole).toString(), u"张三"_s);
    EXPECT_EQ(table_.data(first, PeerTable::AddressRole).toByteArray(), "10.0.0.7");
    EXPECT_EQ(table_.data(first, PeerTable::RecordRole).value<const TChatUser*>(),
              &table_.RecordAt(1));
}

TEST_F(PeerTableTest, DeletingClosesTheGapAndKeepsTheSelectionOnItsParticipant) {
    Add("10.0.0.1");
    Add("10.0.0.2");
    Add("10.0.0.3");
    table_.Select(3);
    QSignalSpy removed(&table_, &QAbstractItemModel::rowsRemoved);

    testing::DeleteEntry(table_, 2);

    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(Addresses(), (std::vector<QByteArray>{"255.255.255.255", "10.0.0.1", "10.0.0.3"}));
    EXPECT_EQ(table_.IndexOf("10.0.0.3"), 2);
    EXPECT_EQ(table_.IndexOf("10.0.0.2"), -1);
    EXPECT_EQ(table_.SelectedIndex(), 2);
    EXPECT_EQ(table_.RecordAt(2).Address, "10.0.0.3");
}

TEST_F(PeerTableTest, DeletingTheSelectedEntryLeavesNoSelection) {
    Add("10.0.0.1");
    Add("10.0.0.2");
    table_.Select(1);
    testing::DeleteEntry(table_, 1);
    EXPECT_EQ(table_.SelectedIndex(), -1);

    // Entry 0 can be selected like any other row, and -1 clears the selection.
    table_.Select(0);
    EXPECT_EQ(table_.SelectedIndex(), 0);
    table_.Select(-1);
    EXPECT_EQ(table_.SelectedIndex(), -1);
}

TEST_F(PeerTableTest, DeletingACrowdReportsEachRunOnceAndKeepsTheListConsistentMeanwhile) {
    // Doomed entries: 2-3, 5, 7-9 of 1..9; the selection sits on 6.
    for (int i = 1; i <= 9; ++i) {
        Add("10.0.0." + QByteArray::number(i), QByteArray::number(i));
    }
    table_.Select(6);
    // Each nickname equals its row, so the doomed entries sit at rows 2, 3, 5, 7, 8 and 9.
    const std::set<QByteArray> doomed{"2", "3", "5", "7", "8", "9"};
    // What a view sees after each reported removal must be the list minus what was reported.
    std::vector<std::pair<int, int>> runs;
    std::vector<std::vector<QByteArray>> seen;
    QObject::connect(&table_, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) {
                         runs.emplace_back(first, last);
                         seen.push_back(Addresses());
                         EXPECT_EQ(table_.IndexOf("10.0.0.6"), table_.SelectedIndex());
                     });

    const auto deleted =
        table_.DeleteWhere([&](const TChatUser& peer) { return doomed.contains(peer.Nickname); });

    // Runs use the rows current when each is reported: 2-3 first, then old row 5, now at 3, then
    // old rows 7-9, now at 4-6.
    EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 6}}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0],
              (std::vector<QByteArray>{"255.255.255.255", "10.0.0.1", "10.0.0.4", "10.0.0.5",
                                       "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9"}));
    EXPECT_EQ(seen[2],
              (std::vector<QByteArray>{"255.255.255.255", "10.0.0.1", "10.0.0.4", "10.0.0.6"}));
    std::vector<QByteArray> names;
    // DeleteWhere returns the removed records in their former row order.
    for (const auto& peer : deleted) {
        names.push_back(peer->Nickname);
    }
    EXPECT_EQ(names, (std::vector<QByteArray>{"2", "3", "5", "7", "8", "9"}));
    EXPECT_EQ(table_.IndexOf("10.0.0.5"), -1);
    EXPECT_EQ(table_.IndexOf("10.0.0.6"), 3);
    EXPECT_EQ(table_.SelectedIndex(), 3);
    EXPECT_EQ(table_.data(table_.index(3), Qt::DisplayRole).toString(), u"6"_s);
    // Four rows remain, so a new append lands at row 4, and an address whose record was removed
    // can be added again.
    EXPECT_EQ(Add("10.0.0.5"), 4);
}

// Duplicate addresses are allowed. IndexOf gives the lower row, and once that row is deleted the
// twin, now at row 2, is found.
TEST_F(PeerTableTest, LookupGivesTheFirstOfTwinAddresses) {
    Add("10.0.0.1", "first");
    Add("10.0.0.2");
    Add("10.0.0.1", "twin");
    EXPECT_EQ(table_.IndexOf("10.0.0.1"), 1);
    testing::DeleteEntry(table_, 1);
    EXPECT_EQ(table_.IndexOf("10.0.0.1"), 2);
    EXPECT_EQ(table_.RecordAt(2).Nickname, "twin");
}

TEST_F(PeerTableTest, IndexAgreesWithALinearScanThroughManyChanges) {
    QRandomGenerator random(99);
    for (int i = 0; i < 1000; ++i) {
        // Addresses come from a small range, eight third octets and 300 last octets, so duplicates
        // are common.
        Add("10.1." + QByteArray::number(random.bounded(8)) + "." + QByteArray::number(i % 300));
    }
    for (int round = 0; round < 600; ++round) {
        const int choice = random.bounded(8);
        // Five of eight choices delete one random row other than entry 0, one deletes every
        // address under a random third octet, and the rest append, so the table both shrinks and
        // regrows.
        if (table_.Count() > 1 && choice < 5) {
            testing::DeleteEntry(table_, 1 + random.bounded(table_.Count() - 1));
        } else if (choice == 5) {
            const QByteArray octet = QByteArray::number(random.bounded(8));
            table_.DeleteWhere(
                [&](const TChatUser& peer) { return peer.Address.startsWith("10.1." + octet); });
        } else {
            Add("10.1.0." + QByteArray::number(random.bounded(300)));
        }
    }
    // For each row, the first row holding the same address is what IndexOf must answer; an index
    // left stale by row shifts would show here.
    for (int i = 0; i < table_.Count(); ++i) {
        const QByteArray& address = table_.AddressAt(i);
        int first = 0;
        while (table_.AddressAt(first) != address) {
            ++first;
        }
        ASSERT_EQ(table_.IndexOf(address), first) << address.constData();
    }
}

}  // namespace
}  // namespace lanchat
