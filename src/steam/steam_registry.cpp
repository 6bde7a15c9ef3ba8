/*
 * Finds the current user's registry file, parses its text and walks down to the Steam section to
 * collect what is marked as running. A missing file, malformed text or an absent section gives
 * nothing, while a section that marks no game gives a record with empty fields; callers can tell
 * the two apart.
 */
#include "steam/steam_registry.h"

#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/steam_root.h"
#include "steam/vdf.h"

#include <algorithm>

namespace {

// A user's registry.vdf holds every game ever started; a few hundred KiB at most.
constexpr std::size_t kMaxRegistryBytes = 16 * 1024 * 1024;

// The digits are tested as text and never converted, so a long number cannot overflow: "10"
// passes, while "", "0", "000" and "-1" do not.
bool is_nonzero_number(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })
        && text.find_first_not_of('0') != std::string_view::npos;
}

} // namespace

std::optional<SteamRunningRecord> read_registry_vdf(std::string_view text)
{
    const auto pairs = steam::vdf::parse(text);
    if (!pairs)
        return std::nullopt;
    const auto *steam = steam::vdf::section(*pairs, { "Registry", "HKCU", "Software", "Valve", "Steam" });
    if (!steam)
        return std::nullopt;
    SteamRunningRecord record;
    if (const std::string *id = steam::vdf::text(*steam, "RunningAppID"); id && is_nonzero_number(*id))
        record.running_app_id = *id;
    if (const auto *apps = steam::vdf::section(*steam, { "Apps" })) {
        for (const steam::vdf::Pair &app : *apps) {
            // A plain value directly under Apps has no Running key to look up.
            if (!app.is_section)
                continue;
            // A game without Running, or with 0 there, is left out of the set.
            if (const std::string *running = steam::vdf::text(app.section, "Running");
                running && is_nonzero_number(*running))
                record.running_apps.insert(app.key);
        }
    }
    return record;
}

std::optional<SteamRunningRecord> read_user_registry_vdf()
{
    try {
        const auto file = platform::steam_registry_file();
        if (!file)
            return std::nullopt;
        const auto text = platform::read_small_file(platform::path_from_utf8(*file), kMaxRegistryBytes);
        if (!text)
            return std::nullopt;
        return read_registry_vdf(*text);
    } catch (...) {
        // The file is Steam's: whatever goes wrong reading it means no record.
        return std::nullopt;
    }
}
