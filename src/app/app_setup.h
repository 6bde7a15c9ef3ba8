#pragma once

class QApplication;

// Everything the application needs before its window exists: theme, fonts, the toolkit's
// Czech translations and the extra trusted certificates.
void setup_application(QApplication &app);
