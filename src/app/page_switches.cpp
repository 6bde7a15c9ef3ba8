// The window's side of each page: building it from the view state, and wiring what it reports
// back into that state.
#include "app/mainwindow.h"
#include "app/settings_file.h"
#include "install/install_worker.h"
#include "install/job_manager.h"
#include "install/progress_text.h"
#include "install/run_then.h"
#include "library/core/app_data.h"
#include "library/detail_panel.h"
#include "library/game_card.h"
#include "library/library_page.h"
#include "library/repair_queue.h"
#include "library/state_fetch.h"
#include "online/catalogue_update.h"
#include "online/news_page.h"
#include "online/update_check.h"
#include "pages/bug_report.h"
#include "pages/log_page.h"
#include "pages/settings_page.h"
#include "pages/ui_hooks.h"
#include "platform/paths.h"
#include "steam/discovery.h"

#include <QScopeGuard>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace Qt::StringLiterals;

QWidget *MainWindow::make_content()
{
    if (recovering())
        return make_waiting_page();
    auto *page = new LibraryPage(active_filter, _search_query, *jobs_, centralWidget(), catalogue_->games);
    connect(page, &LibraryPage::search_changed, this, [this](const QString &text) { _search_query = text; });
    connect(page, &LibraryPage::detail_requested, this, &MainWindow::show_game_detail);
    connect(page, &LibraryPage::repair_all_requested, this, &MainWindow::repair_all);
    connect(page, &LibraryPage::settings_requested, this, [this] {
        show_settings();
        replace_sidebar();
    });
    // Whether Steam is there at all, and holds any game of the catalogue: read away from the
    // interface thread (Steam's records may lie on a drive slow to answer), told above the
    // statistics when either is missing.
    async::run_then(
        page,
        [catalogue = catalogue_] {
            const std::vector<std::string> libraries = steam_libraries();
            if (libraries.empty())
                return LibraryPage::StartNotice::no_steam;
            for (const GameEntry &game : catalogue->games) {
                if (find_steam_app(game.steam_id, libraries))
                    return LibraryPage::StartNotice::none;
            }
            return LibraryPage::StartNotice::no_games;
        },
        [page](LibraryPage::StartNotice notice) { page->show_start_notice(notice); });
    connect(page, &LibraryPage::job_requested, this, &MainWindow::start_job);
    return page;
}

void MainWindow::repair_all()
{
    if (repair_queue_->running())
        return;
    // The library's own states: read on its page's thread, never here, where a slow drive
    // would stop the window.
    auto *page = qobject_cast<LibraryPage *>(content_widget);
    if (!page)
        return;
    std::vector<RepairQueue::Item> items;
    for (const auto &[entry, action] : page->needing_attention())
        items.push_back({ *entry, action });
    repair_queue_->start(std::move(items));
}

void MainWindow::start_job(const GameEntry &game, JobAction action)
{
    // The one place a press becomes a job: the JobManager refuses a second one for a game whose
    // job runs, and the page marks the game's row busy as the job is made.
    jobs_->start(game, action);
}

void MainWindow::show_library()
{
    replace_content(make_content());
}

QFrame *MainWindow::make_detail_panel()
{
    auto *panel = new DetailPanel;
    details_ = panel;
    connect(panel, &DetailPanel::uninstall_requested, this, [this](const QString &entry_id) {
        const std::string id = entry_id.toStdString();
        if (const GameEntry *entry = catalogue_->find(id))
            start_job(*entry, JobAction::uninstall);
    });
    connect(panel, &DetailPanel::install_from_files_requested, this,
        [this](const QString &entry_id, const QStringList &catalogue_paths, const QStringList &local_paths) {
            const GameEntry *entry = catalogue_->find(entry_id.toStdString());
            if (!entry)
                return;
            std::map<std::string, std::filesystem::path> files;
            for (qsizetype i = 0; i < catalogue_paths.size() && i < local_paths.size(); ++i)
                files[catalogue_paths[i].toStdString()] = platform::path_from_utf8(local_paths[i].toStdString());
            jobs_->start(*entry, JobAction::install, [&files](InstallWorker &job) { job.set_local_files(files); });
        });
    _detail_layout = panel->contents();
    _show_detail_placeholder();
    return panel;
}

void MainWindow::_show_detail_placeholder()
{
    detail_game_.clear();
    detail_reads_->cancel();
    if (details_)
        details_->show_placeholder();
}

void MainWindow::show_game_detail(const GameEntry &game)
{
    // Read afresh on every press, away from the interface thread; the panel shows the game once
    // its state is in.
    detail_game_ = game.id;
    detail_reads_->request(game);
}

void MainWindow::show_page(QWidget *page)
{
    if (detail_panel)
        detail_panel->hide();
    replace_content(page);
}

void MainWindow::show_news()
{
    active_filter = u"news"_s;
    show_page(make_news_page());
}

void MainWindow::show_settings()
{
    active_filter = u"settings"_s;
    show_page(make_settings_page());
}

void MainWindow::show_log()
{
    active_filter = u"log"_s;
    show_page(make_log_page());
}

QWidget *MainWindow::make_news_page()
{
    auto *page = new NewsPage;
    _news_layout = page->contents();
    connect(page, &NewsPage::failed, this, [this](const QString &reason) { add_log(u"Novinky"_s, reason); });
    return page;
}

void MainWindow::_render_changelog(const QJsonValue &document)
{
    if (auto *page = qobject_cast<NewsPage *>(content_widget))
        page->render_changelog(document);
}

QWidget *MainWindow::make_settings_page()
{
    auto *page = new SettingsPage(steam_path_override);
    // The cache may hold thousands of files, or lie on a drive slow to answer: it is walked and
    // emptied off the interface thread, and the page shows the size when it comes. Whatever a
    // clearing could not remove (held open by a running job, or protected) stays, and the size
    // says how much of it there is; "0 B" once the folder is gone.
    async::run_then(
        page, [] { return cache_size_text(); }, [page](const QString &size) { page->show_cache_size(size); });
    connect(page, &SettingsPage::cache_clear_requested, this, [page] {
        async::run_then(
            page,
            [] {
                library::clear_cache();
                return cache_size_text();
            },
            [page](const QString &size) { page->show_cache_size(size); });
    });
    // The folder may lie on a drive slow to answer: it is looked at off the interface thread.
    page->set_library_check([page, catalogue = catalogue_](const QString &path, SettingsPage::LibraryAnswer answer) {
        async::run_then(
            page,
            [catalogue, folder = path.toStdString()]() -> std::optional<int> {
                const std::optional<std::string> steamapps = library_steamapps(folder);
                if (!steamapps)
                    return std::nullopt;
                const std::vector<std::string> library { *steamapps };
                int games = 0;
                for (const GameEntry &game : catalogue->games)
                    games += find_steam_app(game.steam_id, library) ? 1 : 0;
                return games;
            },
            [answer = std::move(answer)](std::optional<int> games) { answer(games); });
    });
    connect(page, &SettingsPage::steam_path_saved, this, [this](const QString &path) {
        steam_path_override = path;
        settings_->set_steam_library(path);
    });
    page->show_catalogue_check(catalogue_update_->last_success());
    page->show_catalogue_expiry(CatalogueUpdate::expiry_warning(*catalogue_));
    page->show_catalogue_save_error(catalogue_update_->save_error());
    connect(page, &SettingsPage::catalogue_refresh_requested, this, &MainWindow::check_catalogue);
    return page;
}

QWidget *MainWindow::make_log_page()
{
    auto *page = new LogPage(log_history);
    // show_log schedules the page for deletion; it is not destroyed inside its own handler.
    connect(page, &LogPage::clear_requested, this, [this] {
        log_history.clear();
        show_log();
    });
    return page;
}

void MainWindow::show_bug_report()
{
    BugReportDialog dialog(this, log_history);
    ui_hooks::exec_modal(dialog);
}

void MainWindow::check_for_updates()
{
    // The check waits in a nested event loop; a second press meanwhile must not start another.
    if (update_check_running_)
        return;
    update_check_running_ = true;
    const auto done = qScopeGuard([this] { update_check_running_ = false; });
    const ReleaseRecord *release = vouched_release(*catalogue_, utc_now());
    online::check_for_updates(this,
        { release ? std::optional(*release) : std::nullopt, [this] { return jobs_->any_running(); } },
        [this](const QString &message) { add_log(u"Aktualizace"_s, message); });
}

namespace {

QString job_game_name(JobManager &jobs, const Catalogue &catalogue, const QString &entry_id)
{
    const std::string id = entry_id.toStdString();
    if (InstallWorker *job = jobs.running(id))
        return QString::fromStdString(job->game.name.value_or(std::string()));
    if (const GameEntry *entry = catalogue.find(id))
        return QString::fromStdString(entry->name.value_or(std::string()));
    return entry_id;
}

} // namespace

QString MainWindow::running_jobs_text(int count)
{
    // Czech counts: 2 to 4 "instalace", 5 and more "instalací".
    return u"⬇ Běží "_s % QString::number(count) % (count >= 2 && count <= 4 ? u" instalace"_s : u" instalací"_s);
}

void MainWindow::show_status(const QString &text)
{
    countdown_timer_.stop();
    log_label->setText(text);
}

void MainWindow::count_down()
{
    if (--countdown_left_ <= 0) {
        countdown_timer_.stop();
        return;
    }
    log_label->setText(countdown_message_.counting_down(countdown_left_));
}

// The window, not the card, routes job messages: the card that started a job may be gone by
// then, and each message must reach the log, the status bar or the box once.
void MainWindow::on_job_progress(const QString &entry_id, JobAction, const JobMessage &message)
{
    const QString game = job_game_name(*jobs_, *catalogue_, entry_id);
    add_log(game, message.text);
    JobEnd &end = job_ends_[entry_id];
    if (!end.clock.isValid())
        end.clock.start();
    // Every job's failure gets its box, an uninstall's too: a failure reported only on the log
    // page goes unseen while the card and the status bar still tell of the last success. The
    // queue's jobs share one box at its end.
    // Hidden cards of the page count too: a search may hide a card while its job runs.
    if (auto *page = qobject_cast<LibraryPage *>(content_widget)) {
        page->job_progress(entry_id.toStdString(), message.text);
        // The card's bar and line show the whole job, by the bytes of all its files.
        if (message.kind == JobMessage::Kind::progress && message.job_fraction >= 0)
            page->show_progress(entry_id.toStdString(), message.job_fraction, message.line);
    }
    if (message.kind == JobMessage::Kind::failure) {
        end.failure = message.text;
        const InstallWorker *job = jobs_->running(entry_id.toStdString());
        end.cancelled = job && job->cancelled();
        // The player's own cancel is no error: the status says it once the job has ended.
        // The box is titled "Chyba" already: the job's "Chyba: " is not said twice.
        if (!end.cancelled && !repair_queue_->holds(entry_id))
            show_job_error(
                this, message.text.startsWith(u"❌ Chyba: "_s) ? u"❌ "_s + message.text.mid(9) : message.text);
        return;
    }
    end.last = message.kind == JobMessage::Kind::progress ? QString() : message.text;
    if (const int running = int(jobs_->running_jobs().size()); running >= 2) {
        show_status(running_jobs_text(running));
        return;
    }
    if (message.kind == JobMessage::Kind::progress && !message.line.isEmpty()) {
        show_status(u"⬇ "_s % game % u": "_s % progress_text::percent(message.job_fraction) % u" · "_s % message.line);
        return;
    }
    show_status(message.text);
    if (message.countdown > 0) {
        countdown_message_ = message;
        countdown_left_ = message.countdown;
        countdown_timer_.start();
    }
}

void MainWindow::on_job_done(const QString &entry_id, JobAction, bool success)
{
    JobEnd end;
    if (const auto it = job_ends_.find(entry_id); it != job_ends_.end()) {
        end = std::move(it->second);
        job_ends_.erase(it);
    }
    // How the job ended, in place of whatever it last said it was doing.
    if (success && !end.last.isEmpty())
        show_status(end.last);
    else if (!success && end.cancelled)
        show_status(u"✖ Instalace zrušena."_s);
    else if (!success)
        show_status(end.failure.isEmpty()
                ? u"❌ "_s % job_game_name(*jobs_, *catalogue_, entry_id) % u": nepodařilo se"_s
                : end.failure);
    if (auto *page = qobject_cast<LibraryPage *>(content_widget))
        page->job_ended(entry_id.toStdString(), success);
    // The panel follows the game it shows: a job may have changed its state (its own, or a
    // shared file's), which is read again without another press.
    if (!detail_game_.empty()) {
        if (const GameEntry *shown = catalogue_->find(detail_game_))
            detail_reads_->request(*shown);
    }
    if (end.clock.isValid() && end.clock.elapsed() >= std::chrono::milliseconds(kLongJob).count() && !isActiveWindow())
        ui_hooks::alert(this);
    if (settle_dropped_games(entry_id))
        return;
    if (success)
        refresh_content();
}
