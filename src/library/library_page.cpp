#include "library/library_page.h"

#include "app/mainwindow.h"
#include "install/job_manager.h"
#include "library/game_card.h"
#include "steam/markers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kTransparent = u"background: transparent;"_s;
const QString kQuietLine = u"color: #555577; font-size: 13px;"_s;
const QString kCaption = u"color: #555577; font-size: 10px; font-weight: 700; letter-spacing: 1.5px;"_s;
const QString kInstalledSection = u"NAINSTALOVANÉ"_s;
const QString kAvailableSection = u"DOSTUPNÉ KE STAŽENÍ"_s;
const QString kUpdatesSection = u"PŘEPSÁNO AKTUALIZACÍ"_s;

QString lower_name(const GameEntry &entry)
{
    return entry.name ? QString::fromUtf8(*entry.name).toLower() : QString();
}

QString lower_engine(const GameEntry &entry)
{
    return entry.engine ? QString::fromUtf8(*entry.engine).toLower() : QString();
}

// The statistics row keeps its natural size however narrow the page gets: this placeholder
// holds its place in the page's column without asking for any width, and the row itself, a
// child of the page, sits on the placeholder's spot. In a narrow window the row runs into the
// page's right margin and then past the edge (clipped), instead of squeezing its frames or
// widening the whole page, which would push the cards' buttons out of sight.
class RowSpot final : public QWidget
{
public:
    RowSpot(QWidget *row, QWidget *parent)
        : QWidget(parent)
        , row_(row)
    { }
    QSize sizeHint() const override { return row_->sizeHint(); }
    QSize minimumSizeHint() const override { return QSize(0, row_->sizeHint().height()); }

protected:
    void moveEvent(QMoveEvent *) override { row_->move(pos()); }
    void resizeEvent(QResizeEvent *) override { row_->move(pos()); }

private:
    QWidget *row_;
};

} // namespace

QWidget *MainWindow::make_content()
{
    return new LibraryPage(*this);
}

// The page is made inside the window's central widget, and each part inside its final parent:
// a widget tree moved into the styled window afterwards has all its sheets worked out again.
LibraryPage::LibraryPage(MainWindow &window)
    : QScrollArea(window.centralWidget())
    , window_(window)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *inner = new QWidget;
    inner->setStyleSheet(kTransparent);
    setWidget(inner);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);

    auto *title_row = new QHBoxLayout;
    auto *title = new QLabel(u"Knihovna <span style=\"color:#f5c400\">češtin</span>"_s, inner);
    title->setTextFormat(Qt::RichText);
    title->setStyleSheet(u"font-size: 26px; font-weight: 900; letter-spacing: 0.5px;"_s);
    title_row->addWidget(title);
    title_row->addStretch();
    column->addLayout(title_row);
    column->addSpacing(16);

    // One look per entry serves both counts.
    int installed = 0;
    int overwritten = 0;
    for (const GameEntry &entry : GAMES_CATALOG) {
        const TranslationStatus status = translation_status(entry);
        installed += status.installed ? 1 : 0;
        overwritten += status.overwritten() ? 1 : 0;
    }
    stats_row_ = new QWidget(inner);
    auto *stats = new QHBoxLayout(stats_row_);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSizeConstraint(QLayout::SetFixedSize);
    stats->setSpacing(12);
    stats->addWidget(stat_card(u"📦"_s, u"CELKEM HER"_s, QString::number(GAMES_CATALOG.size())));
    stats->addWidget(stat_card(u"✅"_s, u"NAINSTALOVÁNO"_s, QString::number(installed)));
    stats->addWidget(stat_card(u"⬆"_s, u"AKTUALIZACE"_s, QString::number(overwritten)));
    stats->addStretch();
    column->addWidget(new RowSpot(stats_row_, inner));
    column->addSpacing(16);

    search_ = new QLineEdit(inner);
    search_->setPlaceholderText(u"🔍  Hledat hru..."_s);
    search_->setAccessibleName(u"Hledat hru"_s);
    // Filled before the notification is connected, so refilling starts no rebuild.
    if (!window_._search_query.isEmpty())
        search_->setText(window_._search_query);
    column->addWidget(search_);
    column->addSpacing(16);

    auto *list = new QWidget(inner);
    list->setStyleSheet(kTransparent);
    list_layout_ = new QVBoxLayout(list);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    column->addWidget(list);

    connect(search_, &QLineEdit::textChanged, this, &LibraryPage::on_search);
    rebuild_games(window_._search_query);
}

QFrame *LibraryPage::stat_card(const QString &icon, const QString &caption, const QString &value)
{
    auto *card = new QFrame(stats_row_);
    card->setStyleSheet(
        u"QFrame { background: #1e1e3a; border: 1px solid rgba(245,196,0,0.12); border-radius: 8px; }"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *icon_label = new QLabel(icon, card);
    icon_label->setStyleSheet(u"font-size: 20px;"_s);
    row->addWidget(icon_label);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *caption_label = new QLabel(caption, card);
    caption_label->setStyleSheet(u"color: #7777aa; font-size: 10px; font-weight: 700;"_s);
    texts->addWidget(caption_label);
    auto *value_label = new QLabel(value, card);
    value_label->setStyleSheet(u"color: #e8e8ff; font-size: 22px; font-weight: 900;"_s);
    texts->addWidget(value_label);
    row->addLayout(texts);
    card->setAccessibleName(caption % u": "_s % value);
    return card;
}

void LibraryPage::rebuild_games(const QString &search)
{
    // The old list goes at once rather than when control returns to the event loop: left in
    // place until then, its widgets make the list lay itself out and paint a second time. No
    // caller of this runs inside a handler of a widget of the list.
    cards_.clear();
    while (QLayoutItem *item = list_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    const QString key = window_.active_filter;
    const QString query = search.trimmed().toLower();

    const bool updates = key == u"updates"_s;
    const bool by_engine = key == u"unity"_s || key == u"unreal"_s;
    std::vector<const GameEntry *> shown;
    for (const GameEntry &entry : GAMES_CATALOG) {
        if (!query.isEmpty() && !lower_name(entry).contains(query))
            continue;
        if (by_engine && lower_engine(entry) != key)
            continue;
        // Translations that a game update has overwritten (a card's stat of each file).
        if (updates && !translation_status(entry).overwritten())
            continue;
        shown.push_back(&entry);
    }

    // One installed test per entry: a job that ends meanwhile cannot put a game into both
    // sections or into neither.
    const bool sections = by_engine || key == u"all"_s || key == u"installed"_s || key == u"available"_s;
    std::vector<const GameEntry *> installed;
    std::vector<const GameEntry *> available;
    if (sections) {
        for (const GameEntry *entry : shown)
            (is_installed(*entry) ? installed : available).push_back(entry);
    }
    if (key == u"installed"_s) {
        available.clear();
        shown = installed;
    } else if (key == u"available"_s) {
        installed.clear();
        shown = available;
    }

    if (sections) {
        if (!installed.empty()) {
            section_label(kInstalledSection);
            for (const GameEntry *entry : installed)
                add_card(*entry);
        } else if (key == u"installed"_s) {
            add_quiet_line(u"Žádné nainstalované češtiny."_s);
        }
        if (!available.empty()) {
            section_label(kAvailableSection);
            for (const GameEntry *entry : available)
                add_card(*entry);
        } else if (key == u"available"_s) {
            add_quiet_line(u"Všechny češtiny jsou nainstalovány."_s);
        }
    } else if (updates) {
        if (!shown.empty()) {
            section_label(kUpdatesSection);
            for (const GameEntry *entry : shown)
                add_card(*entry);
        } else {
            add_quiet_line(u"Žádné dostupné aktualizace."_s);
        }
    }

    if (!query.isEmpty() && shown.empty())
        add_quiet_line(u"Žádná hra nenalezena pro \""_s % search % u"\"."_s);
    list_layout_->addStretch();
}

void LibraryPage::add_card(const GameEntry &entry)
{
    auto *card = new GameCard(entry, list_layout_->parentWidget());
    if (InstallWorker *job = window_.jobs().running(entry.id))
        card->attach_job(job);
    list_layout_->addWidget(card);
    list_layout_->addSpacing(8);
    cards_.push_back(card);
}

void LibraryPage::add_quiet_line(const QString &text)
{
    auto *label = new QLabel(text, list_layout_->parentWidget());
    // The search text goes in as typed: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(kQuietLine);
    list_layout_->addWidget(label);
}

void LibraryPage::section_label(const QString &text)
{
    auto *caption = new QLabel(text, list_layout_->parentWidget());
    caption->setStyleSheet(kCaption);
    list_layout_->addWidget(caption);
    auto *line = new QFrame(list_layout_->parentWidget());
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(u"color: rgba(245,196,0,0.1);"_s);
    list_layout_->addWidget(line);
    list_layout_->addSpacing(8);
}

void LibraryPage::on_search(const QString &text)
{
    window_._search_query = text;
    rebuild_games(text);
}

GameCard *LibraryPage::card_for(const std::string &entry_id) const
{
    for (GameCard *card : cards_) {
        if (card->game.id == entry_id)
            return card;
    }
    return nullptr;
}
