// Another process of the application for the tests, with the environment it was started with:
//
//   install_download_child {entry id} {file id}
//       installs the catalogue entry whose only file the test host serves under the file id,
//       and prints the job's messages, one a line;
//   install_download_child --file {file id} {destination}
//       downloads that file alone to the destination with the download unit, as the job does.
//
// Exits 0 on success.

#include "catalogue_files.h"
#include "file_host.h"
#include "install/download.h"
#include "install/network.h"
#include "job_runner.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    net::install_extra_ca_from_env();
    net::DownloadSettings settings;
    settings.stall_timeout = std::chrono::seconds(10);
    if (argc == 4 && std::strcmp(argv[1], "--file") == 0) {
        const QUrl address = net::direct_download_url(QString::fromUtf8(argv[2]));
        net::DownloadResult result;
        // Published through an atomic as well: ThreadSanitizer cannot see the ordering of Qt's wait().
        std::atomic<bool> finished { false };
        // On a thread of its own, as in the job.
        const std::unique_ptr<QThread> thread(QThread::create([&] {
            net::Download download({ address, std::filesystem::u8path(argv[3]), settings });
            result = download.run();
            finished.store(true, std::memory_order_release);
        }));
        thread->start();
        thread->wait();
        if (!finished.load(std::memory_order_acquire))
            return 1;
        std::printf("%s\n", result.error.c_str());
        return result.status == net::DownloadResult::Status::ok ? 0 : 1;
    }
    GameEntry entry = catalogue_entry(argv[1]);
    entry.download_url = TestFileHost::catalogue_link(QString::fromUtf8(argv[2])).toStdString();
    const JobRecord job = run_job(entry, JobAction::install, settings);
    for (const QString &message : job.messages)
        std::printf("%s\n", message.toUtf8().constData());
    std::fflush(stdout);
    return job.succeeded() ? 0 : 1;
}
