#include "install/install_worker.h"

#include "install/core/file_host.h"
#include "install/network.h"

using namespace Qt::StringLiterals;
using install_job::DownloadResult;

namespace {

long long percent(qint64 done, qint64 total)
{
    return static_cast<long long>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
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

void InstallWorker::send(const std::string &message)
{
    emit progress(QString::fromStdString(message));
}

install_job::Hooks InstallWorker::hooks()
{
    install_job::Hooks hooks;
    hooks.send = [this](const std::string &message) { send(message); };
    hooks.download = [this](const std::string &url, const std::filesystem::path &dest, const std::string &label) {
        return _download_file(url, dest, label);
    };
    hooks.stop_requested = [this] { return cancelled_.load(); };
    return hooks;
}

void InstallWorker::run()
{
    bool ok = false;
    try {
        if (action == JobAction::recover)
            ok = install_job::recover_unfinished_job(game, [this](const std::string &message) { send(message); });
        else if (action == JobAction::uninstall)
            ok = do_uninstall();
        else if (action == JobAction::repair)
            ok = do_repair();
        else if (action == JobAction::update)
            ok = install_job::run_update(game, hooks());
        else
            ok = do_install();
    } catch (...) {
        send("❌ Chyba: Neočekávaná chyba úlohy.");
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
    send("❌ Instalace byla zrušena.");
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
    // JobManager::is_percent_message knows the form of these: while the window is busy, one
    // job's percentages in a row are relayed as the last of them.
    connect(&download, &net::Download::progress, &download, [this, &label](qint64 bytes, qint64 total) {
        if (total > 0)
            send("⬇ Stahování " + label + "... " + std::to_string(percent(bytes, total)) + "%");
    });
    connect(&download, &net::Download::resuming, &download, [this, &label](qint64 from, qint64 total) {
        send("⏩ Navazuji na přerušené stahování " + label + " od " + std::to_string(percent(from, total)) + "%...");
    });
    connect(&download, &net::Download::retrying, &download, [this, &label](const QString &reason, qint64 seconds) {
        send("🔄 " + reason.toStdString() + " Další pokus o stažení " + label + " za " + std::to_string(seconds)
            + " s...");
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
        return DownloadResult::success(result.sha256);
    case Status::cancelled:
        return cancelled_result();
    case Status::html_page:
        send("❌ Google Drive vrátil HTML místo souboru (" + label + ").");
        return DownloadResult::reported_failure();
    case Status::too_small:
        send("❌ Stažený soubor " + label + " je příliš malý (" + std::to_string(result.size) + " B).");
        return DownloadResult::reported_failure();
    case Status::failed:
        break;
    }
    return DownloadResult::failure(result.error);
}
