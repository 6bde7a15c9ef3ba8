#include "install/install_worker.h"

#include "install/core/file_host.h"
#include "install/network.h"
#include "install/progress_text.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;
using install_job::DownloadResult;

namespace {

double fraction(qint64 done, qint64 total)
{
    return static_cast<double>(done) / static_cast<double>(total);
}

long long percent(qint64 done, qint64 total)
{
    return static_cast<long long>(fraction(done, total) * 100.0);
}

// A file's name in messages: the last part of its path in the translation.
QString file_name(const std::string &path)
{
    const QString whole = QString::fromStdString(path);
    return whole.mid(whole.lastIndexOf(QRegularExpression(u"[/\\\\]"_s)) + 1);
}

JobMessage job_message(const install_job::Message &message)
{
    QString text = QString::fromStdString(message.text);
    switch (message.kind) {
    case install_job::Message::Kind::info:
        break;
    case install_job::Message::Kind::failure:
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
    connect(this, &InstallWorker::outbox_filled, this, &InstallWorker::deliver_outbox, Qt::QueuedConnection);
}

InstallWorker::~InstallWorker()
{
    cancel();
    wait();
    finished_run_.load(std::memory_order_acquire);
}

void InstallWorker::cancel()
{
    cancelled_ = true;
    const std::lock_guard lock(download_mutex_);
    if (active_download_ != nullptr)
        active_download_->cancel();
}

void InstallWorker::send(const JobMessage &message)
{
    bool was_empty = false;
    {
        const std::lock_guard lock(outbox_mutex_);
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
    install_job::Hooks hooks;
    hooks.send = [this](const install_job::Message &message) { send_core(message); };
    hooks.download = [this](const std::string &url, const std::filesystem::path &dest, const std::string &label) {
        return _download_file(url, dest, label);
    };
    hooks.stop_requested = [this] { return cancelled_.load(); };
    return hooks;
}

void InstallWorker::run()
{
    for (const GameFile &file : get_game_files(game)) {
        ++job_files_;
        if (file.size) {
            job_total_ += *file.size;
            ++job_sized_files_;
        }
    }
    bool ok = false;
    try {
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
        send(JobMessage::failure(u"Chyba: Neočekávaná chyba úlohy."_s));
        ok = false;
    }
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
    return DownloadResult::reported_failure();
}

DownloadResult InstallWorker::_download_file(
    const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label)
{
    const auto file_id = file_host::file_id_from_link(download_url);
    if (!file_id)
        return DownloadResult::failure("Odkaz na soubor " + label + " neobsahuje jeho identifikátor (id=).");

    net::Download download(
        { net::direct_download_url(QString::fromStdString(*file_id)), dest_path, download_settings_ });
    const QString name = file_name(label);
    if (!fetching_.isValid())
        fetching_.start();
    const auto files = get_game_files(game);
    const auto listed
        = std::find_if(files.begin(), files.end(), [&label](const GameFile &file) { return file.file == label; });
    const std::optional<std::uint64_t> listed_size = listed != files.end() ? listed->size : std::nullopt;
    // Bytes of this file so far, and where this attempt began (a resumed one begins part-way).
    qint64 written = 0;
    qint64 attempt_from = 0;
    bool total_counted = listed_size.has_value();
    // While the window is busy, one job's progress messages in a row are relayed as the last.
    connect(&download, &net::Download::progress, &download, [&, this](qint64 bytes, qint64 total) {
        if (!total_counted && total > 0) {
            job_total_ += std::uint64_t(total);
            ++job_sized_files_;
            total_counted = true;
        }
        fetched_ += std::uint64_t(std::max<qint64>(0, bytes - std::max(written, attempt_from)));
        written = bytes;
        if (total <= 0)
            return;
        JobMessage message
            = JobMessage::progress(u"⬇ Stahování "_s % name % u"... "_s % QString::number(percent(bytes, total)) % u'%',
                fraction(bytes, total));
        const std::uint64_t done = job_done_ + std::uint64_t(bytes);
        // Files whose size neither the catalogue nor the host has given yet count as the
        // average of those known, so that the share does not fall back as each one starts.
        const std::uint64_t unsized = job_files_ > job_sized_files_ ? job_files_ - job_sized_files_ : 0;
        const std::uint64_t estimate = job_total_ + (job_sized_files_ ? unsized * (job_total_ / job_sized_files_) : 0);
        const std::uint64_t whole = std::max(estimate, done);
        const double seconds = double(fetching_.elapsed()) / 1000.0;
        message.job_fraction = whole ? double(done) / double(whole) : 0.0;
        message.line = progress_text::line(done, whole, seconds > 0.5 ? double(fetched_) / seconds : 0.0);
        send(message);
    });
    connect(&download, &net::Download::resuming, &download, [&, this](qint64 from, qint64 total) {
        attempt_from = from;
        written = from;
        send(JobMessage::info(u"⏩ Navazuji na přerušené stahování "_s % name % u" od "_s
            % QString::number(percent(from, total)) % u"%..."_s));
    });
    connect(&download, &net::Download::retrying, &download,
        [this, &name, &written, &attempt_from](const QString &reason, qint64 seconds) {
            // The next attempt starts over unless it resumes (resuming says so).
            written = 0;
            attempt_from = 0;
            send(JobMessage::retry(
                u"🔄 "_s % reason % u" Další pokus o stažení "_s % name % u" za "_s, int(seconds), u" s..."_s));
        });
    {
        const std::lock_guard lock(download_mutex_);
        active_download_ = &download;
    }
    // A cancel that came before the download was registered.
    if (cancelled_)
        download.cancel();
    const net::DownloadResult result = download.run();
    {
        const std::lock_guard lock(download_mutex_);
        active_download_ = nullptr;
    }

    using Status = net::DownloadResult::Status;
    switch (result.status) {
    case Status::ok:
        job_done_ += std::uint64_t(std::max<qint64>(result.size, written));
        return DownloadResult::success(result.sha256);
    case Status::cancelled:
        return cancelled_result();
    case Status::html_page:
        send(JobMessage::failure(u"Google Drive vrátil HTML místo souboru ("_s % name % u")."_s));
        return DownloadResult::reported_failure();
    case Status::too_small:
        send(JobMessage::failure(
            u"Stažený soubor "_s % name % u" je příliš malý ("_s % QString::number(result.size) % u" B)."_s));
        return DownloadResult::reported_failure();
    case Status::failed:
        break;
    }
    return DownloadResult::failure(result.error);
}
