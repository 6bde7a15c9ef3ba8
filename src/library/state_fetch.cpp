/*
 * Reads the state of the latest requested game on a worker thread and brings it back to the
 * object's own thread. request() and cancel() raise a serial under the mutex; run() notes the
 * serial along with the game it takes, reads without holding the lock, and queues deliver().
 */
#include "library/state_fetch.h"

StateFetch::StateFetch(QObject *parent)
    : QObject(parent)
    , thread_([this] { run(); })
{ }

StateFetch::~StateFetch()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StateFetch::request(const GameEntry &game)
{
    {
        const std::lock_guard lock(mutex_);
        asked_ = game;
        ++asked_serial_;
    }
    wake_.notify_one();
}

void StateFetch::cancel()
{
    const std::lock_guard lock(mutex_);
    asked_.reset();
    ++asked_serial_;
}

void StateFetch::run()
{
    while (true) {
        GameEntry game;
        std::uint64_t serial = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || asked_; });
            if (stopping_)
                return;
            game = std::move(*asked_);
            asked_.reset();
            serial = asked_serial_;
        }
        library::GameState state = library::read_game_state(game, true);
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            read_.emplace(std::move(game), std::move(state));
            read_serial_ = serial;
        }
        // The state itself stays behind the lock: a queued call's arguments would pass through
        // Qt's own hand-off, which a thread checker cannot follow.
        QMetaObject::invokeMethod(this, &StateFetch::deliver, Qt::QueuedConnection);
    }
}

void StateFetch::deliver()
{
    std::optional<std::pair<GameEntry, library::GameState>> read;
    {
        const std::lock_guard lock(mutex_);
        // If request 2 arrives while request 1 is being read, 1 is compared with 2 here and the
        // read is dropped.
        if (read_serial_ == asked_serial_)
            read = std::move(read_);
        read_.reset();
    }
    // Emitted after the lock is released: a slot that calls request() would otherwise deadlock on
    // the mutex.
    if (read)
        emit ready(read->first, read->second);
}
