#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "chat/ChatEndpoint.h"

namespace lanchat {

// The chat endpoint on Linux. A socket bound to one unicast address never sees
// broadcasts there, so it takes two: one bound to the chosen address and port that sends
// everything and receives unicast, and one bound to 255.255.255.255 and the same port
// that keeps the broadcasts arriving on the chosen address's interface, our own included.
// Both are read from the event loop of the thread that owns the endpoint.
class UdpEndpoint final : public QObject, public ChatEndpoint {
    Q_OBJECT

  public:
    static constexpr qsizetype kLargestDatagram = 2048;

    explicit UdpEndpoint(quint16 port = kDefaultPort, QObject* parent = nullptr);
    ~UdpEndpoint() override;

    void SetReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    void SetBinding(const QByteArray& address) override { address_ = address; }
    std::optional<QString> Activate() override;
    void Deactivate() override;
    bool IsActive() const override { return unicast_ != nullptr; }
    std::optional<QString> Send(QByteArrayView datagram, const QByteArray& host) override;

  private:
    struct Socket;

    // Reads what waits on one socket and delivers it, one datagram at a time.
    void ReadPending(Socket& socket);
    void SetReading(bool reading);

    quint16 port_;
    QByteArray address_;
    Receiver receiver_;
    std::unique_ptr<Socket> unicast_;
    std::unique_ptr<Socket> broadcast_;
    // Changes with every activation and deactivation, so a delivery notices that the
    // handler closed the socket it came from.
    quint64 generation_ = 0;
};

}  // namespace lanchat
