/*
 * Builds the session from two files in one folder: the record from the registry file, the process
 * id from steam.pid beside it. The id passed in is ignored, since the record covers every app
 * listed there.
 */
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/steam_root.h"
#include "steam/running_game.h"

#include <charconv>

SteamSession read_steam_session(const std::string &)
{
    SteamSession session;
    session.record = read_user_registry_vdf();
    const auto registry = platform::steam_registry_file();
    if (!registry)
        return session;
    // Steam's start script writes its process id beside the registry file.
    const auto pid_file = platform::path_from_utf8(*registry).parent_path() / "steam.pid";
    if (auto text = platform::read_small_file(pid_file, 64)) {
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
            text->pop_back();
        std::uint64_t pid = 0;
        const char *end = text->data() + text->size();
        // The whole text must be one nonzero number: "1234" is taken, "12a" stops before the end
        // and leaves the id unset.
        if (const auto [stop, error] = std::from_chars(text->data(), end, pid);
            error == std::errc() && stop == end && pid != 0)
            session.steam_pid = pid;
    }
    return session;
}
