#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QWidget;

// One window per user: a second start of the application brings the running window to the
// front and ends, instead of opening a window of its own that could start a job beside the
// first. Keyed by the user's state folder, so separate homes (test runs among them) never meet.
namespace single_window {

// The longest a start spends looking for a running window, all its waits together: past it,
// the start opens its own window.
inline constexpr std::chrono::milliseconds kHandoverLimit { 2000 };

// Where the windows of this user and state folder meet: a local socket in a folder of the
// user's own (a named pipe on Windows). Empty when there is no such place.
QString socket_address();

// One start's look for a running window, from its first question to its own listener.
class Handover final
{
public:
    Handover();
    ~Handover();
    Handover(const Handover &) = delete;
    Handover &operator=(const Handover &) = delete;

    // Asks a running window of this user to come to the front. True when one answered: the
    // caller then ends with exit code 0. Otherwise this start listens from now on, before its
    // window exists: two starts at the same moment take turns under a lock, so the second asks
    // only once the first listens, and its question waits for the first window's answer.
    bool hand_over_to_running_window();

    // From now on, each later start brings `window` to the front. The listener is a child of
    // `window`. A name still held by a window that did not answer within the limit is left to
    // it; then later starts open windows of their own.
    void bring_forward_on_later_starts(QWidget &window);

    // How long the waits of this start took so far.
    std::chrono::milliseconds spent() const { return spent_; }

private:
    enum class Answer {
        window, // a live window of this user took the request
        none, // nobody listens, or someone other than this user
        silent, // a listener of this user that did not answer in time
    };
    Answer ask(const QString &address);
    void listen(const QString &address);

    std::chrono::milliseconds spent_ { 0 };
    std::unique_ptr<QLocalServer> server_;
};

// Each with a start of its own.
bool hand_over_to_running_window();
void bring_forward_on_later_starts(QWidget &window);

} // namespace single_window
