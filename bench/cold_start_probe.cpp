// The two programs that the start-up benchmark (cold_start_bench.cpp) starts in turn: with
// PREKLADY_PROBE_APP the application as main.cpp starts it, otherwise a bare Qt Widgets window
// of the same size. Each prints "painted" once its window has been painted for the first time
// and quits; the application also prints how long each step since main took ("step ms").

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef PREKLADY_PROBE_APP
#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "app/platform_fonts.h"
#include "platform/font_warm_up.h"
#endif

namespace {

QElapsedTimer g_since_main;
qint64 g_last_ns = 0;
// Standard output, or the file that PREKLADY_PROBE_REPORT names: Wine hands a Windows program's
// standard output to nobody, so the benchmark reads a file there.
std::FILE *g_report = stdout;

void step(const char *name)
{
    const qint64 now = g_since_main.nsecsElapsed();
    std::fprintf(g_report, "step %s %.2f\n", name, double(now - g_last_ns) / 1e6);
    std::fflush(g_report);
    g_last_ns = now;
}

// Quits once the window's first paint (the whole window, flushed to the screen) is over.
class FirstPaint final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Queued: runs after this paint, the children's and the flush.
            QTimer::singleShot(0, qApp, [] {
                step("first paint");
                std::fprintf(g_report, "painted\n");
                std::fflush(g_report);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    g_since_main.start();
    if (const char *report = std::getenv("PREKLADY_PROBE_REPORT"); report && *report) {
        // Binary: a Windows program would otherwise end each line with "\r\n".
        if (std::FILE *file = std::fopen(report, "wb"))
            g_report = file;
    }
#ifdef PREKLADY_PROBE_APP
    const platform::FontWarmUp fonts;
    choose_platform_options();
#endif
    QApplication app(argc, argv);
    step("application object");
#ifdef PREKLADY_PROBE_APP
    setup_application(app, step);
    MainWindow window;
    step("window built");
#else
    QMainWindow window;
    window.resize(980, 620);
    window.setCentralWidget(new QLabel(QStringLiteral("Překlady od VORTANA")));
#endif
#ifdef PREKLADY_PROBE_APP
    show_main_window(window);
#else
    window.show();
#endif
    // Installed last, so it hears the first paint first (nothing is painted before the event
    // loop runs): the window counts as painted before the icon that follows the paint.
    FirstPaint first_paint;
    // On the application, not the window: on Windows the top-level window itself may get no paint
    // event of its own when its children cover it, only its children do.
    app.installEventFilter(&first_paint);
    step("shown");
    return QApplication::exec();
}
