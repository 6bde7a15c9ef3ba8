/*
 * Runs the program from start to exit code: a start that a running window takes over ends early,
 * and work that can wait follows the first paint.
 */
#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "app/platform_fonts.h"
#include "app/portable_setup.h"
#include "app/single_window.h"
#include "online/update_check.h"
#include "platform/font_warm_up.h"
#include "platform/processes.h"

#include <QApplication>

namespace {

// Separate from main so that its locals, the window before the application object, are destroyed
// before the exit code reaches end_process.
int run(int argc, char *argv[])
{
    // Alongside the application object, which takes longer.
    const platform::FontWarmUp fonts;
    choose_platform_options();
    QApplication app(argc, argv);
    single_window::Handover handover;
    if (handover.hand_over_to_running_window())
        return 0;
    setup_application(app);
    MainWindow window;
    handover.bring_forward_on_later_starts(window);
    // Capturing by reference holds because a child of the window keeps this callback, and the
    // window outlives exec.
    show_main_window(window, [&window] {
        window.check_catalogue();
        online::finish_update_at_start(
            [&window](const QString &line) { window.add_log(QStringLiteral("Aktualizace"), line); });
        portable_setup::offer_menu_entry_once(window, QCoreApplication::applicationFilePath(),
            [&window](const QString &line) { window.add_log(QStringLiteral("Nabídka"), line); });
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // The window, the application object and every file are closed by now.
    platform::end_process(run(argc, argv));
}
