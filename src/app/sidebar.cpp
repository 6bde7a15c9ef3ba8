#include "app/mainwindow.h"
#include "app/ui_hooks.h"
#include "catalogue/app_settings.h"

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
    auto *sidebar = new QFrame;
    sidebar->setObjectName(u"sidebar"_s);
    sidebar->setFixedWidth(200);
    sidebar->setStyleSheet(
        u"QFrame { background: rgba(19,19,42,0.9); border-right: 1px solid rgba(245,196,0,0.1); }"_s);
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

    const QString active = active_filter;

    auto section = [layout](const QString &caption) {
        auto *label = new QLabel(caption);
        label->setStyleSheet(
            u"color: #555577; font-size: 10px; font-weight: 700; letter-spacing: 1.5px; padding: 10px 16px 4px;"_s);
        layout->addWidget(label);
    };

    // The filter callback: a library page for the key, the detail panel shown, a new sidebar.
    auto make_filter_cb = [this](const QString &key) {
        return [this, key] {
            active_filter = key;
            if (detail_panel)
                detail_panel->show();
            refresh_content();
            replace_sidebar();
        };
    };

    auto item = [&](const QString &icon, const QString &text, const QString &key, bool is_active) {
        auto *button = new QPushButton(u"  "_s % icon % u"  "_s % text);
        button->setFixedHeight(36);
        button->setStyleSheet(is_active ? kActiveItem : kNormalItem);
        button->setAccessibleName(text);
        if (!key.isEmpty()) {
            connect(button, &QPushButton::clicked, this, make_filter_cb(key));
        } else if (text == u"Novinky"_s || text == u"Nastavení"_s || text == u"Log"_s) {
            void (MainWindow::*page_switch)() = text == u"Novinky"_s   ? &MainWindow::show_news
                                                : text == u"Nastavení"_s ? &MainWindow::show_settings
                                                                         : &MainWindow::show_log;
            connect(button, &QPushButton::clicked, this, [this, page_switch] {
                (this->*page_switch)();
                replace_sidebar();
            });
        } else if (text == u"YouTube"_s) {
            connect(button, &QPushButton::clicked, this,
                    [] { ui_hooks::open_url(setting_url(app_settings::YOUTUBE_URL)); });
        } else if (text == u"Discord"_s) {
            connect(button, &QPushButton::clicked, this,
                    [] { ui_hooks::open_url(setting_url(app_settings::DISCORD_URL)); });
        } else if (text == u"Podpořit projekt"_s) {
            connect(button, &QPushButton::clicked, this,
                    [] { ui_hooks::open_url(setting_url(app_settings::DONATE_URL)); });
        } else if (text == u"Nahlásit chybu"_s) {
            connect(button, &QPushButton::clicked, this, [this] { show_bug_report(); });
        }
        layout->addWidget(button);
    };

    auto keyed = [&](const QString &icon, const QString &text, const QString &key) {
        item(icon, text, key, active == key);
    };
    auto page = [&](const QString &icon, const QString &text, const QString &key) {
        item(icon, text, QString(), active == key);
    };

    section(u"KNIHOVNA"_s);
    keyed(u"🎮"_s, u"Všechny hry"_s, u"all"_s);
    keyed(u"✅"_s, u"Nainstalované"_s, u"installed"_s);
    keyed(u"📦"_s, u"Dostupné"_s, u"available"_s);
    keyed(u"⬆"_s, u"Aktualizace"_s, u"updates"_s);
    section(u"ENGINE"_s);
    keyed(u"🔷"_s, u"Unity"_s, u"unity"_s);
    keyed(u"🔶"_s, u"Unreal"_s, u"unreal"_s);
    section(u"OBECNÉ"_s);
    page(u"✏️"_s, u"Novinky"_s, u"news"_s);
    page(u"⚙️"_s, u"Nastavení"_s, u"settings"_s);
    page(u"🗒"_s, u"Log"_s, u"log"_s);
    section(u"PODPORA"_s);
    item(u"▶"_s, u"YouTube"_s, QString(), false);
    item(u"💬"_s, u"Discord"_s, QString(), false);
    item(u"❤"_s, u"Podpořit projekt"_s, QString(), false);
    item(u"🐛"_s, u"Nahlásit chybu"_s, QString(), false);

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
    sidebar_ = make_sidebar();
    body_layout->replaceWidget(old, sidebar_);
    old->hide();
    old->deleteLater();
}

void MainWindow::show_news()
{
    active_filter = u"news"_s;
    if (detail_panel)
        detail_panel->hide();
    replace_content(make_news_page());
}

void MainWindow::show_settings()
{
    active_filter = u"settings"_s;
    if (detail_panel)
        detail_panel->hide();
    replace_content(make_settings_page());
}

void MainWindow::show_log()
{
    active_filter = u"log"_s;
    if (detail_panel)
        detail_panel->hide();
    replace_content(make_log_page());
}
