#pragma once

#include "catalogue/catalogue.h"
#include "install/core/job.h"
#include "install/download.h"
#include "install/job_action.h"
#include "install/job_message.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

// Installs or uninstalls one translation on a thread of its own. Sends its job messages, each
// with its kind, through `progress` and ends with exactly one `done`, sent from the job's thread
// after the last message was handed over.
class InstallWorker final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallWorker)

public:
    explicit InstallWorker(GameEntry game, JobAction action = JobAction::install, QObject *parent = nullptr);
    // Abandons a download in progress and waits for the thread.
    ~InstallWorker() override;

    const GameEntry game;
    const JobAction action;

    // Abandons a download in progress or the wait before its next attempt (a copy in progress
    // completes); the job then ends with "❌ Instalace byla zrušena." and still sends `done`.
    // Safe from any thread.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // The settings of every download of this job. For tests and benchmarks, before start().
    void set_download_settings(const net::DownloadSettings &settings) { download_settings_ = settings; }
    // Takes each file of the translation from these files (by the catalogue's path) instead of
    // downloading it, each checked as a download is. Before start().
    void set_local_files(std::map<std::string, std::filesystem::path> files) { local_files_ = std::move(files); }

signals:
    // Emitted on the thread the worker object lives on, never on the job's own.
    void progress(const JobMessage &message);
    void done(bool success);
    // Internal: the job's thread has put messages in the outbox.
    void outbox_filled(QPrivateSignal);

protected:
    void run() override;

private:
    bool do_install();
    bool do_repair();
    bool do_uninstall();
    install_job::DownloadResult _download_file(
        const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label = {});
    // The file from its link and then, while the host refuses it, from each of its mirrors.
    install_job::DownloadResult fetch_file(const GameFile &file, const std::filesystem::path &dest_path);
    net::DownloadResult run_download(const QUrl &address, const std::filesystem::path &dest_path, const QString &name);
    // The failure message of a download that did not end with the file, sent; the job's result.
    install_job::DownloadResult copy_local_file(const GameFile &file, const std::filesystem::path &dest_path);
    install_job::DownloadResult report(const net::DownloadResult &result, const QString &name);
    install_job::Hooks hooks();
    void send(const JobMessage &message);
    void send_core(const install_job::Message &message);
    install_job::DownloadResult cancelled_result();
    void deliver_outbox();

    std::atomic<bool> cancelled_ { false };
    net::DownloadSettings download_settings_;
    std::map<std::string, std::filesystem::path> local_files_;
    // The download under way, so that cancel() can abandon it from another thread.
    std::mutex download_mutex_;
    net::Download *active_download_ = nullptr;
    // Messages pass from the job's thread through this outbox rather than as arguments of a
    // queued signal: Qt hands queued arguments over through its own futex, which
    // ThreadSanitizer cannot see, so each message read here would look like a race.
    std::mutex outbox_mutex_;
    std::deque<JobMessage> outbox_;
    // Set as the thread finishes; read after wait(), so that what the thread did is visible to
    // the thread that destroys the job (also to ThreadSanitizer, which cannot see Qt's wait).
    std::atomic<bool> finished_run_ { false };
    // The whole job's bytes, for its progress (job's thread only): its files, how many of them
    // have a known size, the sum of those (the catalogue's, or the host's for a file the
    // catalogue gives none), the bytes of the
    // files already downloaded, and the bytes that came over the network, since `fetching_`.
    std::uint64_t job_files_ = 0;
    std::uint64_t job_sized_files_ = 0;
    std::uint64_t job_total_ = 0;
    std::uint64_t job_done_ = 0;
    std::uint64_t fetched_ = 0;
    QElapsedTimer fetching_;
    // The file under way: whether its size is counted in job_total_, its bytes so far, and
    // where this attempt began (a resumed one begins part-way).
    bool file_sized_ = false;
    qint64 file_written_ = 0;
    qint64 attempt_from_ = 0;
};
