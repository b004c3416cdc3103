// How fast the room takes in chat lines, against how fast this machine moves the same
// datagrams through a plain loopback socket pair. Prints datagrams per second and ratios.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <array>
#include <cstdio>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "conversation/ChatLineFormatter.h"
#include "support/NullChatParts.h"

using namespace lanchat;

namespace {

// Measures how many datagrams per second ChatRoom::UDPChatUDPRead takes in with 1, 100 and 1000
// known peers, feeding one prebuilt public line from the last peer added. Each rate is set against
// a plain loopback UDP send and receive of the same bytes. Every measure runs in batches of 1000
// until kRunMs has passed, then divides the count by the exact elapsed nanoseconds.
constexpr qint64 kRunMs = 1500;

// Takes the room's lines and only adds up their sizes, so passing a line on costs almost nothing.
class CountingWindow final : public testing::NullWindow {
  public:
    void AddChatLine(Pane, qint32, const QByteArray& line) override { bytes += line.size(); }
    qint64 bytes = 0;
};

QByteArray Address(int i) {
    return "10.1." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250 + 1);
}

// A public line of about 150 bytes from the participant who joined last.
QByteArray LineDatagram(const Clock& clock) {
    // The fixed seed keeps the random values the sender draws the same on every run.
    QRandomGenerator random(1);
    TChatUser sender(MachineNames{}, random, clock);
    sender.Nickname = "Colleague";
    sender.MachineId = "DESKTOP-42\\colleague";
    sender.Comment = "Second floor, ext. 4711";
    return sender.BuildPacket(BroadcastAddress, mkPublic, 12, "Release build is green again.");
}

double ReceivePathRate(int participants, const QByteArray& datagram) {
    SystemClock clock;
    QRandomGenerator random(2);
    TChatUser localUser(MachineNames{}, random, clock);
    localUser.Address = "10.9.9.9";
    PeerTable peers;
    TChatMessage profile;
    profile.Nickname = "Colleague";
    // Peers are added in index order, so the sender chosen below, participants - 1, is the one
    // added last.
    for (int i = 0; i < participants; ++i) {
        peers.Append(Address(i), std::make_unique<TChatUser>(Address(i), profile, clock));
    }
    const EmoteCatalogue solo = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    const EmoteCatalogue targeted = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    ChatLineFormatter formatter(peers, localUser, solo, targeted, clock);
    testing::NullEndpoint endpoint;
    CountingWindow window;
    ChatRoom room(localUser, peers, endpoint, formatter, clock);
    room.SetWindow(&window);
    const QByteArray sender = Address(participants - 1);

    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    // The timer is checked once per 1000 reads, keeping its cost out of the rate; e.g. 3 000 000
    // reads in 1.5e9 ns give 2 000 000 a second.
    while (timer.elapsed() < kRunMs) {
        for (int i = 0; i < 1000; ++i) {
            room.UDPChatUDPRead(datagram, sender);
        }
        count += 1000;
    }
    return count * 1e9 / static_cast<double>(timer.nsecsElapsed());
}

double LoopbackRate(const QByteArray& datagram) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // The port is still 0, so bind picks a free one and getsockname writes it back into to, which
    // sendto then uses.
    socklen_t length = sizeof to;
    ::bind(receiver, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length);
    char buffer[2048];

    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    while (timer.elapsed() < kRunMs) {
        // Each send is followed by its receive, so only one datagram waits in the socket at a
        // time.
        for (int i = 0; i < 1000; ++i) {
            ::sendto(sender, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ::recv(receiver, buffer, sizeof buffer, 0);
        }
        count += 1000;
    }
    const double rate = count * 1e9 / static_cast<double>(timer.nsecsElapsed());
    ::close(sender);
    ::close(receiver);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SystemClock clock;
    const QByteArray datagram = LineDatagram(clock);
    std::printf("datagram: %lld bytes, public line to everyone\n",
                static_cast<long long>(datagram.size()));

    const double loopback = LoopbackRate(datagram);
    std::printf("%-34s %12.0f datagrams/s\n", "loopback UDP send+receive", loopback);
    const std::array participants{1, 100, 1000};
    // Sized from participants so the two arrays keep one rate per peer count.
    std::array<double, participants.size()> rates{};
    for (size_t i = 0; i < participants.size(); ++i) {
        rates[i] = ReceivePathRate(participants[i], datagram);
        std::printf("receive path, %4d participants   %12.0f datagrams/s  (%.2f x loopback)\n",
                    participants[i], rates[i], rates[i] / loopback);
    }
    // A ratio near 1 means the cost per line barely grows with the number of peers.
    std::printf("rate with 1 / rate with 1000 participants: %.2f\n", rates.front() / rates.back());
    return 0;
}
