#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <vector>

#include "chat/ChatEndpoint.h"

namespace lanchat {

// The chat endpoint on Linux. A socket bound to one unicast address never sees
// broadcasts there, so it takes up to three, all on the same port: one bound to the chosen
// address that sends everything and receives unicast, one bound to 255.255.255.255 and one
// bound to the interface's own broadcast address (10.1.2.255 for 10.1.2.7/24), the last two
// keeping what arrives on the chosen address's interface, our own broadcasts included.
// They are read from the event loop of the thread that owns the endpoint, merged in the
// order the kernel received the datagrams.
class UdpEndpoint final : public QObject, public ChatEndpoint {
    Q_OBJECT

  public:
    explicit UdpEndpoint(quint16 port = kDefaultPort, QObject* parent = nullptr);
    ~UdpEndpoint() override;

    void SetReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    void SetBinding(const QByteArray& address) override { address_ = address; }
    std::optional<QString> Activate() override;
    void Deactivate() override;
    bool IsActive() const override { return !sockets_.empty(); }
    std::optional<QString> Send(QByteArrayView datagram, const QByteArray& host) override;

  private:
    struct Socket;

    // Delivers what waits on the sockets, one datagram at a time, the earliest first.
    void ReadPending();
    Socket* EarliestWaiting() const;
    void SetReading(bool reading);

    quint16 port_;
    QByteArray address_;
    Receiver receiver_;
    // The first one, bound to the chosen address, sends.
    std::vector<std::unique_ptr<Socket>> sockets_;
    // Changes with every activation and deactivation, so a delivery notices that the
    // handler closed the socket it came from.
    quint64 generation_ = 0;
};

}  // namespace lanchat
