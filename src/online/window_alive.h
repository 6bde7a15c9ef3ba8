#pragma once

#include <QPointer>
#include <QThread>

#include <atomic>
#include <vector>

namespace online {

// Whether the window still takes deliveries from its changelog fetch threads, and those
// threads themselves. A fetch thread works on behalf of the window, so the window must outlive
// it: store(false), the first thing the window does when it is destroyed, tells every running
// fetch to stop waiting and joins it. Stopping only ends an event loop, so closing the window
// is not held up by a slow or silent host.
class WindowAlive final
{
public:
    WindowAlive() = default;
    ~WindowAlive();
    WindowAlive(const WindowAlive &) = delete;
    WindowAlive &operator=(const WindowAlive &) = delete;

    // Any thread.
    bool load() const { return alive_.load(); }

    // Interface thread. store(false) also ends and joins the adopted threads.
    void store(bool alive);
    // Interface thread: a started fetch thread, ended by store(false) if still running.
    void adopt(QThread *thread);

private:
    void end_fetches();

    std::atomic<bool> alive_ { true };
    std::vector<QPointer<QThread>> fetches_;
};

} // namespace online
