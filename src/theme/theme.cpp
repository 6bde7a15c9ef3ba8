/*
 * Turns the colour constants into Qt style sheets: one large sheet kept in STYLE, and small ones
 * set straight on the buttons and scroll areas handled here. apply_theme covers the style and
 * palette beneath them and does not set STYLE. Both button makers end their sheet with a focus
 * rule from the outline helpers: the dark ring for a gold fill, the gold one for a transparent
 * button.
 */
#include "theme/theme.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

using namespace colour;

// The selector goes straight before ":focus", so with a list such as "A, B" only B would get the
// focus condition. Pass one selector per call.
QString focus_outline(const QString &selector)
{
    return selector % u":focus { outline: 2px solid "_s % gold % u"; outline-radius: 4px; }"_s;
}

QString focus_outline_on_gold(const QString &selector)
{
    return selector % u":focus { outline: 2px solid "_s % window % u"; outline-radius: 4px; }"_s;
}

// Rule order matters: of two rules of equal weight the later one wins.
const QString STYLE = u"QMainWindow, QWidget#root { background-color: "_s % window
    % u"; }\n"
      u"QWidget { background-color: transparent; color: "_s
    % text
    % u"; font-family: 'Segoe UI'; }\n"
      u"QScrollArea { border: none; }\n"
      u"QScrollBar:vertical { background: "_s
    % panel
    % u"; width: 6px; border-radius: 3px; }\n"
      u"QScrollBar::handle:vertical { background: "_s
    % card_hover
    % u"; border-radius: 3px; min-height: 20px; }\n"
      u"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
      u"QLineEdit { background: "_s
    % card % u"; border: 1px solid "_s % gold_line % u"; border-radius: 8px; padding: 8px 14px; color: "_s % text
    % u"; font-size: 13px; }\n"
      u"QLineEdit:focus { border-color: "_s
    % gold
    % u"; }\n"
      u"QLabel { background: transparent; }\n"
      u"QPushButton { border: none; }\n"
      u"QProgressBar { background: #1a1a35; border-radius: 3px; height: 4px; text-align: center; }\n"
      u"QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 "_s
    % gold % u", stop:1 "_s % gold_hover % u"); border-radius: 3px; }\n"_s;

void apply_theme(QApplication &app)
{
    app.setStyle(QStyleFactory::create(u"Fusion"_s));
    QPalette palette;
    // The numbers repeat colour::window (#0d0d1a is 13, 13, 26) and colour::text (#e8e8ff is 232,
    // 232, 255), so a change there must be made here too.
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Window, QColor(13, 13, 26));
        palette.setColor(group, QPalette::WindowText, QColor(232, 232, 255));
    }
    QApplication::setPalette(palette);
}

QPushButton *gold_btn(const QString &text, bool small, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    const QString size = small ? u"font-size: 11px; padding: 5px 12px;"_s : u"font-size: 13px; padding: 8px 18px;"_s;
    // The disabled rule follows the hover rule because both weigh the same: a disabled button
    // under the mouse stays grey.
    button->setStyleSheet(u"QPushButton { background: "_s % gold % u"; color: "_s % window
        % u"; border-radius: 6px; font-weight: 700; "_s % size % u" }\nQPushButton:hover { background: "_s % gold_hover
        % u"; }\nQPushButton:disabled { background: #555; color: #888; }\n"_s
        % focus_outline_on_gold(u"QPushButton"_s));
    return button;
}

QPushButton *ghost_btn(const QString &text, const QString &color, bool small, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    const QString size = small ? u"font-size: 11px; padding: 5px 10px;"_s : u"font-size: 12px; padding: 7px 14px;"_s;
    // `color` is pasted in as sheet text. The hover tints are colour::red (#e74c3c is 231, 76, 60)
    // at lower opacity.
    button->setStyleSheet(u"QPushButton { background: transparent; color: "_s % color
        % u"; border: 1px solid rgba(255,255,255,0.1); border-radius: 6px; font-weight: 600; "_s % size
        % u" }\nQPushButton:hover { color: "_s % red
        % u"; border-color: rgba(231,76,60,0.4); background: rgba(231,76,60,0.08); }\n"_s
        % focus_outline(u"QPushButton"_s));
    return button;
}

QVBoxLayout *scrolling_page_layout(QScrollArea &page, int spacing)
{
    page.setWidgetResizable(true);
    page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.setStyleSheet(u"QScrollArea { border: none; background: transparent; }"_s);
    auto *inner = new QWidget;
    inner->setStyleSheet(u"background: transparent;"_s);
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(spacing);
    // The area takes ownership of `inner` here. Qt wants the layout in place before this call, or
    // a page already visible may not show it.
    page.setWidget(inner);
    return layout;
}
