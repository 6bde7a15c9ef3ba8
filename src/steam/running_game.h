#pragma once

#include "steam/discovery.h"
#include "steam/steam_registry.h"

#include <cstdint>
#include <optional>
#include <string>

// Why a job must leave the game alone now: "Hra {name} právě běží. Zavři ji a zkus to znovu."
// when the game runs, else nothing. It runs when a running process's program lies inside its
// folder (a game can run without Steam), or when Steam's record says so while Steam itself runs:
// Steam clears the record only when a game ends calmly, so after a crash it stays set, and a
// stale record must never block, nor one whose Steam process id another program has since been
// given (the process must run from Steam's folder). Folders are compared as the system resolves
// them. Reads everything afresh; never throws.
std::optional<std::string> running_game_reason(
    const SteamApp &app, const std::string &steam_id, const std::string &name);

// What Steam records of the signed-in user's session, as read: Windows keeps it in the registry
// (HKCU\Software\Valve\Steam), Steam on Linux in ~/.steam/registry.vdf and ~/.steam/steam.pid.
struct SteamSession {
    std::optional<std::uint64_t> steam_pid; // the Steam process that keeps the record
    std::optional<SteamRunningRecord> record;
};
SteamSession read_steam_session(const std::string &steam_id);

// Whether Steam's record says the game runs and Steam itself (a process running from Steam's
// folder) is alive to stand by it.
bool steam_says_running(const std::string &steam_id);
