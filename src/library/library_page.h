#pragma once

#include "catalogue/catalogue.h"
#include "library/core/library_model.h"
#include "library/game_card.h"
#include "library/navigation.h"
#include "library/search_field.h"

#include <QScrollArea>
#include <QString>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class GameCard;
class JobManager;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class StateReads;

// "⚠ {n} {češtin/češtiny/čeština} potřebuje pozornost: {a} přepsala aktualizace hry, {b} má novou
// verzi." with the noun's Czech plural for n (1, 2–4, 5 and more) and a part whose count is 0
// left out.
QString attention_text(int overwritten, int outdated);

// The content page of the library filters: title, statistics, search field and the card list,
// grouped by installation state. Each entry's card is built the first time the list shows it
// and kept. The page is a view of its model (library::LibraryModel), whose states a thread of
// the page's reads (StateReads), each entry's once and again after a job; the cards, the
// counts and the lists follow them as they come. A search keystroke lays the list out again
// from the cards and the states known, without the disk.
class LibraryPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryPage)

public:
    // `filter_key` is one of the library keys of the navigation table; `search` the text the
    // search field starts with. The catalogue and the job owner must outlive the page.
    LibraryPage(const QString &filter_key, const QString &search, JobManager &jobs, QWidget *parent,
        std::span<const GameEntry> catalogue);

    QFrame *stat_card(const QString &icon, const QString &caption, const QString &value);
    void rebuild_games(const QString &search = QString());
    void on_search(const QString &text);
    // Reads the translations' state again for the statistics and the list (after a job's
    // success).
    void refresh();
    // A job of the entry ended: its card is usable again and shows the state read afresh.
    void job_ended(const std::string &entry_id, bool success);
    // The entry's card, when the page has built it, shows the job's latest message.
    void job_progress(const std::string &entry_id, const QString &message);
    const library::LibraryModel &model() const { return model_; }

    const QString &filter_key() const { return filter_key_; }
    SearchField *search_field() const { return search_; }
    // A new page builds the cards of its first screenful at once, and the others after its
    // first paint, a slice between frames, so that the window shows sooner and never stalls;
    // the statistics and the notice follow once every state is read. This waits for the
    // states still to come, however long their drive takes, and does the rest now (tests,
    // benchmarks); the accessors below answer the page as it stands.
    void complete();
    // Whether states or cards are still to come.
    bool building() const { return !pending_.empty() || reading(); }
    // Whether states are still to come: some never read, or read again after a job.
    bool reading() const { return model_.pending() || model_.awaiting(); }
    // How long a new page waits for the states of its first screenful before its first paint,
    // and how long after it the later cards wait for every state before they come with what is
    // known (see the constructor).
    static constexpr int kFirstScreenfulWaitMilliseconds = 50;
    static constexpr int kStatesWaitMilliseconds = 500;
    // The time one slice of later work may take, leaving the frame room for its layout and paint
    // even on a busy machine (with 6 ms, frames of a 390-entry list reached 18 ms under load).
    static constexpr int kSliceMilliseconds = 4;
    QVBoxLayout *list_layout() const { return list_layout_; }
    // The card of an entry in the list as it stands, or nullptr (also while it waits in a spacer).
    GameCard *card_for(const std::string &entry_id) const;
    // The entry's card whether shown or not, or nullptr when the page has not built it.
    GameCard *kept_card(const std::string &entry_id) const;

    // The notice above the statistics while any translation needs attention, and its
    // "⟳ Opravit vše"; hidden otherwise.
    QFrame *attention_notice() const { return notice_; }
    QPushButton *repair_all_button() const { return repair_all_; }
    // What "⟳ Opravit vše" takes on, from the states the page's thread read: a repair for an
    // overwritten translation (it installs the catalogue's, so it brings a newer one as well),
    // an update for an outdated one. The button shows once every state is read; a caller that
    // comes sooner waits for the rest.
    std::vector<std::pair<const GameEntry *, JobAction>> needing_attention();

    // Takes a replaced page out of sight at once, cheaply: moved past its parent's edge rather
    // than hidden, since hiding sends an event to each of its widgets (a frame's worth for a
    // full list). Keyboard focus inside it passes to `successor`: its search field when it is a
    // library page, else the page itself; without one, nowhere.
    void step_aside(QWidget *successor);
    // Takes a replaced page down: out of sight at once, its cards deleted a slice at a time
    // between frames (a full list takes about as long to delete as to build), then the page
    // itself.
    void retire();

signals:
    // The page has been painted and has read and built all it shows: work that must not delay
    // it (taking down the page it replaced) may start.
    void settled();
    // "⟳ Opravit vše" was pressed.
    void repair_all_requested();
    void search_changed(const QString &text);
    void detail_requested(const GameEntry &game);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Section {
        QLabel *caption = nullptr;
        QFrame *line = nullptr;
    };

    // A card still to be built, and the spacer holding its place.
    struct Pending {
        QSpacerItem *item = nullptr;
        std::size_t index = 0;
    };

    // Lays the list out again from the states known; the first `eager` cards not built yet are
    // built, the others wait in spacers (-1: every card is built).
    void relist(const QString &search, int eager = -1);
    // Asks for every state still to be read: first those of the first `cards` entries of the
    // list that `search` leaves (none with -1), then the others in catalogue order. Returns
    // how many went first.
    std::size_t ask_unread(const QString &search, int cards);
    // Asks for the states that wait for the first paint: the next that the list shows under
    // `search` (false when none is left), or all of them.
    bool ask_next(const QString &search);
    void ask_later();
    // Whether the first `cards` entries that the list shows under `search` are read.
    bool first_screenful_read(const QString &search, int cards) const;
    // Takes the states read so far into the model, and shows them on their cards; once the
    // last has come, the counts, and again the list, as far as the states change it.
    void take_states();
    void states_read();
    // One slice of build_slice, after those already queued.
    void queue_slice();
    CardState state_of(std::size_t index) const;
    bool matches(const GameEntry &entry, const QString &query) const;
    GameCard *card(std::size_t index);
    void place(QWidget *widget);
    // Shows a widget of the list (see the definition for when that waits for the list).
    void reveal(QWidget *widget) const;
    // Builds pending cards, first to last, for about kSliceMilliseconds; the rest wait for the
    // next slice.
    void build_slice();
    void make_pending(const Pending &spot);
    void place_section(Section &section, const QString &text);
    void place_quiet_line(QLabel *&label, const QString &text);
    // The statistics and the notice, from the states read.
    void show_counts();
    void show_attention(const library::Counts &counts);
    void retire_slice();
    void announce_settled();

    const QString filter_key_;
    const std::optional<navigation::Item> filter_;
    JobManager &jobs_;
    const std::span<const GameEntry> catalogue_;
    SearchField *search_ = nullptr;
    QWidget *stats_row_ = nullptr;
    QFrame *installed_stat_ = nullptr;
    QFrame *updates_stat_ = nullptr;
    QFrame *notice_ = nullptr;
    QLabel *notice_text_ = nullptr;
    QPushButton *repair_all_ = nullptr;
    QSpacerItem *notice_spacing_ = nullptr;
    QWidget *list_ = nullptr;
    QVBoxLayout *list_layout_ = nullptr;
    library::LibraryModel model_;
    StateReads *reads_ = nullptr;
    std::vector<std::size_t> later_reads_;
    // Whether the list has been made once: a state that comes later may move its entry.
    bool listed_ = false;
    // After a refresh, the list is made again when the states read anew have all come.
    bool relist_when_read_ = false;
    // The later cards have waited long enough for the states (kStatesWaitMilliseconds).
    bool impatient_ = false;
    bool patience_started_ = false;
    bool slice_queued_ = false;
    // Whether a state read after the first listing put its entry in another section than its
    // marker had.
    bool misplaced_ = false;
    // Built on first show, by catalogue position.
    std::vector<GameCard *> cards_;
    bool painted_ = false;
    bool settled_ = false;
    bool retiring_ = false;
    GameCard *last_made_ = nullptr;
    // Cards the first listing may build before the page is painted; -1 once it is made.
    int first_screenful_ = -1;
    std::vector<Pending> pending_;
    Section installed_section_;
    Section available_section_;
    Section updates_section_;
    Section outdated_section_;
    QLabel *empty_line_ = nullptr;
    QLabel *no_match_line_ = nullptr;
    // What the list shows now.
    std::vector<QWidget *> placed_;
    std::vector<GameCard *> shown_cards_;
};
