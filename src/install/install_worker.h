#pragma once

#include "catalogue/catalogue.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <string>

// Installs or uninstalls one translation on a thread of its own. Sends its job messages
// through `progress` and ends with exactly one `done`.
class InstallWorker final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallWorker)

public:
    explicit InstallWorker(GameEntry game, QString action = QStringLiteral("install"), QObject *parent = nullptr);
    ~InstallWorker() override;

    const GameEntry game;
    const QString action;

    // Abandons a download in progress (a copy in progress completes); the job then reports its
    // failure and still sends `done`. Safe from any thread.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

signals:
    void progress(const QString &message);
    void done(bool success);

protected:
    void run() override;

private:
    bool do_install();
    bool do_uninstall();
    bool _download_file(const std::string &download_url, const std::filesystem::path &dest_path,
                        const std::string &label = {});

    std::atomic<bool> cancelled_{false};
};
