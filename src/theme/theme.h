#pragma once

#include <QString>

class QApplication;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The application style sheet, set on the main window.
extern const QString STYLE;

// Selects the Fusion style and the two-role palette. Call before any window exists.
void apply_theme(QApplication &app);

// Primary (gold) and outlined buttons. They only build the button; the caller places it.
QPushButton *gold_btn(const QString &text, bool small = false);
QPushButton *ghost_btn(const QString &text, const QString &color = QStringLiteral("#7777aa"), bool small = false);

// Gives a content page (news, settings, log) its scrolling look and an inner widget with the
// page margins, placed in the area; returns the inner widget's layout.
QVBoxLayout *scrolling_page_layout(QScrollArea &page, int spacing);
