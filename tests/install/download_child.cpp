// Another process of the application for the tests: installs one catalogue entry whose only
// file the test host serves under the given file id, with the environment it was started with,
// and prints the job's messages, one a line. Exits 0 when the job succeeded.
//
//   install_download_child {entry id} {file id}

#include "catalogue_files.h"
#include "file_host.h"
#include "install/network.h"
#include "job_runner.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    net::install_extra_ca_from_env();
    InstallWorker::set_stall_timeout(std::chrono::seconds(10));
    GameEntry entry = catalogue_entry(argv[1]);
    entry.download_url = TestFileHost::catalogue_link(QString::fromUtf8(argv[2])).toStdString();
    const JobRecord job = run_job(entry);
    for (const QString &message : job.messages)
        std::printf("%s\n", message.toUtf8().constData());
    std::fflush(stdout);
    return job.succeeded() ? 0 : 1;
}
