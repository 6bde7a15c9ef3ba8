#pragma once

#include <functional>

class QApplication;
class QWidget;

// Everything the application needs before its window exists: theme, fonts, the toolkit's
// Czech translations and the extra trusted certificates. `step_done`, when given, hears the
// name of each step as it ends (the start-up benchmark times them).
void setup_application(QApplication &app, const std::function<void(const char *)> &step_done = {});

// Whether the window should fill the screen: under gamescope (a Steam Deck's game mode, where a
// window in a corner of the screen is all the player sees) or when Steam says it runs on a Steam
// Deck (SteamDeck=1).
bool wants_full_screen();

// Shows the main window, full screen where wants_full_screen says so. The application icon follows right after the
// window's first paint: decoding all its sizes and handing them to an X server took longer than anything else before
// that paint, and nobody sees the icon any sooner.
// `after_first_paint` runs right after it too (the background look for a newer catalogue).
void show_main_window(QWidget &window, std::function<void()> after_first_paint = {});
