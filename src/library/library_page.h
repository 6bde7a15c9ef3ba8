#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"
#include "library/card_look.h"
#include "library/core/library_model.h"
#include "library/library_list_model.h"
#include "library/navigation.h"
#include "library/search_field.h"

#include <QModelIndex>
#include <QScrollArea>
#include <QString>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class JobManager;
class LibraryList;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class StateReads;

// "⚠ {n} {češtin/češtiny/čeština} potřebuje pozornost: {a} přepsala aktualizace hry, {b} má novou
// verzi." with the noun's Czech plural for n (1, 2–4, 5 and more) and a part whose count is 0
// left out.
QString attention_text(int overwritten, int outdated);

// The content page of the library filters: title, statistics, search field and the list of
// game cards, grouped by installation state. The page is a view of its model
// (library::LibraryModel), whose states a thread of the page's reads (StateReads), each entry's
// once and again after a job; the list (LibraryList over LibraryListModel and LibraryFilter),
// the counts and the sections follow them as they come. A search keystroke filters the list
// again from the states known, without the disk. The page starts no job itself: it asks for
// one (job_requested), and shows the jobs that run.
class LibraryPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryPage)

public:
    // `filter_key` is one of the library keys of the navigation table; `search` the text the
    // search field starts with. The catalogue and the job owner must outlive the page.
    LibraryPage(const QString &filter_key, const QString &search, JobManager &jobs, QWidget *parent,
        std::span<const GameEntry> catalogue);
    ~LibraryPage() override;

    QFrame *stat_card(const QString &icon, const QString &caption, const QString &value);
    void rebuild_games(const QString &search = QString());
    void on_search(const QString &text);
    // Reads the translations' state again for the statistics and the list (after a job's
    // success).
    void refresh();
    // A job of the entry ended: its row takes presses again and shows the state read afresh.
    void job_ended(const std::string &entry_id, bool success);
    // The entry's row shows the job's latest message to assistive tools.
    void job_progress(const std::string &entry_id, const QString &message);
    // How far the entry's job has got (0 to 1, below 0: not known) and a line beside its bar.
    void show_progress(const std::string &entry_id, double fraction, const QString &text);
    const library::LibraryModel &model() const { return model_; }

    const QString &filter_key() const { return filter_key_; }
    SearchField *search_field() const { return search_; }
    // A new page waits briefly for the states of its first screenful, and the rest come after
    // its first paint. This waits for the states still to come, however long their drive
    // takes (tests, benchmarks); the accessors below answer the page as it stands.
    void complete();
    // Whether states are still to come.
    bool building() const { return reading(); }
    // Whether states are still to come: some never read, or read again after a job.
    bool reading() const { return model_.pending() || model_.awaiting(); }
    // How long a new page waits for the states of its first screenful before its first paint.
    static constexpr int kFirstScreenfulWaitMilliseconds = 50;

    // The list and its rows.
    LibraryList *list() const { return list_; }
    LibraryListModel &rows() { return rows_; }
    LibraryFilter &shown_rows() const { return *shown_; }
    // The entry's row in the list as it stands (invalid while it is not shown).
    QModelIndex row_of(const std::string &entry_id) const;

    // The notice above the statistics while any translation needs attention, and its
    // "⟳ Opravit vše"; hidden otherwise.
    QFrame *attention_notice() const { return notice_; }
    // What a first start needs to be told, above the statistics: that Steam was not found, or
    // that it holds none of the catalogue's games; nothing otherwise.
    enum class StartNotice { none, no_steam, no_games };
    void show_start_notice(StartNotice notice);
    QFrame *start_notice() const { return start_notice_; }
    QPushButton *repair_all_button() const { return repair_all_; }
    // What "⟳ Opravit vše" takes on, from the states the page's thread read: a repair for an
    // overwritten translation (it installs the catalogue's, so it brings a newer one as well),
    // an update for an outdated one. The button shows once every state is read; a caller that
    // comes sooner waits for the rest.
    std::vector<std::pair<const GameEntry *, JobAction>> needing_attention();

    // Takes a replaced page out of sight at once. Keyboard focus inside it passes to
    // `successor`: its search field when it is a library page, else the page itself; without
    // one, nowhere.
    void step_aside(QWidget *successor);
    // Takes a replaced page down.
    void retire();

signals:
    // The page has been painted and has read all it shows: work that must not delay it
    // (taking down the page it replaced) may start.
    void settled();
    // "⟳ Opravit vše" was pressed.
    void repair_all_requested();
    // The start notice's way to the settings page was pressed.
    void settings_requested();
    void search_changed(const QString &text);
    void detail_requested(const GameEntry &game);
    // A row's action was pressed: the job it asks for.
    void job_requested(const GameEntry &game, JobAction action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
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
    // Takes the states read so far into the model, and shows them on their rows; once the
    // last has come, the counts.
    void take_states();
    void states_read();
    CardState state_of(std::size_t index) const;
    bool matches(const GameEntry &entry, const QString &query) const;
    // The rows of the entries show the states known, and the list is placed again.
    void show_states(const std::vector<std::size_t> &entries);
    // The statistics and the notice, from the states read.
    void show_counts();
    void show_attention(const library::Counts &counts);
    void show_repair_ready();
    void announce_settled();
    void cancel_job(std::size_t entry);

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
    QFrame *start_notice_ = nullptr;
    QLabel *start_notice_text_ = nullptr;
    QPushButton *start_notice_button_ = nullptr;
    QSpacerItem *start_notice_spacing_ = nullptr;
    QPushButton *repair_all_ = nullptr;
    QSpacerItem *notice_spacing_ = nullptr;
    library::LibraryModel model_;
    LibraryListModel rows_;
    LibraryFilter *shown_ = nullptr;
    LibraryList *list_ = nullptr;
    StateReads *reads_ = nullptr;
    std::vector<std::size_t> later_reads_;
    bool painted_ = false;
    bool settled_ = false;
    bool retiring_ = false;
};
