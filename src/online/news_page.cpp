/*
 * Builds the news page and moves it between three looks: waiting, failed and filled. The
 * constructor shows the loading line before it starts the fetch, because a non-null loading_ is
 * what marks the page as waiting. The answer goes either to render_changelog or to the failed
 * signal, and the failure line replaces the page only while loading_ is set. show_state and
 * render_changelog both empty the shared layout_ and fill it again from the title down.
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
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A feed's date as the window writes dates: "3. 1. 2026", its parts joined by non-breaking
// spaces, also when the feed writes it as 2026-01-03. Anything else shows as it came.
QString shown_date(const QString &date)
{
    static const QRegularExpression iso(u"^(\\d{4})-(\\d{2})-(\\d{2})$"_s);
    static const QRegularExpression czech(u"^\\d{1,2}\\. \\d{1,2}\\. \\d{4}$"_s);
    // Going through toInt drops the leading zeros, so 2026-01-03 gives 3, 1 and the year as
    // written. Only the shape is matched, not the calendar: 2026-13-45 would show as "45. 13.
    // 2026".
    if (const QRegularExpressionMatch match = iso.match(date); match.hasMatch()) {
        return QString::number(match.captured(3).toInt()) % u".\u00A0"_s % QString::number(match.captured(2).toInt())
            % u".\u00A0"_s % match.captured(1);
    }
    if (czech.match(date).hasMatch())
        return QString(date).replace(u' ', u'\u00A0');
    return date;
}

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
    // The QFrame selector also reaches the children, as QLabel is a QFrame too. The strip keeps
    // its own colour because a widget's own sheet wins over an ancestor's.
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

// takeAt hands the item over, so it is deleted here; spacers and stretches have no widget. Widgets
// are hidden at once but deleted later, since the retry button's own click leads here and its
// sender must outlive the signal.
void clear(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

NewsPage::NewsPage(QWidget *parent)
    : QScrollArea(parent)
{
    layout_ = scrolling_page_layout(*this, 0);
    show_state(false);
    fetch_changelog();
}

void NewsPage::show_state(bool failed)
{
    clear(layout_);
    // The old label lives on until its deferred deletion, so the QPointer would not be null yet by
    // itself.
    loading_ = nullptr;
    layout_->addWidget(news_title());
    if (!failed) {
        loading_ = new QLabel(u"⏳ Načítám novinky..."_s);
        loading_->setStyleSheet(u"color: #555577; font-size: 13px;"_s);
        layout_->addWidget(loading_);
    } else {
        auto *line = new QLabel(u"⚠ Novinky se nepodařilo načíst."_s);
        line->setObjectName(u"news_failed"_s);
        line->setStyleSheet(u"color: #aaaacc; font-size: 13px; margin-bottom: 12px;"_s);
        layout_->addWidget(line);
        QPushButton *retry = ghost_btn(u"⟳ Zkusit znovu"_s);
        retry->setObjectName(u"news_retry"_s);
        // show_state comes first: it sets loading_ again, without which a second failure would not
        // be shown on the page.
        connect(retry, &QPushButton::clicked, this, [this] {
            show_state(false);
            fetch_changelog();
        });
        layout_->addWidget(retry, 0, Qt::AlignLeft);
    }
    layout_->addStretch();
}

// The page is the request's context: a page that is left (or a window that closes) takes its
// request with it, and nothing arrives for it afterwards. A failure is said on the page while it
// still waits; a page already filled keeps what it shows.
void NewsPage::fetch_changelog()
{
    const QUrl url(
        QString::fromUtf8(app_settings::CHANGELOG_URL.data(), qsizetype(app_settings::CHANGELOG_URL.size())));
    online::fetch_document(url, online::news_limit(), this, [this](const online::DocumentAnswer &answer) {
        QString reason;
        if (answer.outcome != online::DocumentAnswer::Outcome::Received) {
            // The size limit's message is a full sentence and only gets the sign; other errors
            // need the lead-in.
            reason = answer.too_large ? u"❌ "_s + answer.error : u"Novinky nelze stáhnout: "_s + answer.error;
        } else {
            // The HTTP status is not consulted: whatever body arrived is parsed, and one that is
            // not JSON ends as a failure.
            const online::ParsedJson parsed = online::parse_json(answer.body);
            if (parsed.value) {
                render_changelog(*parsed.value);
                return;
            }
            reason = u"Novinky nelze přečíst: "_s + parsed.error;
        }
        emit failed(reason);
        // Tested after the signal, so a directly connected slot that fills the page through
        // render_changelog keeps its result.
        if (loading_)
            show_state(true);
    });
}

void NewsPage::render_changelog(const QJsonValue &document)
{
    QVBoxLayout *layout = layout_;
    clear(layout);
    loading_ = nullptr;
    layout->addWidget(news_title());

    // Starts empty rather than as an empty string, so even a first entry without a date differs
    // from it and gets a heading.
    std::optional<QString> running_date;
    for (const ChangelogEntry &entry : online::read_changelog(document)) {
        // Only neighbours are grouped, by the feed's raw text: dates A, A, B, A give three
        // headings.
        if (running_date != entry.date) {
            running_date = entry.date;
            auto *date = new QLabel(shown_date(entry.date));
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
