// flood_sender: many participants at once, for bench/measure_program.py and
// bench/measure_flood.py. Participant n speaks from the n-th address after FIRST_SOURCE,
// which must be assigned to this host.
//   flood_sender TO FIRST_SOURCE COUNT presence [RATE]  one presence packet from each
//                                                       participant
//   flood_sender TO FIRST_SOURCE COUNT lines N [RATE [CONTENT]]
//                                                       N public lines and N lines privately
//                                                       to TO, taking turns, from each
//                                                       participant in turn
//   flood_sender TO FIRST_SOURCE COUNT garbage ROUNDS [RATE]
//                                                       random bytes of every size from 0 to
//                                                       2048 and a few larger, each once as
//                                                       they come and once behind the
//                                                       packet's signature, ROUNDS times
// CONTENT is what each line holds: plain (an ordinary sentence, the default), or a whole
// 2048-byte datagram of: crlf (short lines split by CR, LF and CR LF), amp ("&"), word (one
// word without spaces), chinese (code page 936 Chinese characters).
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
#include <functional>
#include <thread>
#include <vector>

#include "chat/ChatPacket.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/UdpEndpoint.h"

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
        const auto now = std::chrono::steady_clock::now();
        if (sent_ == 0) {
            first_ = now;
        }
        last_ = now;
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

    void Report() const {
        const auto seconds = [](std::chrono::steady_clock::time_point at) {
            return std::chrono::duration<double>(at.time_since_epoch()).count();
        };
        std::printf("sent %ld from %.3f to %.3f\n", sent_, seconds(first_), seconds(last_));
    }

  private:
    in_addr destination_;
    int rate_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    long sent_ = 0;
    std::chrono::steady_clock::time_point first_;
    std::chrono::steady_clock::time_point last_;
};

// How many datagrams went, and when the first and the last, in seconds of the monotonic
// clock that other processes read too; the exit status.
int Finish(const PacedSender& sender, bool ok) {
    sender.Report();
    return ok ? 0 : 1;
}

// Line i's text, made to fill a datagram with room bytes left for it.
using LineText = std::function<QByteArray(int i, qsizetype room)>;

// The pattern repeated after the line's number, up to room bytes.
QByteArray Filled(int i, qsizetype room, QByteArrayView pattern) {
    QByteArray text = QByteArray::number(i + 1) + ' ';
    while (text.size() < room) {
        text.append(pattern.first(qMin(pattern.size(), room - text.size())));
    }
    return text;
}

// Chinese characters of the first level of code page 936 (lead bytes B0 to D6, trail bytes
// A1 to FE), a different run for each line; an odd byte left over is a full stop.
QByteArray Chinese(int i, qsizetype room) {
    QByteArray text;
    for (int k = 0; text.size() + 2 <= room; ++k) {
        text.append(static_cast<char>(0xB0 + (i + k * 7) % 39));
        text.append(static_cast<char>(0xA1 + (i * 3 + k * 13) % 94));
    }
    return text.leftJustified(room, '.');
}

std::optional<LineText> ContentNamed(const char* name) {
    const QByteArrayView content(name);
    if (content == "plain") {
        return [](int i, qsizetype) {
            return "Line " + QByteArray::number(i + 1) +
                   " of the flood: the build on the second floor is green again.";
        };
    }
    if (content == "crlf") {
        return [](int i, qsizetype room) { return Filled(i, room, "a\rb\nc\r\n"); };
    }
    if (content == "amp") {
        return [](int i, qsizetype room) { return Filled(i, room, "&"); };
    }
    if (content == "word") {
        return [](int i, qsizetype room) {
            return Filled(i, room, "abcdefghijklmnopqrstuvwxyz0123456789");
        };
    }
    if (content == "chinese") {
        return Chinese;
    }
    return std::nullopt;
}

// Line i from the participant; a text that takes the room it is given fills the datagram to
// the largest size the receiver accepts.
QByteArray LinePacket(const TChatUser& user, const QByteArray& target, quint8 kind, qint32 face,
                      int i, const LineText& text) {
    const qsizetype room =
        UdpEndpoint::kDatagramLimit - user.BuildPacket(target, kind, face, {}).size();
    return user.BuildPacket(target, kind, face, text(i, room));
}

// Sizes 0 to 2048, and a few the receiver must drop whole, up to the largest UDP datagram.
std::vector<int> GarbageSizes() {
    std::vector<int> sizes;
    for (int size = 0; size <= UdpEndpoint::kDatagramLimit; ++size) {
        sizes.push_back(size);
    }
    sizes.insert(sizes.end(), {2049, 4096, 8192, 65507});
    return sizes;
}

QByteArray RandomBytes(QRandomGenerator& random, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

int Usage() {
    std::fputs(
        "usage: flood_sender TO FIRST_SOURCE COUNT presence [RATE]\n"
        "       flood_sender TO FIRST_SOURCE COUNT lines N [RATE [plain|crlf|amp|word|chinese]]\n"
        "       flood_sender TO FIRST_SOURCE COUNT garbage ROUNDS [RATE]\n",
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
    const QByteArrayView mode(argv[4]);
    const bool presence = mode == "presence" && argc <= 6;
    const bool lines = mode == "lines" && argc >= 6 && argc <= 8;
    const bool garbage = mode == "garbage" && argc >= 6 && argc <= 7;
    // presence takes its rate right after the mode, the others after their count.
    const int rateAt = presence ? 5 : 6;
    const int rate = argc > rateAt ? std::atoi(argv[rateAt]) : kDefaultRate;
    const int repeats = presence ? 1 : argc > 5 ? std::atoi(argv[5]) : 0;
    const std::optional<LineText> content = ContentNamed(argc == 8 ? argv[7] : "plain");
    if (!destination || !firstSource || count <= 0 || !(presence || lines || garbage) ||
        rate <= 0 || repeats <= 0 || !content) {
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
        return Finish(sender, ok);
    }

    if (garbage) {
        int n = 0;
        for (int round = 0; round < repeats; ++round) {
            for (const int size : GarbageSizes()) {
                const qsizetype signature = qMin<qsizetype>(size, kPacketSignature.size());
                const QByteArray behindSignature = kPacketSignature.first(signature).toByteArray() +
                                                   RandomBytes(random, size - signature);
                for (const QByteArray& datagram : {RandomBytes(random, size), behindSignature}) {
                    ok &= sender.Send(NthAfter(*firstSource, n++ % count), datagram);
                }
            }
        }
        return Finish(sender, ok);
    }

    const QByteArray receiver = argv[1];
    for (int i = 0; i < repeats; ++i) {
        const int n = i % count;
        const qint32 face = static_cast<qint32>(i % 96 + 1);
        const TChatUser& user = participants[n];
        ok &= sender.Send(
            NthAfter(*firstSource, n),
            LinePacket(user, BroadcastAddress.toByteArray(), mkPublic, face, i, *content));
        ok &= sender.Send(NthAfter(*firstSource, n),
                          LinePacket(user, receiver, mkPrivate, face, i, *content));
    }
    return Finish(sender, ok);
}
