#pragma once

// The delivery store of the tests: the saved states in memory, outliving the outboxes and
// inboxes that a test restarts.

#include "delivery/DeliveryStore.h"

namespace lanchat::delivery {

class MemoryDeliveryStore final : public DeliveryStore {
  public:
    std::map<QByteArray, SenderState> LoadSenders() override { return senders; }
    std::map<QByteArray, ReceiverState> LoadReceivers() override { return receivers; }
    void SaveSender(const QByteArray& key, const SenderState& state) override {
        senders[key] = state;
    }
    void SaveReceiver(const QByteArray& key, const ReceiverState& state) override {
        receivers[key] = state;
    }

    std::map<QByteArray, SenderState> senders;
    std::map<QByteArray, ReceiverState> receivers;
};

}  // namespace lanchat::delivery
