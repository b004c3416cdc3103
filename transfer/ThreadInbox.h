#pragma once

// Work handed from any thread to the thread that made the inbox, which runs it from its event
// loop: the way back from the connection thread. The work goes through a queue guarded by a
// std::mutex, so ThreadSanitizer sees each hand-over, as it does not see a queued signal's
// arguments handed over by Qt's own locking.

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lanchat::transfer {

class ThreadInbox {
  public:
    ThreadInbox();
    // Drops what was not run yet; nothing may be posted from then on.
    ~ThreadInbox();
    ThreadInbox(const ThreadInbox&) = delete;
    ThreadInbox& operator=(const ThreadInbox&) = delete;

    // Runs the work on the inbox's thread after what was posted before; returns at once.
    void Post(std::function<void()> work);

  private:
    class Receiver;

    // On the inbox's thread: runs everything posted so far.
    void RunPosted();

    std::unique_ptr<Receiver> receiver_;  // lives on the inbox's thread
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool turnAsked_ = false;
};

}  // namespace lanchat::transfer
