#pragma once

// An endpoint that records what is sent and delivers what a test hands it.

#include <vector>

#include "chat/ChatEndpoint.h"

namespace lanchat::testing {

struct SentDatagram {
    QByteArray data;
    QByteArray host;
};

class FakeEndpoint final : public ChatEndpoint {
  public:
    void SetReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    void SetBinding(const QByteArray& address) override { binding = address; }
    std::optional<QString> Activate() override {
        if (activateError) {
            return activateError;
        }
        active = true;
        return std::nullopt;
    }
    void Deactivate() override { active = false; }
    bool IsActive() const override { return active; }
    // Like the socket, a send binds first when nothing is bound yet.
    std::optional<QString> Send(QByteArrayView datagram, const QByteArray& host) override {
        if (!active) {
            if (std::optional<QString> error = Activate()) {
                return error;
            }
        }
        if (sendError) {
            return sendError;
        }
        sent.push_back({datagram.toByteArray(), host});
        return std::nullopt;
    }

    void Deliver(const QByteArray& datagram, const QByteArray& source) {
        receiver_(datagram, source);
    }

    QByteArray binding;
    bool active = false;
    std::optional<QString> activateError;
    std::optional<QString> sendError;
    std::vector<SentDatagram> sent;

  private:
    Receiver receiver_;
};

}  // namespace lanchat::testing
