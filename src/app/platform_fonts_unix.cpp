#include "app/platform_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

using namespace Qt::StringLiterals;

void choose_platform_options() { }

// "Segoe UI" exists on Windows only. Here map it to a close sans family that is installed,
// with the colour emoji font behind it and DejaVu Sans behind that, so the icons in the texts
// and the signs that neither has (✓, ✕, ⟳, the emoji variation selector) are found without a
// fallback search: every new font size would walk the system's fallback list for them, which
// asks fontconfig to match once per family on the way. DejaVu Sans is where that walk ends.
void substitute_fonts()
{
    const QStringList families = QFontDatabase::families();
    QStringList substitutes;
    for (const QString &candidate : { u"Noto Sans"_s, u"Selawik"_s, u"Open Sans"_s, u"DejaVu Sans"_s }) {
        if (families.contains(candidate)) {
            substitutes << candidate;
            break;
        }
    }
    if (families.contains(u"Noto Color Emoji"_s))
        substitutes << u"Noto Color Emoji"_s;
    if (families.contains(u"DejaVu Sans"_s) && !substitutes.contains(u"DejaVu Sans"_s))
        substitutes << u"DejaVu Sans"_s;
    if (!families.contains(u"Segoe UI"_s) && !substitutes.isEmpty())
        QFont::insertSubstitutions(u"Segoe UI"_s, substitutes);
}
