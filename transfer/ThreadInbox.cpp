#include "transfer/ThreadInbox.h"

#include <QCoreApplication>
#include <QEvent>

namespace lanchat::transfer {

// Its posted events give the inbox's thread its turns.
class ThreadInbox::Receiver final : public QObject {
  public:
    explicit Receiver(ThreadInbox& owner) : owner_(owner) {}

  protected:
    // The event is not read here: it was made by Qt, out of ThreadSanitizer's sight.
    void customEvent(QEvent* /*event*/) override { owner_.RunPosted(); }

  private:
    ThreadInbox& owner_;
};

ThreadInbox::ThreadInbox() : receiver_(std::make_unique<Receiver>(*this)) {}

ThreadInbox::~ThreadInbox() = default;

void ThreadInbox::Post(std::function<void()> work) {
    bool askTurn = false;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        askTurn = !std::exchange(turnAsked_, true);
    }
    if (askTurn) {
        QCoreApplication::postEvent(receiver_.get(), new QEvent(QEvent::User));
    }
}

void ThreadInbox::RunPosted() {
    std::deque<std::function<void()>> posted;
    {
        const std::lock_guard lock(mutex_);
        posted.swap(queue_);
        turnAsked_ = false;
    }
    for (const std::function<void()>& work : posted) {
        work();
    }
}

}  // namespace lanchat::transfer
