#pragma once

class QWidget;

// One window per user: a second start of the application brings the running window to the
// front and ends, instead of opening a window of its own that could start a job beside the
// first. Keyed by the user's state folder, so separate homes (test runs among them) never meet.
namespace single_window {

// Asks a running window of this user to come to the front. True when one answered: the caller
// then ends with exit code 0.
bool hand_over_to_running_window();

// From now on, each later start brings `window` to the front. The listener is a child of
// `window`.
void bring_forward_on_later_starts(QWidget &window);

} // namespace single_window
