#include "online/window_alive.h"

#include <algorithm>

namespace online {

WindowAlive::~WindowAlive()
{
    end_fetches();
}

void WindowAlive::store(bool alive)
{
    alive_.store(alive);
    if (!alive)
        end_fetches();
}

void WindowAlive::adopt(QThread *thread)
{
    std::erase_if(fetches_, [](const QPointer<QThread> &running) { return running.isNull(); });
    fetches_.emplace_back(thread);
}

void WindowAlive::end_fetches()
{
    for (const QPointer<QThread> &thread : fetches_) {
        if (!thread)
            continue;
        // The interruption covers a fetch whose event loop has not started yet; quit ends one
        // that is waiting.
        thread->requestInterruption();
        thread->quit();
    }
    for (const QPointer<QThread> &thread : fetches_) {
        if (thread)
            thread->wait();
    }
    fetches_.clear();
}

} // namespace online
