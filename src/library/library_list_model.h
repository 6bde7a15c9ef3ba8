#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"
#include "library/card_look.h"
#include "library/navigation.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The library list's rows: one per catalogue entry (in catalogue order, the first rows), then
// the section captions and the quiet lines, which LibraryFilter places and shows. What a row
// shows comes from its roles; the view and its delegate keep nothing of their own.
class LibraryListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryListModel)

public:
    enum class Kind {
        card,
        caption,
        quiet,
    };
    // The sections in their order on the page.
    enum class Section {
        installed,
        available,
        overwritten,
        outdated,
    };
    // The quiet lines in their order under the sections.
    enum class Quiet {
        none_installed,
        all_installed,
        no_updates,
        no_match,
    };
    static constexpr int kSections = 4;
    static constexpr int kQuietLines = 4;

    enum Role {
        KindRole = Qt::UserRole + 1,
        EntryIdRole,
        IconRole,
        EngineRole,
        BadgeRole,
        BadgeLookRole, // BadgeLook
        StateRole, // CardState
        ActionRole, // the action's caption, or the busy caption while its job runs
        JobRole, // the JobAction the action starts, or -1: none now
        ActsRole, // the action takes a press now
        GoldRole, // the action's look
        BusyRole, // a job of the entry runs: its action takes no press
        CancelRole, // the running job can be stopped, and has not been asked to
        ProgressRole, // the job's share done, 0 to 1, or below 0 while not known
        ProgressTextRole, // a line beside the busy bar (amounts, speed); empty: none
    };

    // `catalogue` must outlive the model.
    explicit LibraryListModel(std::span<const GameEntry> catalogue, QObject *parent = nullptr);

    std::span<const GameEntry> catalogue() const { return catalogue_; }
    std::optional<std::size_t> find(const std::string &id) const;
    int caption_row(Section section) const { return int(catalogue_.size()) + int(section); }
    int quiet_row(Quiet line) const { return int(catalogue_.size()) + kSections + int(line); }
    Kind kind(int row) const;

    // What an entry's row shows; `attention`: it belongs to the updates list.
    void set_state(std::size_t index, CardState state, bool attention);
    // Many at once, told in one change: a page takes its states in batches.
    struct StateOf {
        std::size_t index;
        CardState state;
        bool attention;
    };
    void set_states(const std::vector<StateOf> &states);
    CardState state(std::size_t index) const { return rows_[index].state; }
    bool attention(std::size_t index) const { return rows_[index].attention; }
    // A job of the entry runs (`job`), or none; a new job starts with no progress known.
    void set_busy(std::size_t index, std::optional<JobAction> job);
    std::optional<JobAction> busy(std::size_t index) const { return rows_[index].job; }
    void set_progress(std::size_t index, double fraction, const QString &text);
    // The running job was asked to stop: its cancel takes no more presses.
    void set_cancel_asked(std::size_t index);
    // The running job's latest message, for assistive tools (Qt::StatusTipRole).
    void set_job_message(std::size_t index, const QString &message);
    const QString &lower_name(std::size_t index) const { return rows_[index].lower_name; }
    const QString &lower_engine(std::size_t index) const { return rows_[index].lower_engine; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row {
        QString name;
        QString icon;
        QString engine;
        QString lower_name;
        QString lower_engine;
        CardState state = CardState::available;
        bool attention = false;
        std::optional<JobAction> job;
        bool cancel_asked = false;
        double progress = -1;
        QString progress_text;
        QString message;
    };

    void changed(std::size_t index);

    std::span<const GameEntry> catalogue_;
    std::vector<Row> rows_;
};

// The sidebar's filter and the search over the library list, and its sections: which rows show
// and in what order, as the page has always laid them out. The search is a plain lower-cased
// substring of the name, without accent folding.
class LibraryFilter final : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryFilter)

public:
    // `filter`: the library filter shown, or none (a page key: nothing is listed).
    LibraryFilter(LibraryListModel &source, std::optional<navigation::Item> filter, QObject *parent = nullptr);

    // The search text exactly as typed.
    void set_search(const QString &text);
    const QString &search() const { return search_; }
    // Whether every state is read: the updates list, made of the states, and the lines that say
    // a list is empty, wait for it.
    void set_complete(bool complete);
    // Places the rows again after states changed.
    void refilter();

    // The entry shown at a row of this model, if it is a card.
    std::optional<std::size_t> entry_at(const QModelIndex &index) const;
    QModelIndex index_of(std::size_t entry) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void place();

    LibraryListModel &source_;
    const std::optional<navigation::Item> filter_;
    QString search_;
    bool complete_ = true;
    // By source row: whether it shows, and its place.
    std::vector<bool> shown_;
    std::vector<std::int64_t> order_;
};
