#include "app/mainwindow.h"
#include "catalogue/app_settings.h"
#include "library/navigation.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

const QString kActiveItem = u"QPushButton { color: #f5c400; background: rgba(245,196,0,0.08); "
                            u"border-left: 3px solid #f5c400; text-align: left; font-size: 13px; "
                            u"font-weight: 600; padding-left: 13px; }"_s;
const QString kNormalItem = u"QPushButton { color: #7777aa; background: transparent; "
                            u"border-left: 3px solid transparent; text-align: left; font-size: 13px; "
                            u"font-weight: 500; padding-left: 13px; }\n"
                            u"QPushButton:hover { color: #e8e8ff; background: rgba(245,196,0,0.05); }"_s;

QUrl setting_url(std::string_view value)
{
    return QUrl(QString::fromUtf8(value.data(), qsizetype(value.size())));
}

} // namespace

QFrame *MainWindow::make_sidebar()
{
    // Made inside the window: the scroll area below measures its items at once, and outside
    // the window they would be measured (their fonts looked up) without the window's sheet,
    // only to be measured again inside it.
    auto *sidebar = new QFrame(centralWidget());
    sidebar->setObjectName(u"sidebar"_s);
    sidebar->setFixedWidth(200);
    sidebar->setStyleSheet(
        u"QFrame { background: rgba(19,19,42,0.9); border-right: 1px solid rgba(245,196,0,0.1); }\n"_s
        % focus_outline(u"QPushButton"_s));
    // Thirteen items and four captions need more height than the window's smallest size
    // leaves; let them scroll instead of squeezing the captions and cutting off the footer.
    auto *frame_layout = new QVBoxLayout(sidebar);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; border: none; }"_s);
    frame_layout->addWidget(scroll);
    auto *inner = new QWidget;
    inner->setStyleSheet(u"background: transparent;"_s);
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(2);

    QStringView section;
    for (const navigation::Entry &entry : navigation::entries()) {
        if (entry.section != section) {
            section = entry.section;
            auto *label = new QLabel(section.toString());
            label->setStyleSheet(
                u"color: #555577; font-size: 10px; font-weight: 700; letter-spacing: 1.5px; padding: 10px 16px 4px;"_s);
            layout->addWidget(label);
        }
        const QString text = entry.text.toString();
        auto *button = new QPushButton(u"  "_s % entry.icon % u"  "_s % text);
        button->setFixedHeight(36);
        button->setStyleSheet(!entry.key.isEmpty() && entry.key == active_filter ? kActiveItem : kNormalItem);
        button->setAccessibleName(text);
        switch (entry.kind) {
        case navigation::Kind::library_filter:
            connect(button, &QPushButton::clicked, this, [this, key = entry.key.toString()] {
                active_filter = key;
                if (detail_panel)
                    detail_panel->show();
                show_library();
                replace_sidebar();
            });
            break;
        case navigation::Kind::page: {
            void (MainWindow::*page_switch)() = entry.item == navigation::Item::news ? &MainWindow::show_news
                : entry.item == navigation::Item::settings                           ? &MainWindow::show_settings
                                                                                     : &MainWindow::show_log;
            connect(button, &QPushButton::clicked, this, [this, page_switch] {
                (this->*page_switch)();
                replace_sidebar();
            });
            break;
        }
        case navigation::Kind::link:
            connect(button, &QPushButton::clicked, this, [url = setting_url(entry.url)] { ui_hooks::open_url(url); });
            break;
        case navigation::Kind::dialog:
            connect(button, &QPushButton::clicked, this, [this] { show_bug_report(); });
            break;
        }
        layout->addWidget(button);
    }

    layout->addStretch();
    auto *footer = new QLabel(QString::fromUtf8(app_settings::SIDEBAR_SIGNATURE) % u"\n"_s
        % QString::fromUtf8(app_settings::YOUTUBE_DISPLAY));
    footer->setStyleSheet(u"color: #333355; font-size: 10px; padding: 8px 16px; line-height: 1.5;"_s);
    layout->addWidget(footer);
    scroll->setWidget(inner);
    return sidebar;
}

void MainWindow::replace_sidebar()
{
    QFrame *old = sidebar_;
    // A keyboard user who chose an item stays on it in the new sidebar.
    const QList<QPushButton *> old_items = old->findChildren<QPushButton *>();
    const qsizetype focused = old_items.indexOf(qobject_cast<QPushButton *>(QApplication::focusWidget()));
    sidebar_ = make_sidebar();
    body_layout->replaceWidget(old, sidebar_);
    // Shown and laid out before the focus moves in: the layout would show it only once the
    // event loop turns, and until then the focus would rest on a hidden item, which the
    // arrow keys measure from.
    show_in_place(*sidebar_);
    if (const QList<QPushButton *> items = sidebar_->findChildren<QPushButton *>();
        focused >= 0 && focused < items.size())
        items.at(focused)->setFocus(Qt::OtherFocusReason);
    old->hide();
    old->deleteLater();
}
