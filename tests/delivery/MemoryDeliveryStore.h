#pragma once

// The delivery store of the tests: the saved states in memory, outliving the outboxes and
// inboxes that a test restarts. While failing is set, every save fails and changes nothing.

#include "delivery/DeliveryStore.h"

namespace lanchat::delivery {

class MemoryDeliveryStore final : public DeliveryStore {
  public:
    std::map<QByteArray, SenderState> LoadSenders() override { return senders; }
    std::map<QByteArray, ReceiverState> LoadReceivers() override { return receivers; }
    bool SaveSender(const QByteArray& key, const SenderState& state) override {
        return Save(senders, key, state);
    }
    bool SaveReceiver(const QByteArray& key, const ReceiverState& state) override {
        return Save(receivers, key, state);
    }

    bool failing = false;

    std::map<QByteArray, SenderState> senders;
    std::map<QByteArray, ReceiverState> receivers;

  private:
    template <typename State>
    bool Save(std::map<QByteArray, State>& saved, const QByteArray& key, const State& state) {
        if (!failing) {
            saved[key] = state;
        }
        return !failing;
    }
};

}  // namespace lanchat::delivery
