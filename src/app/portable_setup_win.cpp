/*
 * Offers nothing and writes nothing: each function returns at once with false, null or an empty
 * string.
 */
#include "app/portable_setup.h"

namespace portable_setup {

bool runs_from_archive(const QString &)
{
    return false;
}

QDialog *offer_menu_entry_once(QWidget &, const QString &, const std::function<void(const QString &)> &)
{
    return nullptr;
}

QString add_menu_entry(const QString &)
{
    return QString();
}

} // namespace portable_setup
