#include "theme/theme.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Rule order matters: of two rules of equal weight the later one wins.
const QString STYLE = u"QMainWindow, QWidget#root { background-color: #0d0d1a; }\n"
                      u"QWidget { background-color: transparent; color: #e8e8ff; font-family: 'Segoe UI'; }\n"
                      u"QScrollArea { border: none; }\n"
                      u"QScrollBar:vertical { background: #13132a; width: 6px; border-radius: 3px; }\n"
                      u"QScrollBar::handle:vertical { background: #252545; border-radius: 3px; min-height: 20px; }\n"
                      u"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
                      u"QLineEdit { background: #1e1e3a; border: 1px solid rgba(245,196,0,0.15); border-radius: 8px; "
                      u"padding: 8px 14px; color: #e8e8ff; font-size: 13px; }\n"
                      u"QLineEdit:focus { border-color: rgba(245,196,0,0.4); }\n"
                      u"QLabel { background: transparent; }\n"
                      u"QPushButton { border: none; }\n"
                      u"QProgressBar { background: #1a1a35; border-radius: 3px; height: 4px; text-align: center; }\n"
                      u"QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #f5c400, "
                      u"stop:1 #ffd700); border-radius: 3px; }\n"_s;

void apply_theme(QApplication &app)
{
    app.setStyle(QStyleFactory::create(u"Fusion"_s));
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(13, 13, 26));
        palette.setColor(group, QPalette::WindowText, QColor(232, 232, 255));
    }
    QApplication::setPalette(palette);
}

QPushButton *gold_btn(const QString &text, bool small)
{
    auto *button = new QPushButton(text);
    const QString size = small ? u"font-size: 11px; padding: 5px 12px;"_s : u"font-size: 13px; padding: 8px 18px;"_s;
    button->setStyleSheet(u"QPushButton { background: #f5c400; color: #0d0d1a; border-radius: 6px; font-weight: 700; "_s
                          % size % u" }\nQPushButton:hover { background: #ffd700; }\n"
                                   u"QPushButton:disabled { background: #555; color: #888; }"_s);
    return button;
}

QPushButton *ghost_btn(const QString &text, const QString &color, bool small)
{
    auto *button = new QPushButton(text);
    const QString size = small ? u"font-size: 11px; padding: 5px 10px;"_s : u"font-size: 12px; padding: 7px 14px;"_s;
    button->setStyleSheet(u"QPushButton { background: transparent; color: "_s % color
                          % u"; border: 1px solid rgba(255,255,255,0.1); border-radius: 6px; font-weight: 600; "_s % size
                          % u" }\nQPushButton:hover { color: #e74c3c; border-color: rgba(231,76,60,0.4); "
                            u"background: rgba(231,76,60,0.08); }"_s);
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
    page.setWidget(inner);
    return layout;
}
