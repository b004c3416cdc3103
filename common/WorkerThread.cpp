#include "common/WorkerThread.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QEvent>
#include <condition_variable>

namespace lanchat {

namespace {

// Frees what libcrypto keeps for the calling thread, when the program has loaded it: a thread
// that hashed would otherwise show it as a leak, as the process may exit before the thread's
// own clean-up has run. Looked up rather than linked, so that a program that never hashes
// does not load libcrypto for this.
void ReleaseCryptoThreadState() {
    void* crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (crypto == nullptr) {
        return;
    }
    if (void* stop = ::dlsym(crypto, "OPENSSL_thread_stop")) {
        reinterpret_cast<void (*)()>(stop)();
    }
    ::dlclose(crypto);
}

}  // namespace

// Lives on the thread: its posted events give the thread its turns, and the adopted objects
// are its children.
class WorkerThread::Runner final : public QObject {
  public:
    static constexpr QEvent::Type kTurn = QEvent::User;

    explicit Runner(WorkerThread& owner) : owner_(owner) {}

  protected:
    // The event is not read here: it was made by Qt, out of ThreadSanitizer's sight.
    void customEvent(QEvent* /*event*/) override { owner_.RunOne(); }

  private:
    WorkerThread& owner_;
};

WorkerThread::WorkerThread(const QString& name) : name_(name) {}

WorkerThread::~WorkerThread() {
    Stop();
}

void WorkerThread::EnsureStarted() {
    Q_ASSERT_X(!stopped_, Q_FUNC_INFO, "the thread was stopped");
    if (runner_ != nullptr) {
        return;
    }
    // Made before the thread starts, which orders everything here before the thread's work.
    runner_ = std::make_unique<Runner>(*this);
    runner_->moveToThread(&thread_);
    thread_.setObjectName(name_);
    thread_.start();
}

void WorkerThread::Post(std::function<void()> work) {
    EnsureStarted();
    bool askTurn = false;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        askTurn = !std::exchange(turnAsked_, true);
    }
    if (askTurn) {
        QCoreApplication::postEvent(runner_.get(), new QEvent(Runner::kTurn));
    }
}

void WorkerThread::RunOne() {
    std::function<void()> work;
    bool more = false;
    {
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            turnAsked_ = false;
            return;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
        more = !queue_.empty();
        turnAsked_ = more;
    }
    if (more) {
        QCoreApplication::postEvent(runner_.get(), new QEvent(Runner::kTurn));
    }
    work();
}

void WorkerThread::Call(const std::function<void()>& work) {
    if (IsCurrent()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    Post([&] {
        work();
        const std::lock_guard lock(mutex);
        done = true;
        ran.notify_one();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

void WorkerThread::Adopt(QObject* object) {
    EnsureStarted();
    object->moveToThread(&thread_);
    Runner* runner = runner_.get();
    Post([object, runner] { object->setParent(runner); });
}

void WorkerThread::Stop() {
    if (runner_ == nullptr || stopped_) {
        stopped_ = true;
        return;
    }
    Call([this] {
        while (!runner_->children().isEmpty()) {
            delete runner_->children().constFirst();
        }
        ReleaseCryptoThreadState();
    });
    thread_.quit();
    thread_.wait();
    stopped_ = true;
    runner_.reset();
}

}  // namespace lanchat
