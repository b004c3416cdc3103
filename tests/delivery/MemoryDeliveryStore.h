#pragma once

// The delivery store of the tests: the saved states in memory, outliving the outboxes and
// inboxes that a test restarts. While failing is set, every save fails and changes nothing.
// SaveElsewhere stands for another program of the user saving a stream: this store's saves of
// it are then refused until it reloads it.

#include <functional>
#include <set>
#include <utility>

#include "delivery/DeliveryStore.h"

namespace lanchat::delivery {

class MemoryDeliveryStore final : public DeliveryStore {
  public:
    std::map<QByteArray, SenderState> LoadSenders() override {
        sendersSavedElsewhere_.clear();
        return senders;
    }
    std::map<QByteArray, ReceiverState> LoadReceivers() override {
        receiversSavedElsewhere_.clear();
        return receivers;
    }
    bool SaveSender(const QByteArray& key, const SenderState& state) override {
        return Save(senders, sendersSavedElsewhere_, key, state);
    }
    bool SaveReceiver(const QByteArray& key, const ReceiverState& state) override {
        return Save(receivers, receiversSavedElsewhere_, key, state);
    }
    std::optional<SenderState> ReloadSenderIfChanged(const QByteArray& key) override {
        return Reload(senders, sendersSavedElsewhere_, key);
    }
    std::optional<ReceiverState> ReloadReceiverIfChanged(const QByteArray& key) override {
        return Reload(receivers, receiversSavedElsewhere_, key);
    }

    void SaveElsewhere(const QByteArray& key, const SenderState& state) {
        senders[key] = state;
        sendersSavedElsewhere_.insert(key);
    }
    void SaveElsewhere(const QByteArray& key, const ReceiverState& state) {
        receivers[key] = state;
        receiversSavedElsewhere_.insert(key);
    }

    bool failing = false;
    // Runs once, at the start of the next save: another program's save that comes just between
    // a reload and a save.
    std::function<void()> beforeNextSave;

    std::map<QByteArray, SenderState> senders;
    std::map<QByteArray, ReceiverState> receivers;

  private:
    template <typename State>
    bool Save(std::map<QByteArray, State>& saved, const std::set<QByteArray>& elsewhere,
              const QByteArray& key, const State& state) {
        if (const std::function<void()> before = std::exchange(beforeNextSave, {})) {
            before();
        }
        if (failing || elsewhere.contains(key)) {
            return false;
        }
        saved[key] = state;
        return true;
    }

    template <typename State>
    std::optional<State> Reload(const std::map<QByteArray, State>& saved,
                                std::set<QByteArray>& elsewhere, const QByteArray& key) {
        if (failing || elsewhere.erase(key) == 0) {
            return std::nullopt;
        }
        return saved.at(key);
    }

    // Streams saved elsewhere since this store loaded or reloaded them.
    std::set<QByteArray> sendersSavedElsewhere_;
    std::set<QByteArray> receiversSavedElsewhere_;
};

}  // namespace lanchat::delivery
