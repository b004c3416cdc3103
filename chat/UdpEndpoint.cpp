#include "chat/UdpEndpoint.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// How many datagrams one wake-up reads before the event loop gets its turn again.
constexpr int kDatagramsPerWakeUp = 64;
constexpr int kSendWaitMs = 1000;
// A second of a busy room must fit while the user-interface thread is held up: a few
// thousand datagrams of up to 2048 bytes, which the kernel charges at over 4 KiB each. It
// grants twice what is asked, and more than net.core.rmem_max only to root.
constexpr int kReceiveBufferBytes = 16 << 20;

// Room for the two messages a received datagram carries: its arrival time and, on a
// broadcast socket, the interface it came in on.
struct alignas(cmsghdr) ControlBuffer {
    std::array<char, CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(in_pktinfo))> bytes;
};

QString SocketErrorText(int error) {
    return u"Socket Error # %1\r\n%2"_s.arg(error).arg(
        QString::fromLocal8Bit(std::strerror(error)));
}

QString BindErrorText(int error) {
    return error == EADDRINUSE ? u"Could not bind socket. Address and port are already in use."_s
                               : SocketErrorText(error);
}

sockaddr_in SocketAddress(in_addr address, quint16 port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr = address;
    return result;
}

struct Interface {
    unsigned index = 0;  // 0 when no interface holds the address
    std::optional<in_addr> broadcast;
};

// The interface that holds a local address, and the broadcast address of that address's
// subnet, which the kernel takes as a broadcast on it whatever broadcast address is set.
Interface InterfaceOf(in_addr address) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return {};
    }
    Interface found;
    for (const ifaddrs* entry = all; entry != nullptr && found.index == 0;
         entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr !=
                address.s_addr) {
            continue;
        }
        found.index = if_nametoindex(entry->ifa_name);
        const quint32 mask =
            entry->ifa_netmask == nullptr
                ? ~quint32{0}
                : ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        // A /31 or /32 has no broadcast address of its own.
        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && ~mask > 1) {
            found.broadcast = in_addr{htonl(ntohl(address.s_addr) | ~mask)};
        }
    }
    freeifaddrs(all);
    return found;
}

const cmsghdr* FindControl(msghdr& message, int level, int type) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == level && header->cmsg_type == type) {
            return header;
        }
    }
    return nullptr;
}

// When the kernel received the datagram at the head of a socket's queue, in nanoseconds;
// nothing when none waits. Peeking leaves the datagram where it is.
std::optional<qint64> ArrivalOfNext(int fd) {
    ControlBuffer control;
    msghdr message{};
    message.msg_control = control.bytes.data();
    message.msg_controllen = control.bytes.size();
    ssize_t length;
    do {
        length = ::recvmsg(fd, &message, MSG_PEEK | MSG_TRUNC);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        return std::nullopt;
    }
    const cmsghdr* header = FindControl(message, SOL_SOCKET, SCM_TIMESTAMPNS);
    if (header == nullptr) {
        return 0;  // never without one once asked for; first is as good a place as any
    }
    timespec arrival{};
    std::memcpy(&arrival, CMSG_DATA(header), sizeof arrival);
    return qint64{arrival.tv_sec} * 1'000'000'000 + arrival.tv_nsec;
}

std::optional<in_addr> Resolve(const QByteArray& host) {
    in_addr address{};
    if (inet_pton(AF_INET, host.constData(), &address) == 1) {
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return address;
}

}  // namespace

struct UdpEndpoint::Socket {
    explicit Socket(int descriptor) : fd(descriptor) {}
    ~Socket() {
        notifier.reset();
        ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd;
    // Datagrams that arrived on another interface are not ours; 0 keeps everything.
    unsigned interfaceIndex = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

UdpEndpoint::UdpEndpoint(quint16 port, QObject* parent) : QObject(parent), port_(port) {}

UdpEndpoint::~UdpEndpoint() {
    Deactivate();
}

std::optional<QString> UdpEndpoint::Activate() {
    if (IsActive()) {
        return std::nullopt;
    }
    in_addr local{};
    if (inet_pton(AF_INET, address_.constData(), &local) != 1) {
        return SocketErrorText(EADDRNOTAVAIL);
    }
    const Interface interface = InterfaceOf(local);

    std::vector<std::unique_ptr<Socket>> sockets;
    auto open = [&](in_addr address, bool shared,
                    unsigned interfaceIndex) -> std::optional<QString> {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return u"Cannot allocate socket."_s;
        }
        auto socket = std::make_unique<Socket>(fd);
        socket->interfaceIndex = interfaceIndex;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        if (shared) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (interfaceIndex != 0) {
            setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        }
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                       sizeof kReceiveBufferBytes) != 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
        }
        const sockaddr_in bound = SocketAddress(address, port_);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
            return BindErrorText(errno);
        }
        sockets.push_back(std::move(socket));
        return std::nullopt;
    };
    // No address reuse for the chosen address: another program on it must make us fail.
    // The broadcast sockets are shared, since every instance on this machine hears the
    // same broadcasts.
    std::optional<QString> error = open(local, false, 0);
    if (!error) {
        error = open({htonl(INADDR_BROADCAST)}, true, interface.index);
    }
    if (!error && interface.broadcast) {
        error = open(*interface.broadcast, true, interface.index);
    }
    if (error) {
        return error;
    }

    for (const std::unique_ptr<Socket>& socket : sockets) {
        socket->notifier = std::make_unique<QSocketNotifier>(socket->fd, QSocketNotifier::Read);
        connect(socket->notifier.get(), &QSocketNotifier::activated, this,
                [this] { ReadPending(); });
    }
    sockets_ = std::move(sockets);
    ++generation_;
    return std::nullopt;
}

void UdpEndpoint::Deactivate() {
    sockets_.clear();
    ++generation_;
}

std::optional<QString> UdpEndpoint::Send(QByteArrayView datagram, const QByteArray& host) {
    if (!IsActive()) {
        if (std::optional<QString> error = Activate()) {
            return error;
        }
    }
    const std::optional<in_addr> target = Resolve(host);
    if (!target) {
        return SocketErrorText(EHOSTUNREACH);
    }
    const sockaddr_in to = SocketAddress(*target, port_);
    for (;;) {
        const ssize_t sent =
            ::sendto(sockets_.front()->fd, datagram.data(), static_cast<size_t>(datagram.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == datagram.size()) {
            return std::nullopt;
        }
        if (sent >= 0) {
            return u"Not all bytes sent."_s;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The send queue is full for a moment; wait for room rather than fail the line.
            pollfd writable{sockets_.front()->fd, POLLOUT, 0};
            if (::poll(&writable, 1, kSendWaitMs) > 0) {
                continue;
            }
        }
        return error == EMSGSIZE ? u"Package Size Too Big."_s : SocketErrorText(error);
    }
}

void UdpEndpoint::SetReading(bool reading) {
    for (const std::unique_ptr<Socket>& socket : sockets_) {
        socket->notifier->setEnabled(reading);
    }
}

// A datagram still on its way up the stack while the queues are looked at can come one
// place late; everything that waits is put in order, however long the wait has been.
UdpEndpoint::Socket* UdpEndpoint::EarliestWaiting() const {
    Socket* earliest = nullptr;
    qint64 earliestArrival = 0;
    for (const std::unique_ptr<Socket>& socket : sockets_) {
        const std::optional<qint64> arrival = ArrivalOfNext(socket->fd);
        if (arrival && (earliest == nullptr || *arrival < earliestArrival)) {
            earliest = socket.get();
            earliestArrival = *arrival;
        }
    }
    return earliest;
}

void UdpEndpoint::ReadPending() {
    const quint64 generation = generation_;
    std::array<char, kDatagramLimit> buffer;
    for (int i = 0; i < kDatagramsPerWakeUp; ++i) {
        const Socket* socket = EarliestWaiting();
        if (socket == nullptr) {
            return;
        }
        sockaddr_in source{};
        iovec content{buffer.data(), buffer.size()};
        ControlBuffer control;
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &content;
        message.msg_iovlen = 1;
        message.msg_control = control.bytes.data();
        message.msg_controllen = control.bytes.size();
        // With MSG_TRUNC the result is the datagram's real length, so an oversized one
        // is recognised and dropped whole instead of delivered cut short.
        const ssize_t length = ::recvmsg(socket->fd, &message, MSG_TRUNC);
        if (length < 0 || (message.msg_flags & MSG_TRUNC) != 0 || length > kDatagramLimit) {
            continue;  // a failure that concerns this datagram only
        }
        if (socket->interfaceIndex != 0) {
            const cmsghdr* header = FindControl(message, IPPROTO_IP, IP_PKTINFO);
            if (header == nullptr ||
                reinterpret_cast<const in_pktinfo*>(CMSG_DATA(header))->ipi_ifindex !=
                    static_cast<int>(socket->interfaceIndex)) {
                continue;
            }
        }
        if (!receiver_) {
            continue;
        }
        std::array<char, INET_ADDRSTRLEN> sourceText{};
        inet_ntop(AF_INET, &source.sin_addr, sourceText.data(), sourceText.size());
        // One datagram at a time: nothing else is read until the handler has returned,
        // even if it runs an event loop of its own.
        SetReading(false);
        try {
            receiver_(QByteArrayView(buffer.data(), length), QByteArray(sourceText.data()));
        } catch (const std::exception&) {
            // A failure while handling one datagram drops that datagram only.
        }
        if (generation != generation_) {
            return;  // the handler deactivated the endpoint; these sockets are gone
        }
        SetReading(true);
    }
}

}  // namespace lanchat
