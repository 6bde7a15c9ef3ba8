/*
 * Fills the session from single registry numbers. Only the requested game's Running value is
 * looked up, so running_apps holds at most that id, and the record is set even when no value was
 * found.
 */
#include "platform/steam_root.h"
#include "steam/running_game.h"

SteamSession read_steam_session(const std::string &steam_id)
{
    SteamSession session;
    if (const auto pid = platform::steam_user_number("ActiveProcess", "pid"); pid && *pid != 0)
        session.steam_pid = *pid;
    SteamRunningRecord record;
    if (const auto app = platform::steam_user_number("", "RunningAppID"); app && *app != 0)
        record.running_app_id = std::to_string(*app);
    if (const auto running = platform::steam_user_number("Apps\\" + steam_id, "Running"); running && *running != 0)
        record.running_apps.insert(steam_id);
    session.record = record;
    return session;
}
