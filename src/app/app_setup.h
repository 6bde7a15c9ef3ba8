#pragma once

#include <functional>

class QApplication;

// Everything the application needs before its window exists: theme, fonts, the toolkit's
// Czech translations and the extra trusted certificates. `step_done`, when given, hears the
// name of each step as it ends (the start-up benchmark times them).
void setup_application(QApplication &app, const std::function<void(const char *)> &step_done = {});
