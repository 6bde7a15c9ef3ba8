#include "install/run_then.h"

#include <QLoggingCategory>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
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

void start(std::unique_ptr<Task> task)
{
    pool().start(std::move(task));
}

void watch(QObject *context, const std::shared_ptr<Delivery> &delivery)
{
    // Direct: the flag must be set while the context is being destroyed, on its own thread,
    // before its pending events are dropped.
    delivery->watch = QObject::connect(
        context, &QObject::destroyed, context,
        [delivery] {
            const std::lock_guard lock(delivery->mutex);
            delivery->gone = true;
        },
        Qt::DirectConnection);
}

void unwatch(Delivery &delivery)
{
    QObject::disconnect(delivery.watch);
}

} // namespace async::detail
