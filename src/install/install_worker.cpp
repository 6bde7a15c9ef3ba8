/*
 * Runs one job for one game entry on its own thread: it tallies the files, hands the work to
 * install_job with callbacks into this object, and reports a single success flag. Messages from
 * those callbacks go into a locked outbox, which the thread owning the worker empties and
 * re-emits. A file comes from a local copy or from a list of sources tried in order, where a
 * refusal leads on to the next and other failures end the file. Byte counters carried across files
 * feed the job-wide progress, and cancelling combines an atomic flag with a mutex-guarded pointer
 * to the running download.
 */
#include "install/install_worker.h"

#include "install/core/file_host.h"
#include "install/core/local_files.h"
#include "install/network.h"
#include "install/progress_text.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/sha256.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;
using install_job::DownloadResult;

namespace {

double fraction(qint64 done, qint64 total)
{
    return static_cast<double>(done) / static_cast<double>(total);
}

// Truncates rather than rounds, so 999 of 1000 bytes gives 99 and 100 appears only once the last
// byte is in. The total must not be zero, as nothing here checks it.
long long percent(qint64 done, qint64 total)
{
    return static_cast<long long>(fraction(done, total) * 100.0);
}

// A file's name in messages: the last part of its path in the translation.
QString file_name(const std::string &path)
{
    const QString whole = QString::fromStdString(path);
    // Accepts both slash styles. Without a separator lastIndexOf gives -1, so mid(0) keeps the
    // whole string; "data/cz/a.pak" finds index 7 and yields "a.pak".
    return whole.mid(whole.lastIndexOf(QRegularExpression(u"[/\\\\]"_s)) + 1);
}

JobMessage job_message(const install_job::Message &message)
{
    QString text = QString::fromStdString(message.text);
    switch (message.kind) {
    case install_job::Message::Kind::info:
        break;
    case install_job::Message::Kind::failure:
        // Only failures carry a reason along with their text.
        return { JobMessage::Kind::failure, std::move(text), 0.0, QString::fromStdString(message.reason) };
    }
    return JobMessage::info(std::move(text));
}

} // namespace

InstallWorker::InstallWorker(GameEntry game_, JobAction action_, QObject *parent)
    : QThread(parent)
    , game(std::move(game_))
    , action(action_)
{
    // The last thing that touches this object on the job's thread is the `finished` emission;
    // the destructor's acquire pairs with this, after wait().
    connect(
        this, &QThread::finished, this, [this] { finished_run_.store(true, std::memory_order_release); },
        Qt::DirectConnection);
    // Queued, because the signal is emitted on the job's thread while deliver_outbox() has to run
    // on the thread the worker object lives on.
    connect(this, &InstallWorker::outbox_filled, this, &InstallWorker::deliver_outbox, Qt::QueuedConnection);
}

InstallWorker::~InstallWorker()
{
    // Cancelling first keeps wait() from lasting for a whole download. The wait must finish before
    // the members go, since run() uses them until it returns.
    cancel();
    wait();
    finished_run_.load(std::memory_order_acquire);
}

void InstallWorker::cancel()
{
    // The flag is set before the pointer is looked at, and run_download() registers its pointer
    // before it reads the flag. Whichever thread comes first, at least one of them cancels the
    // download.
    cancelled_ = true;
    // Held during the cancel call too: run_download() needs this lock to clear the pointer, so its
    // local download cannot be destroyed in the meantime.
    const std::lock_guard lock(download_mutex_);
    if (active_download_ != nullptr)
        active_download_->cancel();
}

void InstallWorker::send(const JobMessage &message)
{
    bool was_empty = false;
    {
        const std::lock_guard lock(outbox_mutex_);
        // Only the step from empty to non-empty emits the signal. Three messages sent before the
        // receiving thread wakes cost one queued event, and that one delivery emits all three.
        was_empty = outbox_.empty();
        outbox_.push_back(message);
    }
    if (was_empty)
        emit outbox_filled(QPrivateSignal {});
}

void InstallWorker::deliver_outbox()
{
    std::deque<JobMessage> messages;
    {
        const std::lock_guard lock(outbox_mutex_);
        // Taking the whole queue at once leaves it empty, so the next send() signals again.
        // Emitting after the lock is released means slow receivers do not hold up the job's
        // thread.
        messages.swap(outbox_);
    }
    for (const JobMessage &message : messages)
        emit progress(message);
}

void InstallWorker::send_core(const install_job::Message &message)
{
    send(job_message(message));
}

install_job::Hooks InstallWorker::hooks()
{
    // The callbacks capture this object by pointer, so the hooks must not outlive the worker.
    install_job::Hooks hooks;
    hooks.send = [this](const install_job::Message &message) { send_core(message); };
    hooks.download = [this](const std::string &url, const std::filesystem::path &dest, const std::string &label) {
        return _download_file(url, dest, label);
    };
    hooks.fetch = [this](const GameFile &file, const std::filesystem::path &dest) { return fetch_file(file, dest); };
    hooks.stop_requested = [this] { return cancelled_.load(); };
    return hooks;
}

void InstallWorker::run()
{
    // The tally has to be complete before the first download, because the progress estimate
    // divides by these counts. The counters are not reset, so they describe a single run.
    for (const GameFile &file : get_game_files(game)) {
        ++job_files_;
        if (file.size) {
            job_total_ += *file.size;
            ++job_sized_files_;
        }
    }
    bool ok = false;
    // An exception leaving run() would terminate the process. Catching it here turns it into a
    // failure message, and `done` is still emitted.
    try {
        // Recovery receives just a message callback, not the hooks, so it has no stop_requested to
        // ask and cancel() does not reach it through them.
        if (action == JobAction::recover)
            ok = install_job::recover_unfinished_job(
                game, [this](const install_job::Message &message) { send_core(message); });
        else if (action == JobAction::uninstall)
            ok = do_uninstall();
        else if (action == JobAction::repair)
            ok = do_repair();
        else if (action == JobAction::update)
            ok = install_job::run_update(game, hooks());
        else
            ok = do_install();
    } catch (...) {
        send(JobMessage::failure(u"Neočekávaná chyba úlohy."_s));
        ok = false;
    }
    // Emitted after the last send(). The outbox signal for any waiting message was queued earlier,
    // so a receiver on the worker's own thread sees that message before `done`.
    emit done(ok);
}

bool InstallWorker::do_install()
{
    return install_job::run_install(game, hooks());
}

bool InstallWorker::do_repair()
{
    return install_job::run_repair(game, hooks());
}

bool InstallWorker::do_uninstall()
{
    return install_job::run_uninstall(game, hooks());
}

DownloadResult InstallWorker::cancelled_result()
{
    send(JobMessage::failure(u"Instalace byla zrušena."_s));
    // A reported failure means the player has already been sent the text;
    // DownloadResult::failure() instead hands the text back unsent.
    return DownloadResult::reported_failure();
}

DownloadResult InstallWorker::_download_file(
    const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label)
{
    // Size, digest and mirrors stay unset, so this route has the one source from the link, and
    // fetch_file() looks the size up by label.
    GameFile file;
    file.file = label;
    file.download_url = download_url;
    return fetch_file(file, dest_path);
}

net::DownloadResult InstallWorker::run_download(
    const QUrl &address, const std::filesystem::path &dest_path, const QString &name)
{
    net::Download download({ address, dest_path, download_settings_ });
    // Started once for the job and left running between files and attempts, so the speed shown is
    // an average since the first download began.
    if (!fetching_.isValid())
        fetching_.start();
    // Each source starts the file over, unless it resumes (resuming says so).
    file_written_ = 0;
    attempt_from_ = 0;
    // While the window is busy, one job's progress messages in a row are relayed as the last.
    connect(&download, &net::Download::progress, &download, [this, &name](qint64 bytes, qint64 total) {
        // For a file without a catalogue size, the host's first positive total is added once. The
        // flag then stops retries and mirrors of the same file from adding it again.
        if (!file_sized_ && total > 0) {
            job_total_ += std::uint64_t(total);
            ++job_sized_files_;
            file_sized_ = true;
        }
        // Counts just the bytes new since the last report, so it must come before file_written_ is
        // updated. After resuming at 400, a report of 500 adds 100 and the next of 650 adds 150. A
        // report below the previous count adds nothing.
        fetched_ += std::uint64_t(std::max<qint64>(0, bytes - std::max(file_written_, attempt_from_)));
        file_written_ = bytes;
        if (total <= 0)
            return;
        JobMessage message
            = JobMessage::progress(u"⬇ Stahování "_s % name % u"... "_s % QString::number(percent(bytes, total)) % u'%',
                fraction(bytes, total));
        const std::uint64_t done = job_done_ + std::uint64_t(bytes);
        // Files whose size neither the catalogue nor the host has given yet count as the
        // average of those known, so that the share does not fall back as each one starts.
        const std::uint64_t unsized = job_files_ > job_sized_files_ ? job_files_ - job_sized_files_ : 0;
        // With 4 files, 3 of them sized and totalling 300, the missing one counts as 300 / 3 = 100
        // and the estimate is 400. With no size known the estimate stays at job_total_, avoiding a
        // division by zero.
        const std::uint64_t estimate = job_total_ + (job_sized_files_ ? unsized * (job_total_ / job_sized_files_) : 0);
        // The estimate can be too low, so the whole is raised to at least the bytes done and the
        // job's share cannot exceed 1.
        const std::uint64_t whole = std::max(estimate, done);
        const double seconds = double(fetching_.elapsed()) / 1000.0;
        message.job_fraction = whole ? double(done) / double(whole) : 0.0;
        // During the first half second the speed is passed as 0.0, since so short a time would
        // give wild figures.
        message.line = progress_text::line(done, whole, seconds > 0.5 ? double(fetched_) / seconds : 0.0);
        send(message);
    });
    // Both marks move to the resume point, so bytes kept from the earlier attempt count towards
    // the file but not towards network speed.
    connect(&download, &net::Download::resuming, &download, [this, &name](qint64 from, qint64 total) {
        attempt_from_ = from;
        file_written_ = from;
        send(JobMessage::info(u"⏩ Navazuji na přerušené stahování "_s % name % u" od "_s
            % QString::number(percent(from, total)) % u"\u00A0%…"_s));
    });
    connect(&download, &net::Download::retrying, &download, [this, &name](const QString &reason, qint64 seconds) {
        file_written_ = 0;
        attempt_from_ = 0;
        send(JobMessage::retry(
            u"🔄 "_s % reason % u" Další pokus o stažení "_s % name % u" za "_s, int(seconds), u"\u00A0s…"_s));
    });
    {
        const std::lock_guard lock(download_mutex_);
        active_download_ = &download;
    }
    // A cancel that came before the download was registered.
    if (cancelled_)
        download.cancel();
    net::DownloadResult result = download.run();
    {
        // Cleared under the lock before the local download goes out of scope; afterwards cancel()
        // finds null and just leaves its flag.
        const std::lock_guard lock(download_mutex_);
        active_download_ = nullptr;
    }
    return result;
}

namespace {

using Status = net::DownloadResult::Status;

// What the player reads when the host would not hand the file over (without the failure sign);
// empty for an outcome that is no refusal.
QString refusal_reason(const net::DownloadResult &result, const QString &name)
{
    // An empty result is how host_refused() recognises an outcome that is not a refusal, so a
    // status that should lead on to a mirror needs a text here.
    switch (result.status) {
    case Status::html_page:
        return u"Google Drive vrátil HTML místo souboru ("_s % name % u")."_s;
    case Status::quota:
        return u"Google Drive má u souboru "_s % name
            % u" vyčerpaný limit stahování. Zkus to znovu za několik hodin."_s;
    case Status::not_shared:
        return u"Soubor "_s % name
            % u" není na Google Drive sdílený veřejně. Dej prosím vědět autorovi (Nahlásit chybu)."_s;
    case Status::not_found:
        return u"Soubor "_s % name % u" na Google Drive už není. Dej prosím vědět autorovi (Nahlásit chybu)."_s;
    case Status::malware:
        return u"Google Drive označil soubor "_s % name
            % u" za nebezpečný a nedovolí ho stáhnout. Dej prosím vědět autorovi (Nahlásit chybu)."_s;
    case Status::rate_limited: {
        QString when = u"později"_s;
        // Seconds are rounded up to minutes: 60 gives 1, 61 gives (61 + 59) / 60 = 2, and 0 is
        // lifted to 1.
        if (result.retry_after)
            when = u"za "_s % QString::number(std::max<qint64>(1, (*result.retry_after + 59) / 60)) % u"\u00A0min"_s;
        return u"Google Drive teď dočasně odmítá stahování z tvé sítě. Zkus to znovu "_s % when % u'.';
    }
    case Status::failed:
    case Status::ok:
    case Status::too_small:
    case Status::cancelled:
        break;
    }
    return {};
}

// Whether another source may do better: the host refused, or kept failing.
bool host_refused(const net::DownloadResult &result)
{
    // The name is left empty because only the presence of a text matters here.
    return !refusal_reason(result, {}).isEmpty() || (result.status == Status::failed && result.host_fault);
}

QString source_name(const QUrl &url)
{
    // QUrl reports -1 when the address names no port, and then the host stands alone.
    return url.host() + (url.port() == -1 ? QString() : u':' + QString::number(url.port()));
}

} // namespace

DownloadResult InstallWorker::report(const net::DownloadResult &result, const QString &name)
{
    switch (result.status) {
    case Status::ok:
        job_done_ += std::uint64_t(std::max<qint64>(result.size, file_written_));
        return DownloadResult::success(result.sha256);
    case Status::cancelled:
        return cancelled_result();
    case Status::too_small:
        send(JobMessage::failure(
            u"Stažený soubor "_s % name % u" je příliš malý ("_s % QString::number(result.size) % u"\u00A0B)."_s));
        return DownloadResult::reported_failure();
    case Status::failed:
        // The error text goes back unsent, unlike the other failures in this switch.
        return DownloadResult::failure(result.error);
    default:
        send(JobMessage::failure(refusal_reason(result, name)));
        return DownloadResult::reported_failure();
    }
}

DownloadResult InstallWorker::copy_local_file(const GameFile &file, const std::filesystem::path &dest_path)
{
    // The key must equal the catalogue path exactly. A file missing from the map fails and is not
    // downloaded instead.
    const auto it = local_files_.find(file.file);
    if (it == local_files_.end()) {
        send(JobMessage::failure(u"Soubor "_s % QString::fromStdString(file.file) % u" ve složce chybí."_s));
        return DownloadResult::reported_failure();
    }
    // Checked again as it is taken: the folder is the player's, and may have changed since.
    if (const auto problem = install_job::local_file_problem(file, it->second)) {
        send(JobMessage::failure(QString::fromStdString(*problem)));
        return DownloadResult::reported_failure();
    }
    std::error_code error;
    if (!platform::copy_file_keep_times(it->second, dest_path, error))
        return DownloadResult::failure(
            "Nelze zkopírovat " + platform::path_to_utf8(it->second) + ": " + platform::describe_error(error) + ".");
    // Hashes the copy rather than the source, so the digest describes the bytes that reached the
    // destination.
    auto digest = platform::sha256_of_file(dest_path);
    if (!digest)
        return DownloadResult::failure("Nelze přečíst zkopírovaný soubor " + file.file + ".");
    send(JobMessage::info(u"📂 "_s % QString::fromStdString(file.file) % u" ze souboru "_s
        % QString::fromStdString(platform::path_to_utf8(it->second))));
    return DownloadResult::success(std::move(*digest));
}

DownloadResult InstallWorker::fetch_file(const GameFile &file, const std::filesystem::path &dest_path)
{
    // A single local file is enough to switch the whole job to local copies.
    if (!local_files_.empty())
        return copy_local_file(file, dest_path);
    const QString name = file_name(file.file);
    // A file the job was handed by its link alone still has its size in the catalogue.
    file_sized_ = file.size.has_value();
    // If the catalogue lists a size for this path, run() has already added it to the total, and
    // counting the host's figure as well would double it.
    if (!file_sized_) {
        for (const GameFile &listed : get_game_files(game))
            file_sized_ = file_sized_ || (listed.file == file.file && listed.size);
    }
    const auto file_id = file_host::file_id_from_link(file.download_url);
    if (!file_id)
        return DownloadResult::failure("Odkaz na soubor " + file.file + " neobsahuje jeho identifikátor (id=).");

    // The file host comes first; mirrors follow in catalogue order.
    QList<QUrl> sources { net::direct_download_url(QString::fromStdString(*file_id)) };
    // Only bytes that the catalogue's digest vouches for are taken from a mirror.
    if (file.sha256) {
        for (const std::string &mirror : file.mirrors)
            sources << QUrl(QString::fromStdString(mirror), QUrl::StrictMode);
    }
    std::optional<net::DownloadResult> refused;
    for (qsizetype index = 0; index < sources.size(); ++index) {
        const QUrl &source = sources[index];
        if (index > 0)
            send(JobMessage::info(u"🪞 Zkouším zrcadlo "_s % source_name(source) % u" pro "_s % name % u"…"_s));
        const net::DownloadResult result = run_download(source, dest_path, name);
        if (result.status == Status::ok && index > 0) {
            std::error_code error;
            const auto size = std::filesystem::file_size(dest_path, error);
            // The digest can be dereferenced because mirrors are listed only when the catalogue
            // has one. The first source is not compared here; its digest is returned to the
            // caller.
            if (error || result.sha256 != *file.sha256 || (file.size && size != *file.size)) {
                // Reusing the error code keeps remove() from throwing; a failed deletion does not
                // stop the next mirror from being tried.
                std::filesystem::remove(dest_path, error);
                send(JobMessage::info(u"⚠ Zrcadlo "_s % source_name(source) % u" poslalo jiný soubor "_s % name
                    % u", než uvádí katalog; nepoužívám ho."_s));
                continue;
            }
        }
        if (result.status == Status::ok) {
            if (sources.size() > 1)
                send(JobMessage::info(
                    u"📥 "_s % name % u" staženo z "_s % source_name(source) % (index > 0 ? u" (zrcadlo)."_s : u"."_s)));
            // Added only for an accepted file, so a rejected mirror's bytes do not count as
            // finished.
            job_done_ += std::uint64_t(std::max<qint64>(result.size, file_written_));
            return DownloadResult::success(result.sha256);
        }
        // Cancellation, a too small file or a failure not blamed on the host ends the file here,
        // without trying another source.
        if (!host_refused(result))
            return report(result, name);
        // Keeps the first refusal. The first source either returns from the function or fills
        // this, so it is set whenever the loop runs to its end.
        if (!refused)
            refused = result;
        // Skipped for the last source, as no further attempt follows and the final report comes
        // next.
        if (index + 1 < sources.size()) {
            const QString why
                = result.status == Status::failed ? QString::fromStdString(result.error) : refusal_reason(result, name);
            send(JobMessage::info(u"⚠ "_s % source_name(source) % u": "_s % why));
        }
    }
    // Every mirror failed too: the player reads what the file host said.
    return report(*refused, name);
}
