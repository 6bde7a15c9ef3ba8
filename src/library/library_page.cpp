#include "library/library_page.h"

#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/game_card.h"
#include "library/icon_label.h"
#include "library/search_field.h"
#include "library/state_reads.h"
#include "theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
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
#include <tuple>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCardSpacing = 8;
const QString kTransparent = u"background: transparent;"_s;
const QString kQuietLine = u"color: "_s % colour::quiet % u"; font-size: 13px;"_s;
const QString kCaption
    = u"color: "_s % colour::quiet % u"; font-size: 10px; font-weight: 700; letter-spacing: 1.5px;"_s;
const QString kInstalledSection = u"NAINSTALOVANÉ"_s;
const QString kAvailableSection = u"DOSTUPNÉ KE STAŽENÍ"_s;
const QString kUpdatesSection = u"PŘEPSÁNO AKTUALIZACÍ"_s;
const QString kOutdatedSection = u"NOVÁ VERZE ČEŠTINY"_s;

QString lower_name(const GameEntry &entry)
{
    return entry.name ? QString::fromUtf8(*entry.name).toLower() : QString();
}

QString lower_engine(const GameEntry &entry)
{
    return entry.engine ? QString::fromUtf8(*entry.engine).toLower() : QString();
}

// Larger than any of the allocator's small caches serve.
constexpr std::size_t kSortingRequest = 64 * 1024;

// The cards' sheet is the same on every page, so the caption sizes that one page measured hold
// for every later one: a new page measures none of its first screenful's captions again.
CaptionSizes &caption_sizes()
{
    static CaptionSizes sizes;
    return sizes;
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
    , cards_(catalogue.size(), nullptr)
    // The cards a window of its present height shows below the header, the title, the
    // statistics and the search field (together over two cards' height), and one more.
    , first_screenful_(parent ? std::max(1, parent->window()->height() / (GameCard::kHeight + kCardSpacing) - 2) : -1)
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
    auto *title = new QLabel(u"Knihovna <span style=\"color:"_s % colour::gold % u"\">češtin</span>"_s, inner);
    title->setTextFormat(Qt::RichText);
    title->setStyleSheet(u"font-size: 26px; font-weight: 900; letter-spacing: 0.5px;"_s);
    title_row->addWidget(title);
    title_row->addStretch();
    column->addLayout(title_row);
    column->addSpacing(16);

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
    const bool screenful = first_screenful_ >= 0 && filter_ && !updates && filter_ != navigation::Item::available;
    std::size_t first = ask_unread(search, screenful ? first_screenful_ : -1);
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

    list_ = new QWidget(inner);
    // One sheet for every card: the list's own rule, then the cards'.
    list_->setStyleSheet(u"* { "_s % kTransparent % u" }\n"_s % CARD_STYLE);
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    column->addWidget(list_);

    connect(search_, &QLineEdit::textChanged, this, &LibraryPage::on_search);
    // A job started elsewhere (the repair queue) shows on its card like one started there.
    connect(&jobs_, &JobManager::job_created, this, [this](InstallWorker *job) {
        for (GameCard *kept : cards_) {
            if (kept && kept->game.id == job->game.id && !kept->worker)
                kept->attach_job(job);
        }
    });
    // The rest of the page is made while the page's thread reads the first screenful.
    if (first_screenful_ < 0) {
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
            if (!screenful || first_screenful_read(search, first_screenful_))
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
    const int eager = std::exchange(first_screenful_, -1);
    relist(search, eager);
    listed_ = true;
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

void LibraryPage::show_attention(const library::Counts &counts)
{
    const bool needed = counts.updates() > 0;
    if (needed) {
        const QString text = attention_text(counts.overwritten, counts.outdated);
        notice_text_->setText(text);
        notice_->setAccessibleName(text);
    }
    notice_->setVisible(needed);
    notice_spacing_->changeSize(0, needed ? 12 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    notice_->parentWidget()->layout()->invalidate();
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
    icon_label->setMinimumSize(
        caption_sizes().size(*icon_label, icon, false, [icon_label] { return icon_label->QLabel::sizeHint(); }));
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
    if (GameCard *kept = kept_card(entry_id))
        kept->on_progress(message);
}

void LibraryPage::rebuild_games(const QString &search)
{
    relist(search);
}

void LibraryPage::relist(const QString &search, int eager)
{
    using navigation::Item;
    const QString query = search.trimmed().toLower();

    const bool updates = filter_ == Item::updates;
    // The updates list is made of the states: it shows, and says it is empty, once all are
    // read (a part shown sooner would move when the rest came).
    const bool whole = !updates || !reading();
    // The state of each listed entry, taken once: a job that ends meanwhile cannot put a game
    // into both sections or into neither.
    using Listed = std::vector<std::pair<std::size_t, CardState>>;
    Listed shown;
    if (filter_ && whole) {
        for (std::size_t i = 0; i < catalogue_.size(); ++i) {
            if (!matches(catalogue_[i], query))
                continue;
            if (updates && !model_.needs_attention(i))
                continue;
            shown.emplace_back(i, state_of(i));
        }
    }

    const bool sections = filter_ && !updates;
    Listed installed;
    Listed available;
    if (sections) {
        for (const auto &listed : shown)
            (listed.second == CardState::available ? available : installed).push_back(listed);
    }
    if (filter_ == Item::installed) {
        available.clear();
        shown = installed;
    } else if (filter_ == Item::available) {
        installed.clear();
        shown = available;
    }

    // The list's widgets stay; only the layout is made again, from the ones shown now.
    while (QLayoutItem *item = list_layout_->takeAt(0))
        delete item;
    const std::vector<QWidget *> previous = std::move(placed_);
    placed_.clear();
    shown_cards_.clear();

    // Only a list made before the page's first paint, or again before its cards have all
    // come, waits with cards out of sight.
    pending_.clear();
    auto place_cards = [this, &eager](const Listed &listed) {
        for (const auto &listed_entry : listed) {
            const std::size_t i = listed_entry.first;
            if (eager == 0 && !cards_[i]) {
                // Holds the card's place at its height, so nothing below moves when it comes.
                auto *spot = new QSpacerItem(0, GameCard::kHeight, QSizePolicy::Minimum, QSizePolicy::Fixed);
                list_layout_->addItem(spot);
                pending_.push_back({ spot, i });
            } else {
                GameCard *shown_card = card(i);
                place(shown_card);
                shown_cards_.push_back(shown_card);
                eager -= eager > 0 ? 1 : 0;
            }
            list_layout_->addSpacing(kCardSpacing);
        }
    };
    if (sections) {
        if (!installed.empty()) {
            place_section(installed_section_, kInstalledSection);
            place_cards(installed);
        } else if (filter_ == Item::installed) {
            place_quiet_line(empty_line_, u"Žádné nainstalované češtiny."_s);
        }
        if (!available.empty()) {
            place_section(available_section_, kAvailableSection);
            place_cards(available);
        } else if (filter_ == Item::available) {
            place_quiet_line(empty_line_, u"Všechny češtiny jsou nainstalovány."_s);
        }
    } else if (updates) {
        // Overwritten translations first, then those with a newer version, each under its heading.
        Listed overwritten;
        Listed outdated;
        for (const auto &listed : shown)
            (listed.second == CardState::outdated ? outdated : overwritten).push_back(listed);
        if (!overwritten.empty()) {
            place_section(updates_section_, kUpdatesSection);
            place_cards(overwritten);
        }
        if (!outdated.empty()) {
            place_section(outdated_section_, kOutdatedSection);
            place_cards(outdated);
        }
        if (shown.empty() && whole) {
            place_quiet_line(empty_line_, u"Žádné dostupné aktualizace."_s);
        }
    }

    if (!query.isEmpty() && shown.empty() && whole)
        place_quiet_line(no_match_line_, u"Žádná hra nenalezena pro \""_s % search % u"\"."_s);
    list_layout_->addStretch();

    const std::unordered_set<QWidget *> now(placed_.begin(), placed_.end());
    for (QWidget *widget : previous) {
        if (!now.contains(widget))
            widget->hide();
    }
    for (QWidget *widget : placed_)
        reveal(widget);
    // Later slices follow each other once the first has started.
    if (!painted_)
        list_->installEventFilter(this);
}

void LibraryPage::complete()
{
    if (retiring_ || !building())
        return;
    ask_later();
    // The cards are made while the page's thread reads: each shows what is known meanwhile (a
    // marked entry as installed, which its state nearly always confirms) and is told its state
    // when it has come.
    const auto make_all = [this] {
        const std::vector<Pending> pending = std::move(pending_);
        pending_.clear();
        for (const Pending &spot : pending)
            make_pending(spot);
    };
    make_all();
    reads_->wait_all();
    take_states();
    // The last states may have laid the list out anew (the updates list shows only then).
    make_all();
    announce_settled();
}

void LibraryPage::make_pending(const Pending &spot)
{
    GameCard *previous = last_made_;
    GameCard *made = card(spot.index);
    // In the focus chain right after the cards made before it, as if made with them.
    if (previous)
        QWidget::setTabOrder(previous->action_btn, made->action_btn);
    const int at = list_layout_->indexOf(spot.item);
    delete list_layout_->takeAt(at);
    list_layout_->insertItem(at, new QWidgetItemV2(made));
    placed_.push_back(made);
    shown_cards_.push_back(made);
    reveal(made);
}

void LibraryPage::build_slice()
{
    slice_queued_ = false;
    if (retiring_ || !building())
        return;
    ask_later();
    // The states first: which section each card goes in may change with them. They come to
    // states_read, which goes on with the cards; a drive that takes longer than
    // kStatesWaitMilliseconds gets the cards with what is known.
    if (reading() && !impatient_) {
        if (!std::exchange(patience_started_, true)) {
            QTimer::singleShot(kStatesWaitMilliseconds, this, [this] {
                impatient_ = true;
                queue_slice();
            });
        }
        return;
    }
    if (pending_.empty()) {
        announce_settled();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    std::size_t made = 0;
    while (made < pending_.size() && (made == 0 || slice.elapsed() < kSliceMilliseconds))
        make_pending(pending_[made++]);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(made));
    // The next slice after this one's layout and paint: a queued call waits behind them.
    if (!pending_.empty())
        queue_slice();
    else
        announce_settled();
}

void LibraryPage::announce_settled()
{
    if (painted_ && !building() && !std::exchange(settled_, true))
        emit settled();
}

bool LibraryPage::eventFilter(QObject *watched, QEvent *event)
{
    // The rest of the states and cards come after the page's first paint.
    if (watched == list_ && event->type() == QEvent::Paint) {
        list_->removeEventFilter(this);
        // The later states are asked by the first slice, after this paint: asking for a
        // large list's takes a while.
        if (building())
            queue_slice();
        painted_ = true;
        announce_settled();
    }
    return QScrollArea::eventFilter(watched, event);
}

GameCard *LibraryPage::card(std::size_t index)
{
    GameCard *&kept = cards_[index];
    if (!kept) {
        // A card wanted before its state goes first in the reads; until it comes the card
        // shows what the marker says.
        if (model_.awaited(index))
            reads_->hurry(index);
        kept = new GameCard(catalogue_[index], jobs_, state_of(index), list_, &caption_sizes());
        last_made_ = kept;
        connect(kept, &GameCard::detail_requested, this, &LibraryPage::detail_requested);
    }
    if (!kept->worker) {
        if (InstallWorker *job = jobs_.running(kept->game.id))
            kept->attach_job(job);
    }
    return kept;
}

void LibraryPage::place(QWidget *widget)
{
    // Every widget of the list is its child already; addWidget would also look for it in every
    // item of the layout, which made each re-listing quadratic in the number of cards.
    list_layout_->addItem(new QWidgetItemV2(widget));
    placed_.push_back(widget);
}

void LibraryPage::reveal(QWidget *widget) const
{
    // Inside a list not yet shown, a widget never hidden appears with the list, laid out once at
    // its real size; showing it now would lay it out at a made-up size first.
    if (list_->isVisible() || widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        widget->show();
}

void LibraryPage::place_quiet_line(QLabel *&label, const QString &text)
{
    if (!label) {
        label = new QLabel(list_);
        // The search text goes in as typed: never markup.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(kQuietLine);
    }
    label->setText(text);
    place(label);
}

void LibraryPage::place_section(Section &section, const QString &text)
{
    if (!section.caption) {
        section.caption = new QLabel(text, list_);
        section.caption->setStyleSheet(kCaption);
        section.line = new QFrame(list_);
        section.line->setFrameShape(QFrame::HLine);
        section.line->setStyleSheet(u"color: "_s % colour::gold_rule % u";"_s);
    }
    place(section.caption);
    place(section.line);
    list_layout_->addSpacing(8);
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
    pending_.clear();
    disconnect(&jobs_, nullptr, this, nullptr);
    placed_.clear();
    shown_cards_.clear();
    last_made_ = nullptr;
    // Out of the layout at once: no deletion then looks for its card among the layout's items.
    while (QLayoutItem *item = list_layout_->takeAt(0))
        delete item;
    std::erase(cards_, nullptr);
    QMetaObject::invokeMethod(this, &LibraryPage::retire_slice, Qt::QueuedConnection);
}

void LibraryPage::retire_slice()
{
    QElapsedTimer slice;
    slice.start();
    while (!cards_.empty() && slice.elapsed() < kSliceMilliseconds) {
        delete cards_.back();
        cards_.pop_back();
    }
    // The allocator sorts what was freed at the first request that its caches cannot serve:
    // one made now has it sorted within this slice, not in the next page's first frame.
    void *volatile block = std::malloc(kSortingRequest);
    std::free(block);
    if (cards_.empty())
        deleteLater();
    else
        QMetaObject::invokeMethod(this, &LibraryPage::retire_slice, Qt::QueuedConnection);
}

GameCard *LibraryPage::card_for(const std::string &entry_id) const
{
    for (GameCard *shown_card : shown_cards_) {
        if (shown_card->game.id == entry_id)
            return shown_card;
    }
    return nullptr;
}

GameCard *LibraryPage::kept_card(const std::string &entry_id) const
{
    const std::optional<std::size_t> index = model_.find(entry_id);
    return index ? cards_[*index] : nullptr;
}
