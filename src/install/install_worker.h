#pragma once

#include "catalogue/catalogue.h"
#include "install/core/job.h"
#include "install/job_action.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

class QEventLoop;
class QNetworkReply;

// Installs or uninstalls one translation on a thread of its own. Sends its job messages
// through `progress` and ends with exactly one `done`.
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

    // How long a transfer may go without any progress (connecting, the TLS handshake, waiting
    // for headers or for the next bytes) before it fails. 30 s unless changed; for tests.
    static void set_stall_timeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds stall_timeout();
    // How long one second of the waits between attempts lasts (1 s, 2 s, 4 s, or the host's
    // Retry-After). A real second unless changed; for tests.
    static void set_retry_second(std::chrono::milliseconds second);
    static std::chrono::milliseconds retry_second();
    // The span over which a transfer must average kMinimumRate. 60 s unless changed; for tests.
    static void set_rate_window(std::chrono::milliseconds window);
    static std::chrono::milliseconds rate_window();
    // The largest body taken when the host announces no length. kMaxUnannouncedSize unless
    // changed; for tests.
    static void set_max_unannounced_size(qint64 bytes);
    static qint64 max_unannounced_size();

    // Pieces of the body gathered before each write and progress message.
    static constexpr qint64 kPieceSize = 1024 * 1024;
    // A downloaded file smaller than this is no translation file.
    static constexpr qint64 kMinimumFileSize = 512;
    // Bytes per second that a transfer must average over rate_window(), or it counts as stalled.
    static constexpr qint64 kMinimumRate = 1024;
    // Further attempts after a transient failure, waiting 1 s, 2 s, 4 s before them.
    static constexpr int kRetries = 3;
    // The longest Retry-After honoured; a host that asks for more fails the download at once.
    static constexpr int kLongestRetryAfter = 30;
    static constexpr qint64 kMaxUnannouncedSize = qint64(8) << 30;

signals:
    void progress(const QString &message);
    void done(bool success);

protected:
    void run() override;

private:
    // The download benchmark (bench/install_bench.cpp) and the test of two processes sharing a
    // cache name (tests/install/download_child.cpp) run _download_file on its own.
    friend struct InstallWorkerProbe;

    bool do_install();
    bool do_repair();
    bool do_uninstall();
    install_job::DownloadResult _download_file(
        const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label = {});
    install_job::Hooks hooks();
    void send(const std::string &message);
    // Starts a request and runs this thread's events until it has finished, unless cancelled.
    void await_reply(QNetworkReply &reply, QEventLoop &loop);
    // false when cancelled meanwhile.
    bool wait_before_retry(std::chrono::milliseconds pause);
    install_job::DownloadResult cancelled_result();

    std::atomic<bool> cancelled_ { false };
    // The transfer under way, so that cancel() can abandon it from another thread, and the wait
    // between attempts, which cancel() cuts short.
    std::mutex reply_mutex_;
    std::condition_variable cancel_wake_;
    QNetworkReply *active_reply_ = nullptr;
    // Set as the thread finishes; read after wait(), so that what the thread did is visible to
    // the thread that destroys the job (also to ThreadSanitizer, which cannot see Qt's wait).
    std::atomic<bool> finished_run_ { false };
};
