#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace lanchat {

// The chat's one UDP endpoint as the room sees it. Failures come back as the text the
// user is shown.
class ChatEndpoint {
  public:
    static constexpr quint16 kDefaultPort = 6299;
    // A larger datagram is dropped whole on receipt, so nothing sent may be larger.
    static constexpr qsizetype kDatagramLimit = 2048;

    // Called once per received datagram, with its bytes and its source address.
    using Receiver = std::function<void(QByteArrayView datagram, const QByteArray& source)>;

    virtual ~ChatEndpoint() = default;

    virtual void SetReceiver(Receiver receiver) = 0;

    // The local address the next activation binds.
    virtual void SetBinding(const QByteArray& address) = 0;

    // Binds the address and the default port and starts receiving; nothing when already active.
    virtual std::optional<QString> Activate() = 0;
    virtual void Deactivate() = 0;
    virtual bool IsActive() const = 0;

    // One datagram to host at the default port, from the bound address and port.
    virtual std::optional<QString> Send(QByteArrayView datagram, const QByteArray& host) = 0;
};

}  // namespace lanchat
