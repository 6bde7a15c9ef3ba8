#include "library/state_reads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

std::atomic<int> running { 0 };

} // namespace

struct StateReads::Shared {
    struct Request {
        std::size_t index = 0;
        std::uint64_t serial = 0;
        GameEntry game;
        bool fresh = false;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable answered;
    // Null once the page is gone: nothing is delivered after.
    StateReads *owner = nullptr;
    std::deque<Request> queue;
    std::unique_ptr<library::StateReader> handed;
    bool reading = false;
    // What a waiting page waits for: this many reads not yet taken, or (kIdle) the end of
    // every read asked; 0 while none waits. The reader wakes it only then: a wake-up after
    // each read cost the page's wait for 390 of them a fifth of its time.
    static constexpr std::size_t kIdle = std::size_t(-1);
    std::size_t awaited = 0;
    std::vector<Read> read;
    // A delivery is on its way and will take everything read until it runs.
    bool posted = false;

    void wake_waiter()
    {
        const bool idle = queue.empty() && !reading;
        if (awaited != 0 && (idle || (awaited != kIdle && read.size() >= awaited)))
            answered.notify_all();
    }

    void run();
};

void StateReads::Shared::run()
{
    // One reader serves the page's look: our state folder is listed and Steam's libraries found
    // once for it, each entry's own files read afresh. The first screenful and the rest are one
    // look split by the first paint, so a run's end keeps it; a fresh request (after a job),
    // or a reader handed for a new look, replaces it.
    std::unique_ptr<library::StateReader> reader;
    while (true) {
        Request request;
        {
            std::unique_lock lock(mutex);
            reading = false;
            wake_waiter();
            wake.wait(lock, [this] { return !owner || !queue.empty(); });
            if (!owner)
                break;
            request = std::move(queue.front());
            queue.pop_front();
            reading = true;
            if (handed)
                reader = std::move(handed);
        }
        if (request.fresh || !reader)
            reader = std::make_unique<library::StateReader>();
        library::GameState state = reader->read(request.game);
        const std::lock_guard lock(mutex);
        if (!owner)
            break;
        read.push_back({ request.index, request.serial, std::move(state) });
        wake_waiter();
        // Posted under the lock: the page, which clears `owner` under it before it goes, is
        // there to receive it. The states stay behind the lock; only the wake-up crosses Qt's
        // queue, which a thread checker cannot follow.
        if (!std::exchange(posted, true))
            QMetaObject::invokeMethod(owner, &StateReads::deliver, Qt::QueuedConnection);
    }
    --running;
}

StateReads::StateReads(QObject *parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
    ++running;
    std::thread([shared = shared_] { shared->run(); }).detach();
}

StateReads::~StateReads()
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
        shared_->queue.clear();
        shared_->read.clear();
    }
    shared_->wake.notify_one();
    shared_->answered.notify_all();
}

void StateReads::start_with(std::unique_ptr<library::StateReader> reader)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->handed = std::move(reader);
}

void StateReads::ask(std::size_t index, std::uint64_t serial, const GameEntry &game, bool fresh)
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back({ index, serial, game, fresh });
    }
    shared_->wake.notify_one();
}

void StateReads::cancel()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->queue.clear();
    shared_->read.clear();
}

void StateReads::ask(const std::vector<Ask> &asks)
{
    {
        const std::lock_guard lock(shared_->mutex);
        for (const Ask &one : asks)
            shared_->queue.push_back({ one.index, one.serial, *one.game, one.fresh });
    }
    shared_->wake.notify_one();
}

void StateReads::hurry(std::size_t index)
{
    const std::lock_guard lock(shared_->mutex);
    auto &queue = shared_->queue;
    const auto found = std::find_if(queue.begin(), queue.end(), [index](const auto &r) { return r.index == index; });
    if (found != queue.end() && found != queue.begin())
        std::rotate(queue.begin(), found, found + 1);
}

std::vector<StateReads::Read> StateReads::take()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->posted = false;
    return std::exchange(shared_->read, {});
}

bool StateReads::wait_until(std::chrono::steady_clock::time_point deadline, std::size_t count)
{
    std::unique_lock lock(shared_->mutex);
    shared_->awaited = std::max<std::size_t>(count, 1);
    shared_->answered.wait_until(lock, deadline, [this, count] {
        return shared_->read.size() >= std::max<std::size_t>(count, 1) || (shared_->queue.empty() && !shared_->reading);
    });
    shared_->awaited = 0;
    return !shared_->read.empty();
}

void StateReads::wait_all()
{
    std::unique_lock lock(shared_->mutex);
    shared_->awaited = Shared::kIdle;
    shared_->answered.wait(lock, [this] { return shared_->queue.empty() && !shared_->reading; });
    shared_->awaited = 0;
}

int StateReads::running_threads()
{
    return running.load();
}

void StateReads::deliver()
{
    emit arrived();
}
