#include "app/mainwindow.h"
#include "catalogue/app_settings.h"
#include "online/document_fetch.h"
#include "online/documents.h"
#include "online/window_alive.h"
#include "theme/theme.h"

#include <QFrame>
#include <QLayoutItem>
#include <QScrollArea>
#include <QThread>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kTitleSheet = u"font-size: 22px; font-weight: 900; color: #f5c400; margin-bottom: 16px;"_s;

QLabel *news_title()
{
    auto *title = new QLabel(u"📰 Novinky"_s);
    title->setStyleSheet(kTitleSheet);
    return title;
}

using online::ChangelogEntry;

QFrame *change_row(const ChangelogEntry &entry)
{
    auto *row = new QFrame;
    row->setStyleSheet(u"QFrame { background: #1e1e3a; border-radius: 6px; }"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(0);

    auto *strip = new QFrame;
    strip->setFixedWidth(4);
    strip->setStyleSheet(u"background: "_s + entry.kind.color + u"; border-radius: 3px;"_s);
    layout->addWidget(strip);

    auto *symbol = new QLabel(entry.kind.symbol);
    symbol->setStyleSheet(u"color: "_s + entry.kind.color + u"; font-size: 14px; font-weight: 700; padding: 0 10px;"_s);
    layout->addWidget(symbol);

    auto *text = new QLabel(entry.text);
    // The changelog is outside text: never markup, links or images.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(false);
    text->setStyleSheet(u"color: #e8e8ff; font-size: 12px;"_s);
    layout->addWidget(text);
    layout->addStretch();
    return row;
}

} // namespace

QWidget *MainWindow::make_news_page()
{
    auto *page = new QScrollArea;
    QVBoxLayout *layout = scrolling_page_layout(*page, 0);
    layout->addWidget(news_title());
    _news_layout = layout;

    auto *loading = new QLabel(u"⏳ Načítám novinky..."_s);
    loading->setStyleSheet(u"color: #555577; font-size: 13px;"_s);
    layout->addWidget(loading);
    layout->addStretch();

    // The thread object belongs to the window, which ends and joins a fetch still running when
    // it closes (see WindowAlive); a finished one removes itself.
    QThread *fetch = QThread::create([this] { _fetch_changelog(); });
    fetch->setObjectName(u"changelog_fetch"_s);
    fetch->setParent(this);
    connect(fetch, &QThread::finished, fetch, &QObject::deleteLater);
    alive_->adopt(fetch);
    fetch->start();
    return page;
}

// Runs on a fetch thread. It reads nothing of the window but alive_, which stays in place for
// as long as any fetch runs, and reaches the window only by a queued call.
void MainWindow::_fetch_changelog()
{
    // A reference of this thread's own: releasing it when the fetch ends orders everything the
    // fetch did before the window's last release of the flag.
    const std::shared_ptr<online::WindowAlive> alive = alive_;
    const online::DocumentAnswer answer = online::fetch_document(
        QUrl(QString::fromUtf8(app_settings::CHANGELOG_URL.data(), qsizetype(app_settings::CHANGELOG_URL.size()))));
    if (answer.outcome != online::DocumentAnswer::Outcome::Received)
        return;
    const online::ParsedJson parsed = online::parse_json(answer.body);
    if (!parsed.value || !alive->load())
        return;
    QMetaObject::invokeMethod(this, "_render_changelog", Qt::QueuedConnection, Q_ARG(QJsonValue, *parsed.value));
}

void MainWindow::_render_changelog(const QJsonValue &document)
{
    QVBoxLayout *layout = _news_layout;
    if (!layout)
        return;

    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    layout->addWidget(news_title());

    std::optional<QString> running_date;
    for (const ChangelogEntry &entry : online::read_changelog(document)) {
        if (running_date != entry.date) {
            running_date = entry.date;
            auto *date = new QLabel(entry.date);
            date->setTextFormat(Qt::PlainText);
            date->setStyleSheet(u"color: #555577; font-size: 11px; font-weight: 700; letter-spacing: 1px; "
                                u"margin-top: 12px; margin-bottom: 4px;"_s);
            layout->addWidget(date);
        }
        layout->addWidget(change_row(entry));
        layout->addSpacing(4);
    }
    layout->addStretch();
}
