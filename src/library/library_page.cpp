#include "library/library_page.h"

#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/game_card.h"
#include "library/icon_label.h"
#include "library/library_list.h"
#include "library/search_field.h"
#include "library/state_reads.h"
#include "theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <tuple>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

const QString kTransparent = u"background: transparent;"_s;

QString lower_name(const GameEntry &entry)
{
    return entry.name ? QString::fromUtf8(*entry.name).toLower() : QString();
}

QString lower_engine(const GameEntry &entry)
{
    return entry.engine ? QString::fromUtf8(*entry.engine).toLower() : QString();
}

// The statistics' icons are the same on every page: each is measured once (the measurement
// decodes the emoji).
QSize icon_size(const QString &icon, QLabel &label)
{
    static QHash<QString, QSize> sizes;
    const auto found = sizes.constFind(icon);
    if (found != sizes.cend())
        return *found;
    const QSize measured = label.QLabel::sizeHint();
    sizes.insert(icon, measured);
    return measured;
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

QString attention_text(int overwritten, int outdated)
{
    const int all = overwritten + outdated;
    const QString noun = all == 1 ? u"čeština"_s : all >= 2 && all <= 4 ? u"češtiny"_s : u"češtin"_s;
    QStringList parts;
    if (overwritten > 0)
        parts << QString::number(overwritten) % u" přepsala aktualizace hry"_s;
    if (outdated > 0)
        parts << QString::number(outdated) % u" má novou verzi"_s;
    return u"⚠ "_s % QString::number(all) % u' ' % noun % u" potřebuje pozornost: "_s % parts.join(u", "_s) % u'.';
}

// The page is made inside its final parent (the window's central widget), and each part
// inside its own: a widget tree moved into the styled window afterwards has all its sheets
// worked out again.
LibraryPage::LibraryPage(const QString &filter_key, const QString &search, JobManager &jobs, QWidget *parent,
    std::span<const GameEntry> catalogue)
    : QScrollArea(parent)
    , filter_key_(filter_key)
    , filter_([&filter_key]() -> std::optional<navigation::Item> {
        const navigation::Entry *entry = navigation::find(filter_key);
        if (entry && entry->kind == navigation::Kind::library_filter)
            return entry->item;
        return std::nullopt;
    }())
    , jobs_(jobs)
    , catalogue_(catalogue)
    , model_(catalogue)
    , rows_(catalogue)
{
    // The cards a window of its present height shows below the header, the title, the
    // statistics and the search field (together over two cards' height), and one more.
    const int first_screenful
        = parent ? std::max(1, parent->window()->height() / (GameCard::kHeight + GameCard::kSpacing) - 2) : -1;
    setWidgetResizable(true);
    // Never needed at the window's own sizes; on a small screen at a large scale (a handheld at
    // 200 %) the statistics and the notices are wider than the page, and scroll into sight.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *inner = new QWidget;
    inner->setStyleSheet(kTransparent);
    setWidget(inner);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);

    auto *title_row = new QHBoxLayout;
    auto *title = new QLabel(u"Knihovna <span style=\"color:"_s % colour::gold % u"\">češtin</span>"_s, inner);
    title->setTextFormat(Qt::RichText);
    title->setStyleSheet(u"font-size: 26px; font-weight: 900; letter-spacing: 0.5px;"_s);
    title_row->addWidget(title);
    title_row->addStretch();
    column->addLayout(title_row);
    column->addSpacing(16);

    // Hidden until the window has looked whether Steam is there and holds any of the games.
    start_notice_ = new QFrame(inner);
    start_notice_->setObjectName(u"start_notice"_s);
    start_notice_->setStyleSheet(u"QFrame#start_notice { background: "_s % colour::gold_faint
        % u"; border: 1px solid rgba(245,196,0,0.3); border-radius: 8px; }"_s);
    auto *start_row = new QHBoxLayout(start_notice_);
    start_row->setContentsMargins(14, 8, 10, 8);
    start_row->setSpacing(12);
    start_notice_text_ = new QLabel(start_notice_);
    start_notice_text_->setTextFormat(Qt::PlainText);
    start_notice_text_->setWordWrap(true);
    start_notice_text_->setStyleSheet(u"color: "_s % colour::gold % u"; font-size: 12px; font-weight: 600;"_s);
    start_row->addWidget(start_notice_text_, 1);
    start_notice_button_ = gold_btn(u"⚙️ Otevřít Nastavení"_s, true, start_notice_);
    start_notice_button_->setObjectName(u"start_notice_settings"_s);
    start_notice_button_->setFocusPolicy(Qt::StrongFocus);
    connect(start_notice_button_, &QPushButton::clicked, this, &LibraryPage::settings_requested);
    start_row->addWidget(start_notice_button_);
    start_notice_->hide();
    column->addWidget(start_notice_);
    start_notice_spacing_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(start_notice_spacing_);

    // Built with the page and shown only while something needs attention: a notice that
    // appears later pushes the list down rather than rebuilding the page.
    notice_ = new QFrame(inner);
    notice_->setObjectName(u"attention_notice"_s);
    notice_->setStyleSheet(u"QFrame#attention_notice { background: "_s % colour::gold_faint
        % u"; border: 1px solid rgba(245,196,0,0.3); border-radius: 8px; }"_s);
    auto *notice_row = new QHBoxLayout(notice_);
    notice_row->setContentsMargins(14, 8, 10, 8);
    notice_row->setSpacing(12);
    notice_text_ = new QLabel(notice_);
    notice_text_->setTextFormat(Qt::PlainText);
    notice_text_->setWordWrap(true);
    notice_text_->setStyleSheet(u"color: "_s % colour::gold % u"; font-size: 12px; font-weight: 600;"_s);
    notice_row->addWidget(notice_text_, 1);
    repair_all_ = gold_btn(u"⟳ Opravit vše"_s, true, notice_);
    repair_all_->setObjectName(u"repair_all"_s);
    repair_all_->setFocusPolicy(Qt::StrongFocus);
    connect(repair_all_, &QPushButton::clicked, this, &LibraryPage::repair_all_requested);
    notice_row->addWidget(repair_all_);
    column->addWidget(notice_);
    notice_spacing_ = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(notice_spacing_);

    stats_row_ = new QWidget(inner);
    auto *stats = new QHBoxLayout(stats_row_);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSizeConstraint(QLayout::SetFixedSize);
    stats->setSpacing(12);
    stats->addWidget(stat_card(u"📦"_s, u"CELKEM HER"_s, QString::number(catalogue_.size())));
    // One read of each state serves both counts and the list; until the last has come the
    // counts stay blank, never partial. The markers and journals are our own folder's and
    // looked at now; the states, which read Steam's records and the game folders, come from
    // the page's thread in the order the page needs them.
    reads_ = new StateReads(this);
    reads_->start_with(model_.look());
    connect(reads_, &StateReads::arrived, this, &LibraryPage::take_states);
    const bool updates = filter_ == navigation::Item::updates;
    // The installed section comes first, in catalogue order: its first entries are the marked
    // ones that their states keep there. The available ones need no reading; the updates list
    // is made of every state and shows once the last is read.
    const bool screenful = first_screenful >= 0 && filter_ && !updates && filter_ != navigation::Item::available;
    std::size_t first = ask_unread(search, screenful ? first_screenful : -1);
    installed_stat_ = stat_card(u"✅"_s, u"NAINSTALOVÁNO"_s, QString());
    installed_stat_->setObjectName(u"stat_installed"_s);
    stats->addWidget(installed_stat_);
    updates_stat_ = stat_card(u"⬆"_s, u"AKTUALIZACE"_s, QString());
    updates_stat_->setObjectName(u"stat_updates"_s);
    stats->addWidget(updates_stat_);
    stats->addStretch();
    column->addWidget(new RowSpot(stats_row_, inner));
    column->addSpacing(16);

    search_ = new SearchField(u"🔍  Hledat hru..."_s, inner);
    search_->setAccessibleName(u"Hledat hru"_s);
    // Filled before the notification is connected, so refilling starts no rebuild.
    if (!search.isEmpty())
        search_->setText(search);
    column->addWidget(search_);
    column->addSpacing(16);

    shown_ = new LibraryFilter(rows_, filter_, this);
    shown_->set_search(search);
    list_ = new LibraryList(*shown_, inner);
    column->addWidget(list_);
    column->addStretch();
    connect(list_, &LibraryList::action_requested, this,
        [this](std::size_t entry, JobAction action) { emit job_requested(catalogue_[entry], action); });
    connect(list_, &LibraryList::cancel_requested, this, &LibraryPage::cancel_job);
    connect(list_, &LibraryList::detail_requested, this,
        [this](std::size_t entry) { emit detail_requested(catalogue_[entry]); });

    connect(search_, &QLineEdit::textChanged, this, &LibraryPage::on_search);
    // Every job shows on its row, whoever started it (a row's press, the detail panel, the
    // repair queue): the row takes no press of its action until the job ends.
    connect(&jobs_, &JobManager::job_created, this, [this](InstallWorker *job) {
        if (const std::optional<std::size_t> index = rows_.find(job->game.id))
            rows_.set_busy(*index, job->action);
    });
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        if (InstallWorker *job = jobs_.running(catalogue_[i].id))
            rows_.set_busy(i, job->action);
    }
    // The rest of the page is made while the page's thread reads the first screenful.
    if (first_screenful < 0) {
        // No window to show it in: everything at once.
        ask_later();
        reads_->wait_all();
        take_states();
    } else {
        // The first paint waits for the first screenful's states, so that on a healthy drive
        // its cards come as they are (a few reads, well under a millisecond), but only briefly:
        // a drive that is asleep or gone (an SD card, a network share) would keep the window
        // from appearing or the page from changing for as long as it takes. Past the bound the
        // page shows what it knows, a marked entry as installed, and the cards change as the
        // states come. The updates list is made of every state, which take longer than a
        // frame in a large library: its first paint waits for none of them.
        const int wait = screenful ? kFirstScreenfulWaitMilliseconds : 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
        while (true) {
            take_states();
            if (!screenful || first_screenful_read(search, first_screenful))
                break;
            // The first screenful's reads at one wake-up; when some turn out not installed, the
            // next entries take their places, one at a time.
            if (reads_->wait_until(deadline, std::exchange(first, 1)))
                continue;
            if (std::chrono::steady_clock::now() >= deadline || !ask_next(search))
                break;
        }
    }
    if (!reading())
        show_counts();
    else
        show_attention({});
    std::vector<std::size_t> all(catalogue_.size());
    std::iota(all.begin(), all.end(), std::size_t(0));
    show_states(all);
    // The rest of the states are asked after the first paint.
    list_->installEventFilter(this);
}

LibraryPage::~LibraryPage()
{
    reads_->cancel();
}

bool LibraryPage::matches(const GameEntry &entry, const QString &query) const
{
    using navigation::Item;
    if (!query.isEmpty() && !lower_name(entry).contains(query))
        return false;
    if (filter_ == Item::unity || filter_ == Item::unreal)
        return lower_engine(entry) == navigation::entry(*filter_).key.toString();
    return true;
}

CardState LibraryPage::state_of(std::size_t index) const
{
    return card_state(model_.status(index));
}

void LibraryPage::show_counts()
{
    const library::Counts counts = model_.counts();
    for (const auto &[stat, caption, value] : { std::tuple { installed_stat_, u"NAINSTALOVÁNO"_s, counts.installed },
             std::tuple { updates_stat_, u"AKTUALIZACE"_s, counts.updates() } }) {
        const QString text = QString::number(value);
        auto *label = stat->findChild<QLabel *>(u"stat_value"_s);
        if (label->text() == text)
            continue;
        label->setText(text);
        stat->setAccessibleName(caption % u": "_s % text);
    }
    show_attention(counts);
}

void LibraryPage::show_start_notice(StartNotice notice)
{
    start_notice_spacing_->changeSize(
        0, notice == StartNotice::none ? 0 : 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (notice == StartNotice::none) {
        start_notice_->hide();
        start_notice_->parentWidget()->layout()->invalidate();
        return;
    }
    const QString text = notice == StartNotice::no_steam
        ? u"⚠ Steam jsem nenašel. Pokud ho máš jinde, zadej cestu ke knihovně v Nastavení."_s
        : u"ℹ Žádnou hru z katalogu ve Steamu nemáš."_s;
    start_notice_text_->setText(text);
    start_notice_->setAccessibleName(text);
    // Only a Steam that was not found is mended in the settings.
    start_notice_button_->setVisible(notice == StartNotice::no_steam);
    start_notice_->show();
    start_notice_->parentWidget()->layout()->invalidate();
}

void LibraryPage::show_attention(const library::Counts &counts)
{
    const bool needed = counts.updates() > 0;
    if (needed) {
        const QString text = attention_text(counts.overwritten, counts.outdated);
        notice_text_->setText(text);
        notice_->setAccessibleName(text);
    }
    notice_->setVisible(needed);
    show_repair_ready();
    notice_spacing_->changeSize(0, needed ? 12 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    notice_->parentWidget()->layout()->invalidate();
}

void LibraryPage::show_repair_ready()
{
    // The queue takes the states read; while they are read again it waits, and says so.
    const bool ready = !reading();
    repair_all_->setEnabled(ready);
    repair_all_->setToolTip(ready ? QString() : u"Čekám, až se načte stav her…"_s);
    repair_all_->setAccessibleDescription(repair_all_->toolTip());
}

QFrame *LibraryPage::stat_card(const QString &icon, const QString &caption, const QString &value)
{
    auto *card = new QFrame(stats_row_);
    card->setStyleSheet(u"QFrame { background: "_s % colour::card
        % u"; border: 1px solid rgba(245,196,0,0.12); border-radius: 8px; }"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *icon_label = new IconLabel(icon, card);
    icon_label->setStyleSheet(u"font-size: 20px;"_s);
    // Measured once per icon for every later page: the measurement decodes the emoji. As tall
    // as the card lets it be, as a label is.
    icon_label->ensurePolished();
    icon_label->setMinimumSize(icon_size(icon, *icon_label));
    row->addWidget(icon_label);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *caption_label = new QLabel(caption, card);
    caption_label->setStyleSheet(u"color: "_s % colour::muted % u"; font-size: 10px; font-weight: 700;"_s);
    texts->addWidget(caption_label);
    auto *value_label = new QLabel(value, card);
    value_label->setObjectName(u"stat_value"_s);
    value_label->setStyleSheet(u"color: "_s % colour::text % u"; font-size: 22px; font-weight: 900;"_s);
    // A count still being read keeps a figure's height, so that nothing moves when it comes: an
    // empty label is a little lower than a figure in some fonts (Windows' among them).
    value_label->ensurePolished();
    value_label->setText(u"0"_s);
    value_label->setMinimumHeight(value_label->sizeHint().height());
    value_label->setText(value);
    texts->addWidget(value_label);
    row->addLayout(texts);
    card->setAccessibleName(caption % u": "_s % value);
    return card;
}

void LibraryPage::job_progress(const std::string &entry_id, const QString &message)
{
    if (const std::optional<std::size_t> index = rows_.find(entry_id))
        rows_.set_job_message(*index, message);
}

void LibraryPage::show_progress(const std::string &entry_id, double fraction, const QString &text)
{
    if (const std::optional<std::size_t> index = rows_.find(entry_id))
        rows_.set_progress(*index, fraction, text);
}

void LibraryPage::cancel_job(std::size_t entry)
{
    // The job belongs to the window's JobManager; the page only asks it to stop.
    if (InstallWorker *job = jobs_.running(catalogue_[entry].id)) {
        job->cancel();
        rows_.set_cancel_asked(entry);
    }
}

void LibraryPage::show_states(const std::vector<std::size_t> &entries)
{
    std::vector<LibraryListModel::StateOf> states;
    states.reserve(entries.size());
    for (const std::size_t index : entries)
        states.push_back({ index, state_of(index), model_.needs_attention(index) });
    rows_.set_states(states);
    shown_->set_complete(!reading());
    shown_->refilter();
}

QModelIndex LibraryPage::row_of(const std::string &entry_id) const
{
    const std::optional<std::size_t> index = rows_.find(entry_id);
    return index ? shown_->index_of(*index) : QModelIndex();
}

void LibraryPage::rebuild_games(const QString &search)
{
    shown_->set_search(search);
}

void LibraryPage::complete()
{
    if (retiring_ || !building())
        return;
    ask_later();
    reads_->wait_all();
    take_states();
    announce_settled();
}

void LibraryPage::announce_settled()
{
    if (painted_ && !building() && !std::exchange(settled_, true))
        emit settled();
}

bool LibraryPage::eventFilter(QObject *watched, QEvent *event)
{
    // The rest of the states come after the page's first paint.
    if (watched == list_ && event->type() == QEvent::Paint) {
        list_->removeEventFilter(this);
        painted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!retiring_)
                    ask_later();
                announce_settled();
            },
            Qt::QueuedConnection);
    }
    return QScrollArea::eventFilter(watched, event);
}

void LibraryPage::on_search(const QString &text)
{
    emit search_changed(text);
    rebuild_games(text);
}

void LibraryPage::step_aside(QWidget *successor)
{
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        auto *page = qobject_cast<LibraryPage *>(successor);
        // A widget not yet shown takes the focus as it appears.
        if (QWidget *heir = page ? page->search_field() : successor)
            heir->setFocus(Qt::OtherFocusReason);
        else
            focused->clearFocus();
    }
    move(-width() - 1, y());
}

void LibraryPage::retire()
{
    if (std::exchange(retiring_, true))
        return;
    step_aside(nullptr);
    reads_->cancel();
    list_->removeEventFilter(this);
    disconnect(&jobs_, nullptr, this, nullptr);
    deleteLater();
}
