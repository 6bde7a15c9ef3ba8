#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"
#include "install/job_message.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <map>
#include <memory>
#include <string>

class CatalogueUpdate;
class DetailPanel;
class KeyboardNavigation;
class JobManager;
class QFrame;
class QCloseEvent;
class QMessageBox;
class QPushButton;
class RepairQueue;
class SettingsFile;
class StartRecovery;
class StateFetch;

// The question on closing while the jobs of these games run: "Zavřít" (returned) or
// "Pokračovat", the default, which keeps them.
QPushButton *ask_before_closing(QMessageBox &box, const QStringList &games);

// The one window: header, body row (sidebar, content page, detail panel) and status bar. It
// owns the view state that the pages share, builds each page from it and wires the pages'
// signals back to it; the pages themselves know nothing of the window.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    MainWindow();
    ~MainWindow() override;

    void setup_ui();
    // Shows the state of the disk in the library page for `active_filter`: the page shown is
    // read again in place when it is that filter's, built anew otherwise. Pages that are not
    // the library stay.
    void refresh_content();
    QFrame *make_header();
    void check_for_updates();
    QFrame *make_sidebar();
    QWidget *make_content();
    QFrame *make_detail_panel();
    void _show_detail_placeholder();
    // Asks for the game's state; the panel shows it once read (see StateFetch::ready).
    void show_game_detail(const GameEntry &game);
    const StateFetch *detail_reads() const { return detail_reads_; }
    void show_news();
    void show_settings();
    void show_log();
    QWidget *make_news_page();
    void _render_changelog(const QJsonValue &document);
    QWidget *make_settings_page();
    QWidget *make_log_page();
    void show_bug_report();
    QFrame *make_log_bar();

    // View state shared by the pages; touched on the interface thread only.
    QString active_filter;
    QString _search_query;
    QString steam_path_override;
    QStringList log_history;
    QPointer<QFrame> detail_panel;
    QWidget *content_widget = nullptr;
    QHBoxLayout *body_layout = nullptr;
    QLabel *log_label = nullptr;
    // The detail panel's and the news page's contents, while they exist.
    QPointer<QVBoxLayout> _detail_layout;
    QPointer<QVBoxLayout> _news_layout;

    // The long-lived owner of running jobs; cards start their jobs through it.
    JobManager &jobs() { return *jobs_; }

    // Adds "HH:MM:SS · {source} · {message}" to log_history.
    void add_log(const QString &source, const QString &message);

    // Whether the key names one of the library filters (as opposed to a page).
    static bool is_library_key(const QString &key);

    // Job messages and results, relayed by the job owner whatever became of the card that
    // started the job.
    void on_job_progress(const QString &entry_id, JobAction action, const JobMessage &message);
    void on_job_done(const QString &entry_id, JobAction action, bool success);

    QFrame *sidebar() const { return sidebar_; }
    // The window's parts in reading order: header, sidebar, content page, detail panel.
    QList<QWidget *> reading_order() const;
    KeyboardNavigation &keyboard() { return *keyboard_; }
    // The catalogue the window shows; the pages get it from here.
    const Catalogue &catalogue() const { return *catalogue_; }
    // Looks for a newer signed catalogue in the background (once after the first paint, and on
    // "⟳ Obnovit katalog").
    void check_catalogue();
    // Takes a newer catalogue: an open library page is rebuilt in its place with its search
    // text and scroll position; running jobs keep their cards.
    void apply_catalogue(std::shared_ptr<const Catalogue> next);
    CatalogueUpdate &catalogue_update() { return *catalogue_update_; }

    // "⟳ Opravit vše": repairs every overwritten translation and updates every outdated one, as
    // one queue; does nothing while the queue runs.
    void repair_all();
    // Starts the job a row, the detail panel or the keys asked for (unless one runs for the game).
    void start_job(const GameEntry &game, JobAction action);
    RepairQueue &repair_queue() { return *repair_queue_; }

    // Whether the start's recovery of unfinished jobs still runs: until it ends, the library
    // shows a line in place of its cards, so that no card reads the disk and no job starts.
    bool recovering() const;

    // Puts `page` in the content place. A library page it replaces is taken down after the new
    // page's first paint, a slice at a time.
    void replace_content(QWidget *page);

    // "⬇ Běží 2 instalace", "⬇ Běží 5 instalací": the status while several jobs run.
    static QString running_jobs_text(int count);
    // A job that ran this long before it ended asks for attention when the window is not in front.
    static constexpr std::chrono::seconds kLongJob { 10 };

signals:
    // The start's recovery has ended and the library shows its cards.
    void recovered();

protected:
    // Closing while a job runs asks first; a close that goes ahead keeps the window's place.
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's size limits and first size within the screen it opens on, and its place and
    // size from the last run where they fit a screen that is there now.
    void fit_to_screen();
    void restore_geometry();
    // The status bar's line; a countdown that was running stops.
    void show_status(const QString &text);
    void count_down();
    void replace_sidebar();
    // The library's place while the start's recovery runs.
    QWidget *make_waiting_page();
    void recovery_ended();
    // Shows a part that has just taken another's place in the layout, at its place, at once.
    void show_in_place(QWidget &part);
    // The header's small mark on "⬇ Zkontrolovat aktualizace" while the catalogue in use holds a
    // signed release newer than this program.
    void show_update_badge();
    void show_library();
    void show_page(QWidget *page);
    // Shows `next`, which already holds the dropped games, in place of the catalogue in use.
    void show_catalogue(std::shared_ptr<const Catalogue> next);
    // A game the catalogue dropped keeps its card only while a record or a journal of it is
    // left: once its uninstall, or the discarding of its journal, took the last, the card goes,
    // for it would offer an install that has nowhere to download from. Called for the game whose
    // job ended or whose journal went; true when the list changed and the page was rebuilt.
    bool settle_dropped_games(const QString &entry_id);

    QFrame *header_ = nullptr;
    QFrame *sidebar_ = nullptr;
    QPointer<DetailPanel> details_;
    KeyboardNavigation *keyboard_ = nullptr;
    // Members go before the base class's child widgets, so every job has ended and been
    // joined before any widget is destroyed.
    std::unique_ptr<JobManager> jobs_;
    std::shared_ptr<const Catalogue> catalogue_;
    // The catalogue as signed (or built in), without the dropped games that `catalogue_` adds.
    std::shared_ptr<const Catalogue> listed_;
    CatalogueUpdate *catalogue_update_ = nullptr;
    RepairQueue *repair_queue_ = nullptr;
    StateFetch *detail_reads_ = nullptr;
    // The game the detail panel shows, or was asked to (empty: the hint).
    std::string detail_game_;
    StartRecovery *recovery_ = nullptr;

    // No second update check while one runs.
    bool update_check_running_ = false;

    std::unique_ptr<SettingsFile> settings_;
    // What each running job has said, for the status once it has ended: its last line, its
    // failure and whether the player cancelled it; and how long it has run.
    struct JobEnd {
        QString last;
        QString failure;
        bool cancelled = false;
        QElapsedTimer clock;
    };
    std::map<QString, JobEnd> job_ends_;
    // A retry's wait, counted down in the status bar.
    QTimer countdown_timer_;
    JobMessage countdown_message_;
    int countdown_left_ = 0;
};
