/*
 * Shows the changelog as a scrolling column of coloured rows under date headings. The constructor
 * lays out a title and a loading line and starts the request; the answer comes later through the
 * event loop, is parsed, and reaches render_changelog, which empties the same layout and fills it
 * anew. Both stages share layout_, so it has to be set before anything is rendered.
 */
#include "online/news_page.h"

#include "catalogue/app_settings.h"
#include "online/document_fetch.h"
#include "online/documents.h"
#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kTitleSheet = u"font-size: 22px; font-weight: 900; color: #f5c400; margin-bottom: 16px;"_s;

// Made afresh for each rendering, since clearing the page deletes the old title too. The label has
// no parent until the layout takes it in.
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
    // The row's QFrame rule also reaches the frames inside it, so the strip needs a background of
    // its own to show the colour of the change.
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

NewsPage::NewsPage(QWidget *parent)
    : QScrollArea(parent)
{
    QVBoxLayout *layout = scrolling_page_layout(*this, 0);
    layout->addWidget(news_title());
    layout_ = layout;

    auto *loading = new QLabel(u"⏳ Načítám novinky..."_s);
    loading->setStyleSheet(u"color: #555577; font-size: 13px;"_s);
    layout->addWidget(loading);
    layout->addStretch();

    fetch_changelog();
}

// The page is the request's context: a page that is left (or a window that closes) takes its
// request with it, and nothing arrives for it afterwards. A failure keeps the loading line.
void NewsPage::fetch_changelog()
{
    const QUrl url(
        QString::fromUtf8(app_settings::CHANGELOG_URL.data(), qsizetype(app_settings::CHANGELOG_URL.size())));
    online::fetch_document(url, this, [this](const online::DocumentAnswer &answer) {
        if (answer.outcome != online::DocumentAnswer::Outcome::Received)
            return;
        const online::ParsedJson parsed = online::parse_json(answer.body);
        // A body that is not JSON, such as an HTML error page, stops here. Valid JSON that is not
        // an array still renders, and leaves the title alone.
        if (parsed.value)
            render_changelog(*parsed.value);
    });
}

void NewsPage::render_changelog(const QJsonValue &document)
{
    QVBoxLayout *layout = layout_;

    // takeAt hands over the layout item but not its widget, so both are disposed of separately.
    // deleteLater acts only back in the event loop; without hide the old widgets could show over
    // the new rows until then. Stretches and spacings have no widget.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    layout->addWidget(news_title());

    // Starts without a value, which differs even from an empty date, so the first entry always
    // gets a heading. Only neighbours are grouped: dates A, A, B, A give three headings.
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
