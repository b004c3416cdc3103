#pragma once

// A thread of its own for work that must not hold up the window: disk, sockets, hashing.
// Work is posted to it through a queue guarded by a std::mutex, so ThreadSanitizer sees each
// hand-over even though Qt's own locking is hidden from it. The thread starts at first use,
// so a program that never needs it pays nothing, and it frees libcrypto's per-thread state
// as it stops.

#include <QObject>
#include <QString>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lanchat {

class WorkerThread {
  public:
    explicit WorkerThread(const QString& name);
    // Stops the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs the work on the thread after what was posted before; returns at once.
    void Post(std::function<void()> work);
    // Runs the work on the thread and returns once it has run; at once when called on it.
    void Call(const std::function<void()>& work);
    // Moves an object of the caller's thread to this one, where it is deleted as the thread
    // stops unless it was deleted before. Adopt before posting any work that uses it.
    void Adopt(QObject* object);

    bool IsCurrent() const { return QThread::currentThread() == &thread_; }
    bool Started() const { return runner_ != nullptr; }

    // Runs what was posted, deletes the adopted objects on the thread, and waits for it to
    // end; nothing may be posted afterwards.
    void Stop();

  private:
    class Runner;

    void EnsureStarted();
    // On the thread: runs the oldest work posted, and asks for another turn when more waits,
    // so that a long queue does not keep the thread's sockets waiting.
    void RunOne();

    const QString name_;
    QThread thread_;
    std::unique_ptr<Runner> runner_;
    bool stopped_ = false;

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool turnAsked_ = false;
};

// For the entry points of code that must run on one thread; checked in debug builds, which
// the sanitizer build is.
inline bool OnThreadOf(const QObject& object) {
    return QThread::currentThread() == object.thread();
}

}  // namespace lanchat
