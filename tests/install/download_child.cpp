// Another process of the application for the tests, with the environment it was started with:
//
//   install_download_child {entry id} {file id}
//       installs the catalogue entry whose only file the test host serves under the file id,
//       and prints the job's messages, one a line;
//   install_download_child --file {file id} {destination}
//       downloads that file alone to the destination, as the job's download step does.
//
// Exits 0 on success.

#include "catalogue_files.h"
#include "file_host.h"
#include "install/network.h"
#include "job_runner.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

struct InstallWorkerProbe {
    static install_job::DownloadResult download(
        InstallWorker &worker, const std::string &link, const std::filesystem::path &dest)
    {
        return worker._download_file(link, dest, "file");
    }
};

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    net::install_extra_ca_from_env();
    InstallWorker::set_stall_timeout(std::chrono::seconds(10));
    if (argc == 4 && std::strcmp(argv[1], "--file") == 0) {
        InstallWorker worker(GameEntry {}, JobAction::install);
        const std::string link = TestFileHost::catalogue_link(QString::fromUtf8(argv[2])).toStdString();
        install_job::DownloadResult result;
        // Published through an atomic as well: ThreadSanitizer cannot see the ordering of Qt's wait().
        std::atomic<bool> finished { false };
        const std::unique_ptr<QThread> thread(QThread::create([&] {
            result = InstallWorkerProbe::download(worker, link, std::filesystem::u8path(argv[3]));
            finished.store(true, std::memory_order_release);
        }));
        thread->start();
        thread->wait();
        if (!finished.load(std::memory_order_acquire))
            return 1;
        std::printf("%s\n", result.error.c_str());
        return result.status == install_job::DownloadResult::Status::ok ? 0 : 1;
    }
    GameEntry entry = catalogue_entry(argv[1]);
    entry.download_url = TestFileHost::catalogue_link(QString::fromUtf8(argv[2])).toStdString();
    const JobRecord job = run_job(entry);
    for (const QString &message : job.messages)
        std::printf("%s\n", message.toUtf8().constData());
    std::fflush(stdout);
    return job.succeeded() ? 0 : 1;
}
