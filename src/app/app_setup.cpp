#include "app/app_setup.h"

#include "install/network.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

// "Segoe UI" exists on Windows only. Elsewhere map it to a close sans family that is installed,
// with the colour emoji font behind it so the icons in the texts are found without a slow
// fallback search.
void substitute_fonts()
{
    const QStringList families = QFontDatabase::families();
    QStringList substitutes;
    for (const QString &candidate : {u"Noto Sans"_s, u"Selawik"_s, u"Open Sans"_s, u"DejaVu Sans"_s}) {
        if (families.contains(candidate)) {
            substitutes << candidate;
            break;
        }
    }
    if (families.contains(u"Noto Color Emoji"_s))
        substitutes << u"Noto Color Emoji"_s;
    if (!families.contains(u"Segoe UI"_s) && !substitutes.isEmpty())
        QFont::insertSubstitutions(u"Segoe UI"_s, substitutes);
}

void load_czech_translations(QApplication &app)
{
    // The toolkit's own texts (message-box buttons, the line edit's context menu) in Czech.
    auto *translator = new QTranslator(&app);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QLocale::Czech, QLocale::CzechRepublic), u"qtbase"_s, u"_"_s, dir))
        QApplication::installTranslator(translator);
}

} // namespace

void setup_application(QApplication &app)
{
    apply_theme(app);
    substitute_fonts();
    load_czech_translations(app);
    net::install_extra_ca_from_env();
}
