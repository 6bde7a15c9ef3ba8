#include "platform/steam_root.h"
#include "steam/running_game.h"

SteamSession read_steam_session(const std::string &steam_id)
{
    SteamSession session;
    if (const auto pid = platform::steam_user_number("ActiveProcess", "pid"); pid && *pid != 0)
        session.steam_pid = *pid;
    session.running_app_id = platform::steam_user_number("", "RunningAppID");
    session.app_running = platform::steam_user_number("Apps\\" + steam_id, "Running") == 1u;
    return session;
}
