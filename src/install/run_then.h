#pragma once

#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

namespace async {

namespace detail {

// One piece of work for the pool, or one result to hand over, type-erased so that it may hold
// what cannot be copied.
class Task
{
public:
    virtual ~Task() = default;
    virtual void run() = 0;
};

// Hands the task to a worker of the pool. Workers are never joined: a task that hangs in a
// system call (a drive that does not answer) keeps its worker, and the process may end with it.
void start(std::unique_ptr<Task> task);

// The receiving end on the context's thread, which goes with the context and takes the result
// it has not yet handed over with it.
struct Mailbox;
std::shared_ptr<Mailbox> make_relay(QObject *context);
// From the worker: the result (as a task that hands it over) to the relay, when it is still there.
void send(const std::shared_ptr<Mailbox> &mailbox, std::unique_ptr<Task> delivery);

template <typename Result, typename Done> class Deliver final : public Task
{
public:
    Deliver(Result result, Done done)
        : result_(std::move(result))
        , done_(std::move(done))
    { }
    void run() override { done_(std::move(result_)); }

private:
    Result result_;
    Done done_;
};

template <typename Done> class DeliverNothing final : public Task
{
public:
    explicit DeliverNothing(Done done)
        : done_(std::move(done))
    { }
    void run() override { done_(); }

private:
    Done done_;
};

template <typename Work, typename Done> class RunThen final : public Task
{
public:
    RunThen(std::shared_ptr<Mailbox> mailbox, Work work, Done done)
        : mailbox_(std::move(mailbox))
        , work_(std::move(work))
        , done_(std::move(done))
    { }

    void run() override
    {
        using Result = std::invoke_result_t<Work &>;
        if constexpr (std::is_void_v<Result>) {
            work_();
            send(mailbox_, std::make_unique<DeliverNothing<Done>>(std::move(done_)));
        } else {
            send(mailbox_, std::make_unique<Deliver<Result, Done>>(work_(), std::move(done_)));
        }
    }

private:
    std::shared_ptr<Mailbox> mailbox_;
    Work work_;
    Done done_;
};

} // namespace detail

// Runs `work()` on a thread of a pool that the application never waits for, then
// `on_done(result)` (or `on_done()` for work that returns nothing) on `context`'s thread, through
// its event loop. When `context` is destroyed first, the result is dropped and `on_done` never
// runs. Called on `context`'s thread. `work` must own what it touches (capture by value) and
// report failures in its result.
template <typename Work, typename Done> void run_then(QObject *context, Work &&work, Done &&on_done)
{
    detail::start(std::make_unique<detail::RunThen<std::decay_t<Work>, std::decay_t<Done>>>(
        detail::make_relay(context), std::forward<Work>(work), std::forward<Done>(on_done)));
}

} // namespace async
