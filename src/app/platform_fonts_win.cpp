#include "app/platform_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>

using namespace Qt::StringLiterals;

// DirectWrite draws the emoji of the texts in colour on Windows 10 and 11 (through Segoe UI
// Emoji's colour layers) and smooths text as the rest of the system does; Qt 6.4's default GDI
// engine draws them in black outline. A user's own choice of platform options still wins.
void choose_platform_options()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=directwrite");
}

// Windows has "Segoe UI" itself; only its own emoji and symbol fonts stand behind it, so that
// the icons in the texts are found without a search through every installed font.
void substitute_fonts()
{
    const QStringList families = QFontDatabase::families();
    QStringList substitutes;
    for (const QString &candidate : { u"Segoe UI Emoji"_s, u"Segoe UI Symbol"_s }) {
        if (families.contains(candidate))
            substitutes << candidate;
    }
    if (!substitutes.isEmpty())
        QFont::insertSubstitutions(u"Segoe UI"_s, substitutes);
}
