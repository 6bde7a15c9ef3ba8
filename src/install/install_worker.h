#pragma once

#include "catalogue/catalogue.h"
#include "install/core/job.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

class QNetworkReply;

// Installs or uninstalls one translation on a thread of its own. Sends its job messages
// through `progress` and ends with exactly one `done`.
class InstallWorker final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallWorker)

public:
    explicit InstallWorker(GameEntry game, QString action = QStringLiteral("install"), QObject *parent = nullptr);
    // Abandons a download in progress and waits for the thread.
    ~InstallWorker() override;

    const GameEntry game;
    const QString action;

    // Abandons a download in progress (a copy in progress completes); the job then reports its
    // failure and still sends `done`. Safe from any thread.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // How long a transfer may go without any progress (connecting, the TLS handshake, waiting
    // for headers or for the next bytes) before it fails. 30 s unless changed; for tests.
    static void set_stall_timeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds stall_timeout();

    // Pieces of the body gathered before each write and progress message.
    static constexpr qint64 kPieceSize = 1024 * 1024;
    // A downloaded file smaller than this is no translation file.
    static constexpr qint64 kMinimumFileSize = 512;

signals:
    void progress(const QString &message);
    void done(bool success);

protected:
    void run() override;

private:
    // The download benchmark (bench/install_bench.cpp) times _download_file on its own.
    friend struct InstallWorkerProbe;

    bool do_install();
    bool do_uninstall();
    install_job::DownloadResult _download_file(
        const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label = {});
    install_job::Hooks hooks();
    void send(const std::string &message);

    std::atomic<bool> cancelled_ { false };
    // The transfer under way, so that cancel() can abandon it from another thread.
    std::mutex reply_mutex_;
    QNetworkReply *active_reply_ = nullptr;
    // Set as the thread finishes; read after wait(), so that what the thread did is visible to
    // the thread that destroys the job (also to ThreadSanitizer, which cannot see Qt's wait).
    std::atomic<bool> finished_run_ { false };
};
