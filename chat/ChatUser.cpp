/*
 * Builds participant records: the local user's defaults from the machine's host and login names,
 * and peers from the profile fields their packets carry. Every record keeps a pointer to the clock
 * it was given, which stamps LastSeen on each update and later judges expiry against it, so that
 * clock must outlive the record.
 */
#include "chat/ChatUser.h"

#include <pwd.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <array>
#include <vector>

#include "chat/ChatMessage.h"
#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

std::optional<QString> QueryHostName() {
    std::array<char, 256> buffer{};
    // One byte short of the buffer, so the zero it was initialised with still ends a name that
    // gethostname truncated without terminating.
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(buffer.data());
}

std::optional<QString> QueryLoginName() {
    // sysconf gives -1 when the system suggests no size, and 16384 bytes is then used instead.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with found still null means the user has no entry; both cases give no login
    // name.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(found->pw_name);
}

}  // namespace

MachineNames MachineNames::Query() {
    return {QueryHostName(), QueryLoginName()};
}

TChatUser::TChatUser(const MachineNames& names, QRandomGenerator& random, const Clock& clock)
    : clock_(&clock) {
    if (names.ComputerName) {
        // Cut to 15 characters before encoding, so MachineId begins with exactly these Nickname
        // bytes.
        Nickname = EncodeCp936(names.ComputerName->left(kComputerNameLimit));
        MachineId = Nickname;
    }
    if (names.UserName) {
        MachineId += '\\' + EncodeCp936(names.UserName->left(kUserNameLimit));
    }
    // The last avatar is never a default.
    IconIndex = static_cast<qint32>(random.bounded(1, kAvatarCount));
}

TChatUser::TChatUser(QByteArray address, const TChatMessage& first, const Clock& clock)
    : Address(std::move(address)), clock_(&clock) {
    UpdateFrom(first);
}

void TChatUser::UpdateFrom(const TChatMessage& message) {
    MachineId = message.MachineId;
    Nickname = message.Nickname;
    IconIndex = message.IconIndex;
    Comment = message.Comment;
    LastSeen = clock_->Now();
}

bool TChatUser::IsExpired(int seconds) const {
    // Strictly greater: with seconds 60, a record seen 60000 ms ago is still live and one seen
    // 60001 ms ago is expired; widening to qint64 keeps a large seconds value from overflowing.
    return LastSeen.msecsTo(clock_->Now()) > qint64{seconds} * 1000;
}

}  // namespace lanchat
