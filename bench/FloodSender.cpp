// flood_sender: many participants at once, for bench/measure_program.py. Participant n
// speaks from the n-th address after FIRST_SOURCE, which must be assigned to this host.
//   flood_sender TO FIRST_SOURCE COUNT presence        one presence packet from each participant
//   flood_sender TO FIRST_SOURCE COUNT lines N [RATE]  N public lines and N lines privately to
//                                                      TO, taking turns, from each participant
//                                                      in turn
// Everything goes to TO alone, RATE datagrams a second (default 2000), a pace the receiver
// takes without its socket overflowing while it keeps reading.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "chat/ChatPacket.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"

using namespace lanchat;

namespace {

constexpr quint16 kChatPort = 6299;
constexpr int kDefaultRate = 2000;
// Datagrams sent back to back between two looks at the clock, well below what a receive
// buffer holds.
constexpr int kBurst = 20;

std::optional<in_addr> ParseAddress(const char* text) {
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
        return std::nullopt;
    }
    return address;
}

in_addr NthAfter(in_addr first, int n) {
    return {htonl(ntohl(first.s_addr) + static_cast<quint32>(n))};
}

TChatUser Participant(int n, QRandomGenerator& random, const Clock& clock) {
    TChatUser user(MachineNames{}, random, clock);
    const QByteArray number = QByteArray::number(n + 1).rightJustified(4, '0');
    user.Nickname = "P" + number;
    user.MachineId = "BENCH-" + number + "\\user";
    user.Comment = "One of a thousand";
    return user;
}

class PacedSender {
  public:
    PacedSender(in_addr destination, int rate) : destination_(destination), rate_(rate) {}

    // One socket per datagram, bound to the participant's address: the receiver knows a
    // participant by the source address alone.
    bool Send(in_addr source, const QByteArray& datagram) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr = source;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kChatPort);
        to.sin_addr = destination_;
        const bool sent =
            fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
            ::sendto(fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) == datagram.size();
        if (!sent) {
            std::perror("flood_sender");
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (++sent_ % kBurst == 0) {
            std::this_thread::sleep_until(start_ +
                                          std::chrono::microseconds(sent_ * 1'000'000 / rate_));
        }
        return sent;
    }

  private:
    in_addr destination_;
    int rate_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    long sent_ = 0;
};

int Usage() {
    std::fputs(
        "usage: flood_sender TO FIRST_SOURCE COUNT presence\n"
        "       flood_sender TO FIRST_SOURCE COUNT lines N [RATE]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        return Usage();
    }
    const std::optional<in_addr> destination = ParseAddress(argv[1]);
    const std::optional<in_addr> firstSource = ParseAddress(argv[2]);
    const int count = std::atoi(argv[3]);
    const bool presence = std::strcmp(argv[4], "presence") == 0 && argc == 5;
    const bool lines = std::strcmp(argv[4], "lines") == 0 && (argc == 6 || argc == 7);
    const int rate = argc == 7 ? std::atoi(argv[6]) : kDefaultRate;
    if (!destination || !firstSource || count <= 0 || (!presence && !lines) || rate <= 0) {
        return Usage();
    }

    SystemClock clock;
    QRandomGenerator random(1);
    std::vector<TChatUser> participants;
    for (int n = 0; n < count; ++n) {
        participants.push_back(Participant(n, random, clock));
    }
    PacedSender sender(*destination, rate);
    bool ok = true;
    if (presence) {
        for (int n = 0; n < count; ++n) {
            ok &= sender.Send(NthAfter(*firstSource, n),
                              participants[n].BuildPacket({}, mkPresence, 0, {}));
        }
        return ok ? 0 : 1;
    }

    const QByteArray receiver = argv[1];
    const int linesEach = std::atoi(argv[5]);
    if (linesEach <= 0) {
        return Usage();
    }
    for (int i = 0; i < linesEach; ++i) {
        const int n = i % count;
        const QByteArray text = "Line " + QByteArray::number(i + 1) +
                                " of the flood: the build on the second floor is green again.";
        const qint32 face = static_cast<qint32>(i % 96 + 1);
        ok &= sender.Send(NthAfter(*firstSource, n),
                          participants[n].BuildPacket(BroadcastAddress, mkPublic, face, text));
        ok &= sender.Send(NthAfter(*firstSource, n),
                          participants[n].BuildPacket(receiver, mkPrivate, face, "Psst! " + text));
    }
    return ok ? 0 : 1;
}
