// Start-up: from starting the process to its window's first paint, the application against a
// bare Qt Widgets window of the same size, started alternately in the same run (median of each).
// Goal: the application within 1.5x the bare window. Also prints the median of each step of the
// application's start (from main). Run it where windows can be shown:
//   xvfb-run -a ./build/bench/cold_start_bench [--runs N]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Run {
    double total_ms = -1;
    QList<QPair<QString, double>> steps;
};

Run start_once(const QString &program, const QString &report)
{
    Run run;
    QFile::remove(report);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PREKLADY_PROBE_REPORT"_s, report);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList());
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(process.errorString()));
        return run;
    }
    // The probe writes its report to a file (standard output does not reach us under Wine);
    // a poll every 0.2 ms is far finer than a start.
    QByteArray output;
    while (true) {
        const bool ended = process.state() == QProcess::NotRunning;
        QFile file(report);
        if (file.open(QIODevice::ReadOnly))
            output = file.readAll();
        if (output.contains("painted\n"))
            break;
        if (ended || timer.elapsed() > 30000) {
            std::fprintf(stderr, "%s: no first paint reported in %s (exit code %d)\n", qPrintable(program),
                qPrintable(report), process.exitCode());
            return run;
        }
        QThread::usleep(200);
    }
    run.total_ms = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(20000);
    QFile file(report);
    if (file.open(QIODevice::ReadOnly))
        output = file.readAll();
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("step "))
            continue;
        const qsizetype last_blank = line.lastIndexOf(' ');
        run.steps.append({ QString::fromUtf8(line.mid(5, last_blank - 5)), line.mid(last_blank + 1).toDouble() });
    }
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 15;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(u"--runs"_s); at >= 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());

    const QString dir = QCoreApplication::applicationDirPath();
    QTemporaryDir reports;
    if (!reports.isValid())
        return 1;
    const QString report = reports.filePath(u"report.txt"_s);
    const QString bare_program = dir + u"/cold_start_bare"_s;
    const QString app_program = dir + u"/cold_start_app"_s;

    // One start of each first, not counted: the disk cache then holds both programs and their
    // libraries, as it does for a user who has started anything built on Qt before.
    start_once(bare_program, report);
    start_once(app_program, report);

    std::vector<double> bare;
    std::vector<double> application;
    QList<QString> step_order;
    QMap<QString, std::vector<double>> steps;
    for (int i = 0; i < runs; ++i) {
        const Run b = start_once(bare_program, report);
        const Run a = start_once(app_program, report);
        if (b.total_ms < 0 || a.total_ms < 0) {
            std::fprintf(stderr, "a probe did not paint its window (is there a display?)\n");
            return 1;
        }
        bare.push_back(b.total_ms);
        application.push_back(a.total_ms);
        for (const auto &[name, ms] : a.steps) {
            if (!steps.contains(name))
                step_order.append(name);
            steps[name].push_back(ms);
        }
    }

    const double bare_ms = median(bare);
    const double app_ms = median(application);
    const double ratio = bare_ms > 0 ? app_ms / bare_ms : 0;
    std::printf("bare window    median %6.1f ms (%d runs)\n", bare_ms, runs);
    std::printf("application    median %6.1f ms = %4.2f x the bare window; goal <= 1.50: %s\n", app_ms, ratio,
        bare.empty() || application.empty() || bare_ms <= 0 ? "not measured"
            : ratio <= 1.5                                  ? "met"
                                                            : "NOT met");
    double from_main = 0;
    std::printf("application's steps from main (median ms):\n");
    for (const QString &name : step_order) {
        const double ms = median(steps[name]);
        from_main += ms;
        std::printf("  %-22s %6.1f\n", name.toUtf8().constData(), ms);
    }
    std::printf("  %-22s %6.1f (process start, loading, static initialisation)\n", "before main",
        std::max(0.0, app_ms - from_main));
    return 0;
}
