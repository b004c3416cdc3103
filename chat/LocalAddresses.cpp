/*
 * Collects the machine's IPv4 addresses as dotted text, first from resolving the host name and
 * then from the interface list, dropping repeats. When either source fails, its addresses are
 * simply missing; when both fail, the list comes back empty.
 */
#include "chat/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

namespace lanchat {

namespace {

QByteArray DottedText(const sockaddr* address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    // Only reached with AF_INET addresses, so the cast to sockaddr_in holds, and INET_ADDRSTRLEN
    // fits the longest dotted quad.
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text.data(),
              text.size());
    return QByteArray(text.data());
}

void AddOnce(QList<QByteArray>& addresses, const QByteArray& address) {
    // A linear search, which is enough for the handful of addresses a machine has.
    if (!addresses.contains(address)) {
        addresses.append(address);
    }
}

}  // namespace

QList<QByteArray> LocalAddresses() {
    QList<QByteArray> addresses;

    // gethostname is given one byte less than the buffer, so the zero fill always terminates the
    // name.
    std::array<char, 256> hostName{};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps the resolver from repeating each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* resolved = nullptr;
    if (gethostname(hostName.data(), hostName.size() - 1) == 0 &&
        getaddrinfo(hostName.data(), nullptr, &hints, &resolved) == 0) {
        for (const addrinfo* entry = resolved; entry != nullptr; entry = entry->ai_next) {
            AddOnce(addresses, DottedText(entry->ai_addr));
        }
        freeaddrinfo(resolved);
    }

    // Debian maps the host's own name to 127.0.1.1 alone, so the resolver by itself
    // would hide every network the machine is on.
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
            // Interfaces without an address, and those without IPv4, are passed over.
            if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
                AddOnce(addresses, DottedText(entry->ifa_addr));
            }
        }
        freeifaddrs(interfaces);
    }
    return addresses;
}

}  // namespace lanchat
