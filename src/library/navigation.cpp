/*
 * Keeps the sidebar's items in one compile-time table and answers lookups on it. A search by key
 * scans the rows and may find nothing, while a lookup by item indexes the table directly. The
 * results point into static storage, so callers may keep them for the whole run.
 */
#include "library/navigation.h"

#include "catalogue/app_settings.h"

#include <algorithm>
#include <array>

namespace navigation {

namespace {

constexpr QStringView kLibrary = u"KNIHOVNA";
constexpr QStringView kEngine = u"ENGINE";
constexpr QStringView kGeneral = u"OBECNÉ";
constexpr QStringView kSupport = u"PODPORA";

// Rows must stand in the order of the Item enumerators, since entry() uses the value as an index:
// Item::news is 6 and picks the seventh row.
constexpr std::array kEntries = {
    Entry { Item::all, Kind::library_filter, kLibrary, u"🎮", u"Všechny hry", u"all", {} },
    Entry { Item::installed, Kind::library_filter, kLibrary, u"✅", u"Nainstalované", u"installed", {} },
    Entry { Item::available, Kind::library_filter, kLibrary, u"📦", u"Dostupné", u"available", {} },
    Entry { Item::updates, Kind::library_filter, kLibrary, u"⬆", u"Aktualizace", u"updates", {} },
    Entry { Item::unity, Kind::library_filter, kEngine, u"🔷", u"Unity", u"unity", {} },
    Entry { Item::unreal, Kind::library_filter, kEngine, u"🔶", u"Unreal", u"unreal", {} },
    Entry { Item::news, Kind::page, kGeneral, u"✏️", u"Novinky", u"news", {} },
    Entry { Item::settings, Kind::page, kGeneral, u"⚙️", u"Nastavení", u"settings", {} },
    Entry { Item::log, Kind::page, kGeneral, u"🗒", u"Log", u"log", {} },
    Entry { Item::youtube, Kind::link, kSupport, u"▶", u"YouTube", {}, app_settings::YOUTUBE_URL },
    Entry { Item::discord, Kind::link, kSupport, u"💬", u"Discord", {}, app_settings::DISCORD_URL },
    Entry { Item::donate, Kind::link, kSupport, u"❤", u"Podpořit projekt", {}, app_settings::DONATE_URL },
    Entry { Item::bug_report, Kind::dialog, kSupport, u"🐛", u"Nahlásit chybu", {}, {} },
};

} // namespace

std::span<const Entry> entries()
{
    return kEntries;
}

const Entry *find(QStringView key)
{
    // Links and dialogs have empty keys, so without this check an empty key would match the
    // YouTube row.
    if (key.isEmpty())
        return nullptr;
    const auto it = std::find_if(kEntries.begin(), kEntries.end(), [key](const Entry &e) { return e.key == key; });
    return it == kEntries.end() ? nullptr : &*it;
}

const Entry &entry(Item item)
{
    return kEntries[std::size_t(item)];
}

bool is_library_key(QStringView key)
{
    const Entry *found = find(key);
    // "unity" passes although its section is kEngine, because the kind decides; "news" is found
    // but is a page, so it gives false.
    return found && found->kind == Kind::library_filter;
}

} // namespace navigation
