#pragma once

#include <QLatin1StringView>
#include <QString>

class QApplication;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The look is set here; the words follow one set of rules, wherever in the code they are written
// (tests/app/czech_texts_test.cpp reads them all):
//   - the player is addressed informally ("zkus to znovu", never "zkuste");
//   - an ellipsis is "…", never "...";
//   - a decimal number has a comma ("12,4 MB"), and a number and its unit are joined by a
//     non-breaking space (U+00A0: "12,4 MB", "36 %", "5 s");
//   - a date reads "5. 1. 2027", its parts joined by non-breaking spaces;
//   - a failure shown in a box titled "Chyba" does not begin with "Chyba:" again.
// Texts given word for word from elsewhere stay as they were given, even where they differ.

// The palette's values that the sheets repeat, by their role.
namespace colour {
inline constexpr QLatin1StringView window { "#0d0d1a" }; // the window's background, dark text
inline constexpr QLatin1StringView panel { "#13132a" }; // dialogs, icon boxes, inputs on cards
inline constexpr QLatin1StringView card { "#1e1e3a" }; // cards, rows, inputs
inline constexpr QLatin1StringView card_hover { "#252545" };
inline constexpr QLatin1StringView gold { "#f5c400" }; // the accent
inline constexpr QLatin1StringView gold_hover { "#ffd700" };
inline constexpr QLatin1StringView text { "#e8e8ff" };
inline constexpr QLatin1StringView text_soft { "#aaaacc" };
inline constexpr QLatin1StringView muted { "#7777aa" }; // secondary text, ghost buttons
inline constexpr QLatin1StringView quiet { "#555577" }; // captions, hints
inline constexpr QLatin1StringView faint { "#333355" }; // footers
inline constexpr QLatin1StringView green { "#2ecc71" };
inline constexpr QLatin1StringView red { "#e74c3c" };
inline constexpr QLatin1StringView gold_line { "rgba(245,196,0,0.15)" }; // thin gold borders
inline constexpr QLatin1StringView gold_rule { "rgba(245,196,0,0.1)" }; // separating lines
inline constexpr QLatin1StringView gold_faint { "rgba(245,196,0,0.08)" }; // the faintest lines and tints
inline constexpr QLatin1StringView red_soft { "#f44336" }; // the cache's clearing
inline constexpr QLatin1StringView panel_glass { "rgba(19,19,42,0.9)" }; // the detail panel
inline constexpr QLatin1StringView window_glass { "rgba(13,13,26,0.9)" }; // the status bar
} // namespace colour

// The keyboard's focus, always visible: a gold outline inside the control, as a rule for the
// controls that `selector` matches. On a gold fill a gold line would not show, so there the
// outline is a dark ring that leaves the gold edge standing as the outline.
QString focus_outline(const QString &selector);
QString focus_outline_on_gold(const QString &selector);

// The application style sheet, set on the main window.
extern const QString STYLE;

// Selects the Fusion style and the two-role palette. Call before any window exists.
void apply_theme(QApplication &app);

// Primary (gold) and outlined buttons. They only build the button; the caller places it.
// `parent`, when given, before the button takes its sheet: a button styled outside the window is
// styled again inside it.
QPushButton *gold_btn(const QString &text, bool small = false, QWidget *parent = nullptr);
QPushButton *ghost_btn(const QString &text, const QString &color = QStringLiteral("#7777aa"), bool small = false,
    QWidget *parent = nullptr);

// Gives a content page (news, settings, log) its scrolling look and an inner widget with the
// page margins, placed in the area; returns the inner widget's layout.
QVBoxLayout *scrolling_page_layout(QScrollArea &page, int spacing);
