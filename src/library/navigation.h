#pragma once

#include <QString>

#include <span>
#include <string_view>

// Every item of the sidebar, in its order: what it is, the key the window stores while it is
// shown, and the texts the user reads. The sidebar, the window's page switches and the
// library page's filter all read this one table.
namespace navigation {

enum class Kind {
    library_filter, // a library page with this filter
    page, // a content page of its own (news, settings, log)
    link, // an address opened in the browser
    dialog, // a modal dialog over the current page
};

enum class Item {
    all,
    installed,
    available,
    updates,
    unity,
    unreal,
    news,
    settings,
    log,
    youtube,
    discord,
    donate,
    bug_report,
};

struct Entry {
    Item item;
    Kind kind;
    QStringView section; // the caption of the group the item belongs to
    QStringView icon;
    QStringView text;
    QStringView key; // `active_filter` while the item is shown; empty for links and dialogs
    std::string_view url; // links only
};

std::span<const Entry> entries();

// The entry of a key, or nullptr for a key that names no filter or page.
const Entry *find(QStringView key);
const Entry &entry(Item item);

// Whether the key names one of the library filters (as opposed to a page).
bool is_library_key(QStringView key);

} // namespace navigation
