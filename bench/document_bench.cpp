// document_bench: the three online documents (catalogue, version document, news) fetched from a
// loopback host that offers 1 GiB and never says how long it is. Reported for each: whether it
// was cut off at its limit, the peak resident memory over the process's rest just before the
// fetch (VmRSS, sampled every 5 ms), the longest wait of the event loop meanwhile (a 5 ms timer's
// largest gap: the window's answering), and the time to the refusal. The reference of the same
// run is a document of each limit's own size, taken whole. Exit code 1 when a document was not
// cut off or a peak passed 16 MiB.
//
//   document_bench [--runs N]     (default 3)
#include "file_host.h"
#include "install/network.h"
#include "online/document_fetch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

long rss_kib()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

struct Figures {
    bool cut_off = false;
    double peak_over_rest_mib = 0;
    qint64 longest_wait_ms = 0;
    qint64 elapsed_ms = 0;
};

Figures fetch(const QString &file_id, const online::DocumentLimit &limit)
{
    Figures figures;
    const long rest = rss_kib();
    std::atomic<long> peak = rest;
    std::atomic<bool> stopping = false;
    std::thread sampler([&] {
        while (!stopping.load()) {
            peak = std::max(peak.load(), rss_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer since_tick;
    since_tick.start();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout,
        [&] { figures.longest_wait_ms = std::max(figures.longest_wait_ms, since_tick.restart()); });
    tick.start();

    QObject context;
    QEventLoop wait;
    online::fetch_document(
        net::direct_download_url(file_id), limit, &context, [&](const online::DocumentAnswer &answer) {
            figures.cut_off = answer.too_large;
            wait.quit();
        });
    wait.exec();
    figures.elapsed_ms = clock.elapsed();
    tick.stop();
    stopping = true;
    sampler.join();
    figures.peak_over_rest_mib = double(std::max(peak.load(), rss_kib()) - rest) / 1024;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    TestFileHost host;
    if (!host.start()) {
        std::fprintf(stderr, "no file host: %s\n", qPrintable(host.error()));
        return 2;
    }
    host.activate();
    qputenv("PREKLADY_FILE_HOST", host.base_url().toUtf8());
    net::install_extra_ca_from_env();
    online::set_document_timeout(std::chrono::seconds(30));

    const qint64 gib = qint64(1) << 30;
    host.serve(u"endless"_s, TestFileHost::Response::pattern(5, gib).without_content_length());
    struct Document {
        const char *name;
        online::DocumentLimit limit;
    };
    const Document documents[] = { { "catalogue", online::catalogue_limit() },
        { "version document", online::version_document_limit() }, { "news", online::news_limit() } };
    for (const Document &document : documents) {
        host.serve(QString::fromLatin1(document.name).replace(u' ', u'_') + u"_whole"_s,
            TestFileHost::Response::pattern(6, document.limit.max_bytes));
    }
    // The network stack's first use (TLS, threads) belongs to no document's figure.
    fetch(u"news_whole"_s, online::news_limit());

    bool ok = true;
    std::printf("%-17s %-9s %10s %12s %10s | %s\n", "document", "cut off", "peak MiB", "longest ms", "time ms",
        "reference: a whole document of the limit's size (peak MiB, time ms)");
    for (const Document &document : documents) {
        for (int run = 0; run < runs; ++run) {
            const Figures endless = fetch(u"endless"_s, document.limit);
            const Figures whole
                = fetch(QString::fromLatin1(document.name).replace(u' ', u'_') + u"_whole"_s, document.limit);
            std::printf("%-17s %-9s %10.1f %12lld %10lld | %.1f, %lld%s\n", document.name,
                endless.cut_off ? "yes" : "NO", endless.peak_over_rest_mib, (long long)endless.longest_wait_ms,
                (long long)endless.elapsed_ms, whole.peak_over_rest_mib, (long long)whole.elapsed_ms,
                whole.cut_off ? " (REFUSED)" : "");
            ok = ok && endless.cut_off && !whole.cut_off && endless.peak_over_rest_mib <= 16.0;
        }
    }
    std::printf("%s\n", ok ? "every document cut off at its limit, peak over rest within 16 MiB" : "FAILED");
    return ok ? 0 : 1;
}
