// Download and install speed against curl, on the same loopback TLS host in the same run.
//
//   install_bench [--runs N] [--size-mib N] [--install-only]
//
// 1. One file of 1 GiB (by default): the download unit (net::Download) in a process of its own beside `curl -o`;
//    throughput and peak resident memory of each process (median of the runs).
// 2. The same file dropped by the host at 50 % and resumed with a Range request, beside the
//    unbroken download of step 1 (the wait before the retry set to 0, so that the figure is the
//    cost of resuming itself; the application waits 1 s there).
// 3. A pak translation of 3 x 100 MiB installed by the real job beside curl + cp of the same
//    files into the same places, and by the job once more with every sync turned off, to show
//    what the syncs cost (the goal holds with them). --install-only measures this alone.
// Prints the figures and the ratios; bench/README.md records them.

#include "file_host.h"
#include "game_tree.h"
#include "install/download.h"
#include "install/install_worker.h"
#include "install/network.h"
#include "platform/file_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

struct ProcessRun {
    bool ok = false;
    double seconds = 0;
    long peak_rss_kib = 0;
};

// Runs a program to its end through measure_peak, which reports the program's own peak
// resident set (wait4 in a process of our size would add ours to it).
ProcessRun run_process(const QString &result_file, const QStringList &arguments)
{
    std::vector<std::string> storage { PREKLADY_MEASURE_PEAK, result_file.toStdString() };
    for (const QString &a : arguments)
        storage.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    ProcessRun run;
    const auto begin = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    QFile result(result_file);
    if (!result.open(QIODevice::ReadOnly))
        return run;
    const QList<QByteArray> fields = result.readAll().simplified().split(' ');
    run.peak_rss_kib = fields.value(0).toLong();
    run.ok = fields.value(1) == "0";
    return run;
}

// This process's I/O counters (/proc/self/io): bytes through read/write-like calls (copies inside
// the kernel included) and bytes made dirty for the disk. The job runs in this process.
struct IoCounters {
    double read_mib = 0;
    double written_mib = 0;
    double to_disk_mib = 0;
};

IoCounters io_counters()
{
    IoCounters counters;
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return counters;
    for (const QByteArray &line : io.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() != 2)
            continue;
        const double mib = double(parts[1].trimmed().toLongLong()) / (1 << 20);
        if (parts[0] == "rchar")
            counters.read_mib = mib;
        else if (parts[0] == "wchar")
            counters.written_mib = mib;
        else if (parts[0] == "write_bytes")
            counters.to_disk_mib = mib;
    }
    return counters;
}

// This process's anonymous resident memory (RssAnon of /proc/self/status), in KiB: the heap and
// the buffers, without the files it maps or the page cache.
long rss_anon_kib()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Samples RssAnon every 10 ms from construction to stop(): the highest value seen.
class RssAnonPeak final
{
public:
    RssAnonPeak()
        : rest_(rss_anon_kib())
        , peak_(rest_)
        , sampler_([this] {
            while (!stopping_.load()) {
                peak_ = std::max(peak_.load(), rss_anon_kib());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    { }
    ~RssAnonPeak() { stop(); }
    RssAnonPeak(const RssAnonPeak &) = delete;
    RssAnonPeak &operator=(const RssAnonPeak &) = delete;

    // The peak over the value at construction, in MiB.
    double stop()
    {
        if (sampler_.joinable()) {
            stopping_ = true;
            sampler_.join();
            peak_ = std::max(peak_.load(), rss_anon_kib());
        }
        return double(peak_.load() - rest_) / 1024;
    }

private:
    const long rest_;
    std::atomic<long> peak_;
    std::atomic<bool> stopping_ { false };
    std::thread sampler_;
};

// nginx (Debian's nginx-light) serving files from a folder over TLS on 127.0.0.1, with the
// test host's certificate for 127.0.0.1 (made for this run): a host faster than the disk.
// GET /download?id={name}&... answers the file {folder}/{name}.
class NginxHost final
{
public:
    static constexpr const char *kProgram = "/usr/sbin/nginx";

    NginxHost(const QString &work, const QString &ca_file)
        : folder_(work + u"/nginx"_s)
    {
        QDir().mkpath(folder_ + u"/files"_s);
        QTcpServer probe;
        if (!QFileInfo::exists(QString::fromLatin1(kProgram)) || !probe.listen(QHostAddress::LocalHost))
            return;
        port_ = probe.serverPort();
        probe.close();
        const QString certificates = QFileInfo(ca_file).absolutePath();
        QFile config(folder_ + u"/nginx.conf"_s);
        if (!config.open(QIODevice::WriteOnly))
            return;
        // One process, no worker switching users: the files stay this user's.
        config.write(QStringLiteral("master_process off;\n"
                                    "daemon off;\n"
                                    "error_log %1/error.log;\n"
                                    "pid %1/nginx.pid;\n"
                                    "events { worker_connections 64; }\n"
                                    "http {\n"
                                    "  access_log off;\n"
                                    "  sendfile on;\n"
                                    "  server {\n"
                                    "    listen 127.0.0.1:%2 ssl;\n"
                                    "    ssl_certificate %3/server.pem;\n"
                                    "    ssl_certificate_key %3/leaf.key;\n"
                                    "    location = /download {\n"
                                    "      default_type application/octet-stream;\n"
                                    "      root %1/files;\n"
                                    "      try_files /$arg_id =404;\n"
                                    "    }\n"
                                    "  }\n"
                                    "}\n")
                         .arg(folder_)
                         .arg(port_)
                         .arg(certificates)
                         .toUtf8());
        config.close();
        std::vector<std::string> storage { kProgram, "-e", QString(folder_ + u"/error.log"_s).toStdString(), "-p",
            folder_.toStdString(), "-c", QString(folder_ + u"/nginx.conf"_s).toStdString() };
        std::vector<char *> argv;
        for (std::string &a : storage)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        // Ready once it answers.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port_));
            if (socket.waitForConnected(100))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }
    ~NginxHost() { stop(); }
    NginxHost(const NginxHost &) = delete;
    NginxHost &operator=(const NginxHost &) = delete;

    bool running() const { return pid_ != 0; }
    QString base_url() const { return u"https://127.0.0.1:%1"_s.arg(port_); }

    bool add_file(const QString &name, const QByteArray &bytes) const
    {
        QFile file(folder_ + u"/files/"_s + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private:
    void stop()
    {
        if (pid_ == 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    const QString folder_;
    int port_ = 0;
    pid_t pid_ = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The child for one measured download: the application's network start-up, then the download
// unit on a thread of its own, as the job's thread runs it.
int download_child(const char *file_id, const char *dest, const char *retry_ms)
{
    int argc = 1;
    char name[] = "install_bench";
    char *argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    net::install_extra_ca_from_env();
    net::DownloadSettings settings;
    if (retry_ms != nullptr)
        settings.retry_second = std::chrono::milliseconds(std::atoi(retry_ms));
    const net::DownloadRequest request { net::direct_download_url(QString::fromUtf8(file_id)),
        std::filesystem::u8path(dest), settings };
    net::DownloadResult result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = net::Download(request).run(); }));
    thread->start();
    thread->wait();
    if (result.status != net::DownloadResult::Status::ok) {
        std::fprintf(stderr, "download failed: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}

bool run_install_job(const GameEntry &entry)
{
    InstallWorker worker(entry, JobAction::install);
    bool ok = false;
    QEventLoop loop;
    QObject::connect(&worker, &InstallWorker::done, &loop, [&](bool success) { ok = success; });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    return ok;
}

// Steps 1 and 2: the download alone, unbroken and resumed.
bool measure_downloads(TestFileHost &host, qint64 size_mib, int runs, const QString &work)
{
    const qint64 size = size_mib << 20;
    host.serve(u"bench-big"_s, TestFileHost::Response::pattern(1, size));
    const QString url = host.download_url(u"bench-big"_s);
    const QString out = work + u"/big.bin"_s;
    const QString self = QCoreApplication::applicationFilePath();
    const QString rusage_file = work + u"/peak.txt"_s;

    std::printf("Download of %lld MiB over loopback TLS, %d runs\n", size_mib, runs);
    std::vector<double> ours_s, curl_s, ours_rss, curl_rss;
    for (int i = 0; i < runs; ++i) {
        const ProcessRun curl
            = run_process(rusage_file, { u"curl"_s, u"-sS"_s, u"--cacert"_s, host.ca_file(), u"-o"_s, out, url });
        const bool curl_complete = QFileInfo(out).size() == size;
        QFile::remove(out);
        const ProcessRun ours = run_process(rusage_file, { self, u"--download"_s, u"bench-big"_s, out });
        bool ours_complete = QFileInfo(out).size() == size;
        if (i == 0 && ours_complete)
            ours_complete = TestFileHost::file_sha256(out) == TestFileHost::pattern_sha256(1, size);
        QFile::remove(out);
        if (!curl.ok || !ours.ok || !curl_complete || !ours_complete) {
            std::fprintf(
                stderr, "run %d failed (curl %d/%d, ours %d/%d)\n", i, curl.ok, curl_complete, ours.ok, ours_complete);
            return false;
        }
        std::printf("  run %d: curl %.2f s %ld KiB, ours %.2f s %ld KiB\n", i, curl.seconds, curl.peak_rss_kib,
            ours.seconds, ours.peak_rss_kib);
        curl_s.push_back(curl.seconds);
        ours_s.push_back(ours.seconds);
        curl_rss.push_back(double(curl.peak_rss_kib));
        ours_rss.push_back(double(ours.peak_rss_kib));
    }
    const double mib = double(size_mib);
    const double curl_rate = mib / median(curl_s), ours_rate = mib / median(ours_s);
    std::printf("  curl:  %.0f MiB/s, peak RSS %.1f MiB\n", curl_rate, median(curl_rss) / 1024);
    std::printf("  ours:  %.0f MiB/s, peak RSS %.1f MiB\n", ours_rate, median(ours_rss) / 1024);
    std::printf("  throughput ours/curl = %.2f (goal >= 0.90); RSS ours - curl = %+.1f MiB (goal <= +25)\n",
        ours_rate / curl_rate, (median(ours_rss) - median(curl_rss)) / 1024);

    // The same file dropped at half way and resumed.
    std::printf("Download of %lld MiB dropped at 50 %% and resumed, %d runs\n", size_mib, runs);
    using Ranges = TestFileHost::Response::Ranges;
    std::vector<double> resumed_s, resumed_rss;
    for (int i = 0; i < runs; ++i) {
        host.serve(u"bench-resume"_s,
            TestFileHost::Response::sequence(
                { TestFileHost::Response::pattern(1, size).with_ranges(Ranges::honour).close_after(size / 2),
                    TestFileHost::Response::pattern(1, size).with_ranges(Ranges::honour) }));
        const qsizetype before = host.requests().size();
        const ProcessRun ours = run_process(rusage_file, { self, u"--download"_s, u"bench-resume"_s, out, u"0"_s });
        bool complete = QFileInfo(out).size() == size;
        if (i == 0 && complete)
            complete = TestFileHost::file_sha256(out) == TestFileHost::pattern_sha256(1, size);
        QFile::remove(out);
        const auto seen = host.requests().mid(before);
        // The second request asks for the rest: from the half, or from a little before it when
        // the last bytes before the drop were lost on the way (the client asks for what it holds).
        bool resumed = false;
        if (seen.size() == 2) {
            const QString range = seen[1].header(u"Range"_s);
            bool number = false;
            const qint64 from = range.startsWith(u"bytes="_s) && range.endsWith(u'-')
                ? range.mid(6, range.size() - 7).toLongLong(&number)
                : 0;
            resumed = number && from > 0 && from <= size / 2;
        }
        if (!ours.ok || !complete || !resumed) {
            std::fprintf(
                stderr, "resumed run %d failed (ok %d, complete %d, resumed %d)\n", i, ours.ok, complete, resumed);
            return false;
        }
        std::printf("  run %d: %.2f s %ld KiB\n", i, ours.seconds, ours.peak_rss_kib);
        resumed_s.push_back(ours.seconds);
        resumed_rss.push_back(double(ours.peak_rss_kib));
    }
    std::printf("  resumed: %.0f MiB/s, peak RSS %.1f MiB\n", mib / median(resumed_s), median(resumed_rss) / 1024);
    std::printf("  resumed/unbroken time = %.2f (goal <= 1.10)\n", median(resumed_s) / median(ours_s));

    return true;
}

// Step 3: a pak translation installed by the job, with and without syncs, and by curl + cp,
// from the test host; with `nginx`, from nginx instead.
bool measure_install(TestFileHost &host, int runs, const QString &work, const NginxHost *nginx = nullptr)
{
    const QString rusage_file = work + u"/peak.txt"_s;
    // A pak translation of three 100 MiB files, installed by the job and by curl + cp.
    GameTree tree;
    GameEntry entry = *builtin_catalogue().find("the_roast");
    std::vector<GameFile> files = get_game_files(entry);
    const qint64 pak_size = 100 << 20;
    for (size_t i = 0; i < files.size(); ++i) {
        const QString id = u"bench-pak-%1"_s.arg(i);
        files[i].download_url = TestFileHost::catalogue_link(id).toStdString();
        if (nginx != nullptr ? !nginx->add_file(id, TestFileHost::pattern(quint32(10 + i), pak_size)) : false)
            return false;
        host.serve(id, TestFileHost::Response::pattern(quint32(10 + i), pak_size));
    }
    const QString base = nginx != nullptr ? nginx->base_url() : host.base_url();
    const QByteArray host_before = qgetenv("PREKLADY_FILE_HOST");
    qputenv("PREKLADY_FILE_HOST", base.toUtf8());
    struct RestoreHost {
        QByteArray value;
        ~RestoreHost() { qputenv("PREKLADY_FILE_HOST", value); }
    } restore_host { host_before };
    entry.files = files;
    tree.add_game(entry);
    const QString cache = tree.cache_folder(entry);
    const QString paks = QFileInfo(tree.pak_file(entry, files[0])).absolutePath();

    std::printf("Install of a pak translation, %zu x 100 MiB from %s, %d runs\n", files.size(),
        nginx != nullptr ? "nginx" : "the test host", runs);
    std::vector<double> job_s, unsynced_s, ref_s, job_anon;
    IoCounters job_io;
    const auto reference = [&]() -> std::optional<double> {
        QDir(cache).removeRecursively();
        QDir(tree.game_folder(entry)).removeRecursively();
        QDir().mkpath(cache);
        QDir().mkpath(paks);
        const auto begin = Clock::now();
        for (size_t f = 0; f < files.size(); ++f) {
            const QString name = QString::fromStdString(files[f].file);
            const ProcessRun curl = run_process(rusage_file,
                { u"curl"_s, u"-sS"_s, u"--cacert"_s, host.ca_file(), u"-o"_s, cache + u'/' + name,
                    net::direct_download_url(u"bench-pak-%1"_s.arg(f)).toString() });
            const ProcessRun cp = run_process(
                rusage_file, { u"cp"_s, u"--preserve=timestamps,mode"_s, cache + u'/' + name, paks + u'/' + name });
            if (!curl.ok || !cp.ok)
                return std::nullopt;
        }
        return std::chrono::duration<double>(Clock::now() - begin).count();
    };
    const auto job = [&](bool syncs) -> std::optional<double> {
        QDir(cache).removeRecursively();
        QDir(tree.game_folder(entry)).removeRecursively();
        platform::set_syncs_for_benchmark(syncs);
        const IoCounters io_before = io_counters();
        RssAnonPeak anon;
        const auto begin = Clock::now();
        const bool ok = run_install_job(entry);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        job_anon.push_back(anon.stop());
        const IoCounters io_after = io_counters();
        platform::set_syncs_for_benchmark(true);
        job_io = { io_after.read_mib - io_before.read_mib, io_after.written_mib - io_before.written_mib,
            io_after.to_disk_mib - io_before.to_disk_mib };
        if (!ok) {
            std::fprintf(stderr, "install job failed\n");
            return std::nullopt;
        }
        return seconds;
    };
    for (int i = 0; i < runs; ++i) {
        // The order turns from run to run, so that a machine getting busier or quieter does not
        // favour one of the three.
        for (int step = 0; step < 3; ++step) {
            const int which = (step + i) % 3;
            const auto seconds = which == 0 ? reference() : job(which == 1);
            if (!seconds)
                return false;
            (which == 0 ? ref_s : which == 1 ? job_s : unsynced_s).push_back(*seconds);
            if (i == 0 && which != 0
                && TestFileHost::file_sha256(tree.pak_file(entry, files[2]))
                    != TestFileHost::pattern_sha256(12, pak_size)) {
                std::fprintf(stderr, "installed file differs\n");
                return false;
            }
        }
        std::printf("  run %d: curl + cp %.2f s, job %.2f s, job without syncs %.2f s; job's RssAnon peak over rest "
                    "%+.1f MiB, %+.1f MiB\n",
            i, ref_s.back(), job_s.back(), unsynced_s.back(), job_anon[job_anon.size() - 2], job_anon.back());
    }
    std::printf("  job's RssAnon peak over rest: highest %+.1f MiB (goal <= +25)\n",
        *std::max_element(job_anon.begin(), job_anon.end()));
    std::printf("  job/(curl + cp) = %.2f (goal <= 1.40, syncs included); without syncs %.2f\n",
        median(job_s) / median(ref_s), median(unsynced_s) / median(ref_s));
    // What one job moved, for 300 MiB of translation: the socket's bytes are among those read.
    std::printf("  one job: %.0f MiB read, %.0f MiB written, %.0f MiB dirtied for the disk\n", job_io.read_mib,
        job_io.written_mib, job_io.to_disk_mib);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--download") == 0)
        return download_child(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);

    int runs = 3;
    qint64 size_mib = 1024;
    bool install_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--install-only") == 0)
            install_only = true;
        else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (i + 1 < argc && std::strcmp(argv[i], "--size-mib") == 0)
            size_mib = std::max(1, std::atoi(argv[++i]));
    }
    QCoreApplication app(argc, argv);

    TestFileHost host;
    if (!host.start()) {
        std::fprintf(stderr, "file host: %s\n", qPrintable(host.error()));
        return 1;
    }
    host.activate();
    QTemporaryDir work(QDir::tempPath() + u"/preklady-bench-XXXXXX"_s);
    if (!install_only && !measure_downloads(host, size_mib, runs, work.path()))
        return 1;
    if (!measure_install(host, runs, work.path()))
        return 1;
    // A host faster than the disk: the download must not read ahead of its writes.
    const NginxHost nginx(work.path(), host.ca_file());
    if (!nginx.running()) {
        std::fprintf(stderr, "nginx (nginx-light) did not start; the install from a fast host is not measured\n");
        return 1;
    }
    return measure_install(host, runs, work.path(), &nginx) ? 0 : 1;
}
