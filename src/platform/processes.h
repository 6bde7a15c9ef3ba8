#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// Whether a process with this id exists now. A process that has ended but is still waiting for
// its parent to collect it counts as gone.
bool process_alive(std::uint64_t pid);

// The id of a running process whose program lies inside `folder`, or nothing. Looks at each
// process's program file and, because a Windows game under Proton or Wine is a Wine process that
// names the game's .exe in its first argument (as a Linux path or as Z:\...), at that argument
// too. Paths are compared as the system resolves them: a folder reached through a link holds
// the programs started from it. Processes this user may not look into are passed over. Never
// throws.
std::optional<std::uint64_t> process_running_inside(const std::filesystem::path &folder);

// Whether process `pid` runs a program from inside `folder`, compared as above: its program
// file, or, for a script or a program started by another (a shell running Steam's start
// script), its first or second argument. False for a process that is gone or that this user
// may not look into. Never throws.
bool process_runs_from(std::uint64_t pid, const std::filesystem::path &folder);

// Ends this process with `code`, once the program has finished its own work and closed its
// files, after the exit handlers as exit() runs them. On Windows this skips the libraries'
// unloading: Qt 6.4 built with mingw-w64 can wait there for ever on a condition that a thread
// gone before it would have signalled, which left an invisible process behind (holding the
// program's file, which its own update replaces).
[[noreturn]] void end_process(int code);

} // namespace platform
