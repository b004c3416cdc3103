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

// The index of the interface that holds a local address, or 0.
unsigned InterfaceOf(in_addr address) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return 0;
    }
    unsigned index = 0;
    for (const ifaddrs* entry = all; entry != nullptr && index == 0; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr ==
                address.s_addr) {
            index = if_nametoindex(entry->ifa_name);
        }
    }
    freeifaddrs(all);
    return index;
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

    auto open = [](int level, std::initializer_list<int> options) -> std::unique_ptr<Socket> {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return nullptr;
        }
        auto socket = std::make_unique<Socket>(fd);
        const int on = 1;
        for (const int option : options) {
            setsockopt(fd, option == IP_PKTINFO ? IPPROTO_IP : level, option, &on, sizeof on);
        }
        return socket;
    };

    // No address reuse here: another program on this address and port must make us fail.
    std::unique_ptr<Socket> unicast = open(SOL_SOCKET, {SO_BROADCAST});
    if (!unicast) {
        return u"Cannot allocate socket."_s;
    }
    const sockaddr_in unicastAddress = SocketAddress(local, port_);
    if (::bind(unicast->fd, reinterpret_cast<const sockaddr*>(&unicastAddress),
               sizeof unicastAddress) != 0) {
        return BindErrorText(errno);
    }

    // Shared, since every instance on this machine listens for the same broadcasts.
    std::unique_ptr<Socket> broadcast = open(SOL_SOCKET, {SO_REUSEADDR, SO_BROADCAST, IP_PKTINFO});
    if (!broadcast) {
        return u"Cannot allocate socket."_s;
    }
    const sockaddr_in broadcastAddress = SocketAddress({htonl(INADDR_BROADCAST)}, port_);
    if (::bind(broadcast->fd, reinterpret_cast<const sockaddr*>(&broadcastAddress),
               sizeof broadcastAddress) != 0) {
        return BindErrorText(errno);
    }
    broadcast->interfaceIndex = InterfaceOf(local);

    for (Socket* socket : {unicast.get(), broadcast.get()}) {
        socket->notifier = std::make_unique<QSocketNotifier>(socket->fd, QSocketNotifier::Read);
        connect(socket->notifier.get(), &QSocketNotifier::activated, this,
                [this, socket] { ReadPending(*socket); });
    }
    unicast_ = std::move(unicast);
    broadcast_ = std::move(broadcast);
    ++generation_;
    return std::nullopt;
}

void UdpEndpoint::Deactivate() {
    unicast_.reset();
    broadcast_.reset();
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
            ::sendto(unicast_->fd, datagram.data(), static_cast<size_t>(datagram.size()), 0,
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
            pollfd writable{unicast_->fd, POLLOUT, 0};
            if (::poll(&writable, 1, kSendWaitMs) > 0) {
                continue;
            }
        }
        return error == EMSGSIZE ? u"Package Size Too Big."_s : SocketErrorText(error);
    }
}

void UdpEndpoint::SetReading(bool reading) {
    for (Socket* socket : {unicast_.get(), broadcast_.get()}) {
        if (socket != nullptr) {
            socket->notifier->setEnabled(reading);
        }
    }
}

void UdpEndpoint::ReadPending(Socket& socket) {
    const quint64 generation = generation_;
    std::array<char, kLargestDatagram> buffer;
    std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control;
    for (int i = 0; i < kDatagramsPerWakeUp; ++i) {
        sockaddr_in source{};
        iovec content{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &content;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // With MSG_TRUNC the result is the datagram's real length, so an oversized one
        // is recognised and dropped whole instead of delivered cut short.
        const ssize_t length = ::recvmsg(socket.fd, &message, MSG_TRUNC);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nothing more waiting, or a failure that concerns one datagram
        }
        if ((message.msg_flags & MSG_TRUNC) != 0 || length > kLargestDatagram) {
            continue;
        }
        if (socket.interfaceIndex != 0) {
            const cmsghdr* header = CMSG_FIRSTHDR(&message);
            if (header == nullptr || header->cmsg_level != IPPROTO_IP ||
                header->cmsg_type != IP_PKTINFO ||
                reinterpret_cast<const in_pktinfo*>(CMSG_DATA(header))->ipi_ifindex !=
                    static_cast<int>(socket.interfaceIndex)) {
                continue;
            }
        }
        std::array<char, INET_ADDRSTRLEN> sourceText{};
        inet_ntop(AF_INET, &source.sin_addr, sourceText.data(), sourceText.size());
        if (!receiver_) {
            continue;
        }
        // One datagram at a time: nothing else is read until the handler has returned,
        // even if it runs an event loop of its own.
        SetReading(false);
        try {
            receiver_(QByteArrayView(buffer.data(), length), QByteArray(sourceText.data()));
        } catch (const std::exception&) {
            // A failure while handling one datagram drops that datagram only.
        }
        if (generation != generation_) {
            return;  // the handler deactivated the endpoint; this socket is gone
        }
        SetReading(true);
    }
}

}  // namespace lanchat
