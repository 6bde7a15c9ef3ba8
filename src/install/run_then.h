#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace async {

namespace detail {

// One piece of work for the pool, type-erased so that it may hold what cannot be copied.
class Task
{
public:
    virtual ~Task() = default;
    virtual void run() = 0;
};

// Hands the task to a worker of the pool. Workers are never joined: a task that hangs in a
// system call (a drive that does not answer) keeps its worker, and the process may end with it.
void start(std::unique_ptr<Task> task);

// What the worker and the context's thread share: whether the context is still there, and the
// connection that tells so, ended once the result has arrived.
struct Delivery {
    std::mutex mutex;
    bool gone = false;
    QMetaObject::Connection watch;
};

// Notes on `delivery` when `context` is destroyed. Called on the caller's thread.
void watch(QObject *context, const std::shared_ptr<Delivery> &delivery);
// Ends the watch once the result has been taken (on the context's thread).
void unwatch(Delivery &delivery);

template <typename Work, typename Done> class RunThen final : public Task
{
public:
    RunThen(QObject *context, std::shared_ptr<Delivery> delivery, Work work, Done done)
        : context_(context)
        , delivery_(std::move(delivery))
        , work_(std::move(work))
        , done_(std::make_shared<Done>(std::move(done)))
    { }

    void run() override
    {
        using Result = std::invoke_result_t<Work &>;
        if constexpr (std::is_void_v<Result>) {
            work_();
            post([done = done_, delivery = delivery_] {
                unwatch(*delivery);
                (*done)();
            });
        } else {
            auto result = std::make_shared<Result>(work_());
            post([done = done_, delivery = delivery_, result] {
                unwatch(*delivery);
                (*done)(std::move(*result));
            });
        }
    }

private:
    template <typename Deliver> void post(Deliver deliver)
    {
        // Under the lock the context cannot finish its destruction: either it is still there and
        // the queued call is posted to it (and dropped with its other events should it go before
        // the call runs), or it has gone and nothing is posted.
        const std::lock_guard lock(delivery_->mutex);
        if (!delivery_->gone)
            QMetaObject::invokeMethod(context_, std::move(deliver), Qt::QueuedConnection);
    }

    QObject *context_; // read only while `delivery_` says it is there
    std::shared_ptr<Delivery> delivery_;
    Work work_;
    // Shared, so that the queued call stays copyable whatever `Done` holds.
    std::shared_ptr<Done> done_;
};

} // namespace detail

// Runs `work()` on a thread of a pool that the application never waits for, then
// `on_done(result)` (or `on_done()` for work that returns nothing) on `context`'s thread, through
// its event loop. When `context` is destroyed first, the result is dropped and `on_done` never
// runs. `work` must own what it touches (capture by value) and report failures in its result.
template <typename Work, typename Done> void run_then(QObject *context, Work &&work, Done &&on_done)
{
    auto delivery = std::make_shared<detail::Delivery>();
    detail::watch(context, delivery);
    detail::start(std::make_unique<detail::RunThen<std::decay_t<Work>, std::decay_t<Done>>>(
        context, std::move(delivery), std::forward<Work>(work), std::forward<Done>(on_done)));
}

} // namespace async
