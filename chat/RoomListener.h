#pragma once

// The room's hooks take any number of listeners. A listener unhooks itself when it goes, so
// the room never calls one that is gone, and a room that goes first leaves its listeners
// nothing to undo.

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lanchat {

template <typename Listener>
class RoomListeners;

class RoomListener {
  public:
    RoomListener() = default;
    RoomListener(const RoomListener&) = delete;
    RoomListener& operator=(const RoomListener&) = delete;

    // Stops hearing from the room; nothing when not hooked.
    void Unhook() {
        if (unhook_) {
            std::exchange(unhook_, {})();
        }
    }

  protected:
    ~RoomListener() { Unhook(); }

  private:
    template <typename Listener>
    friend class RoomListeners;

    std::function<void()> unhook_;
};

// The listeners of one hook, in the order they were added.
template <typename Listener>
class RoomListeners {
  public:
    // A listener hooked elsewhere is moved here.
    void Add(Listener& listener) {
        RoomListener& hooked = listener;
        hooked.Unhook();
        list_->push_back(&listener);
        hooked.unhook_ = [weak = std::weak_ptr(list_), added = &listener] {
            if (const std::shared_ptr<List> list = weak.lock()) {
                std::erase(*list, added);
            }
        };
    }

    bool Empty() const { return list_->empty(); }

    // Calls each listener; one that unhooks another, or itself, while called is safe.
    template <typename Call>
    void Each(Call call) const {
        if (list_->size() == 1) {
            call(*list_->front());
            return;
        }
        const List snapshot = *list_;
        for (Listener* listener : snapshot) {
            if (std::find(list_->begin(), list_->end(), listener) != list_->end()) {
                call(*listener);
            }
        }
    }

  private:
    using List = std::vector<Listener*>;
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

}  // namespace lanchat
