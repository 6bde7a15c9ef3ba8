#include "install/run_then.h"

#include <QLoggingCategory>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace async::detail {

namespace {

Q_LOGGING_CATEGORY(lcAsync, "preklady.async")

// Threads are made when every worker is busy, so that a task stuck on a hung drive never holds
// up the next one, and end after a while without work. Past `max_workers` tasks wait in turn.
constexpr std::size_t max_workers = 16;
constexpr auto idle_end = std::chrono::seconds(30);

class Pool
{
public:
    void start(std::unique_ptr<Task> task)
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // Every waiting worker takes one queued task; make a worker only for those left over.
        if (idle_ >= tasks_.size()) {
            wake_.notify_one();
            return;
        }
        if (workers_ >= max_workers)
            return;
        ++workers_;
        std::thread([this] { work(); }).detach();
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (tasks_.empty()) {
                ++idle_;
                const bool woken = wake_.wait_for(lock, idle_end, [this] { return !tasks_.empty(); });
                --idle_;
                if (!woken) {
                    --workers_;
                    return;
                }
            }
            std::unique_ptr<Task> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task->run();
            } catch (const std::exception &error) {
                qCWarning(lcAsync) << "work off the interface thread failed:" << error.what();
            } catch (...) {
                qCWarning(lcAsync) << "work off the interface thread failed";
            }
            task.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Task>> tasks_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
};

Pool &pool()
{
    // Never destroyed: workers may still run (or hang) while the process ends.
    static Pool *const instance = new Pool;
    return *instance;
}

} // namespace

// What the worker and the relay share.
class Relay;

struct Mailbox {
    std::mutex mutex;
    Relay *relay = nullptr; // null once nothing more is taken
    std::unique_ptr<Task> arrived;
};

// The receiving end, on the context's thread beside it (not its child, so that the context's
// children stay its own): when the context goes, the relay stops taking results at once and
// goes after it.
class Relay final : public QObject
{
    Q_OBJECT

public:
    explicit Relay(std::shared_ptr<Mailbox> mailbox)
        : mailbox_(std::move(mailbox))
    {
        mailbox_->relay = this;
    }

    ~Relay() override { drop(); }

    // From here on nothing is sent, and what was sent is not handed over.
    void drop()
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->relay = nullptr;
    }

    // Queued by name, so that Qt makes the queued call itself: nothing the worker wrote crosses
    // Qt's queue, which a thread checker cannot follow; the result crosses under the lock.
    Q_INVOKABLE void take()
    {
        std::unique_ptr<Task> arrived;
        bool wanted = false;
        {
            const std::lock_guard lock(mailbox_->mutex);
            wanted = mailbox_->relay != nullptr;
            arrived = std::move(mailbox_->arrived);
            mailbox_->relay = nullptr;
        }
        deleteLater();
        if (wanted && arrived)
            arrived->run();
    }

private:
    std::shared_ptr<Mailbox> mailbox_;
};

std::shared_ptr<Mailbox> make_relay(QObject *context)
{
    Q_ASSERT(context && context->thread() == QThread::currentThread());
    auto mailbox = std::make_shared<Mailbox>();
    auto *relay = new Relay(mailbox);
    // Direct: the context is being destroyed on this thread, before a queued take() could run.
    QObject::connect(
        context, &QObject::destroyed, relay,
        [relay] {
            relay->drop();
            relay->deleteLater();
        },
        Qt::DirectConnection);
    return mailbox;
}

void send(const std::shared_ptr<Mailbox> &mailbox, std::unique_ptr<Task> delivery)
{
    std::unique_ptr<Task> dropped;
    const std::lock_guard lock(mailbox->mutex);
    if (mailbox->relay == nullptr) {
        // Dropped once the lock is released, on this thread.
        dropped = std::move(delivery);
        return;
    }
    mailbox->arrived = std::move(delivery);
    QMetaObject::invokeMethod(mailbox->relay, "take", Qt::QueuedConnection);
}

void start(std::unique_ptr<Task> task)
{
    pool().start(std::move(task));
}

} // namespace async::detail

#include "run_then.moc"
