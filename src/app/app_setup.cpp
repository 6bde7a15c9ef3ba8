#include "app/app_setup.h"

#include "app/platform_fonts.h"
#include "catalogue/app_settings.h"
#include "install/network.h"
#include "theme/theme.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

void load_czech_translations(QApplication &app)
{
    // The toolkit's own texts (message-box buttons, the line edit's context menu) in Czech.
    auto *translator = new QTranslator(&app);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QLocale::Czech, QLocale::CzechRepublic), u"qtbase"_s, u"_"_s, dir))
        QApplication::installTranslator(translator);
}

// Every size the title bar, the task bar and the window switcher ask for, so none is scaled from
// another.
void set_window_icon()
{
    QIcon icon;
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addFile(u":/icons/%1x%1/apps/preklady-vortana.png"_s.arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

class IconAfterFirstPaint final : public QObject
{
public:
    IconAfterFirstPaint(QObject *parent, std::function<void()> then)
        : QObject(parent)
        , then_(std::move(then))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: after this paint and its flush.
            QTimer::singleShot(0, this, [this] {
                set_window_icon();
                if (then_)
                    then_();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> then_;
};

} // namespace

void setup_application(QApplication &app, const std::function<void(const char *)> &step_done)
{
    const auto done = [&step_done](const char *step) {
        if (step_done)
            step_done(step);
    };
    apply_theme(app);
    // Lets a Wayland desktop match the window to its menu entry; read when a window is made.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(app_settings::DESKTOP_ID));
    done("theme");
    substitute_fonts();
    done("fonts");
    load_czech_translations(app);
    done("translations");
    net::install_extra_ca_from_env();
    done("certificates");
}

bool wants_full_screen()
{
    // A list of desktop names, separated by colons.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':');
    return desktops.contains(u"gamescope"_s, Qt::CaseInsensitive) || qEnvironmentVariable("SteamDeck") == u"1"_s;
}

void show_main_window(QWidget &window, std::function<void()> after_first_paint)
{
    window.installEventFilter(new IconAfterFirstPaint(&window, std::move(after_first_paint)));
    if (wants_full_screen())
        window.showFullScreen();
    else
        window.show();
}
