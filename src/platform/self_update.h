#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Putting a newer build of the program in place of the running one. What can be replaced, and
// how, differs by system and by how the program was installed.
namespace platform::self_update {

enum class Installation {
    setup, // Windows, installed by the setup program
    package, // Linux, installed by the package manager (a .deb): the update is the user's to run
    portable, // Linux, the portable archive unpacked into a folder of its own: its manifest at the top
    unknown, // anything else (a build folder, a folder without the archive's manifest): nothing is replaced
};

// Which build of a release this system runs: the setup, or the portable archive.
enum class System { windows, gnu_linux };
System system();

// The folder of the running program's executable.
std::filesystem::path program_folder();
Installation installation();
// How the program in `folder` was installed.
Installation installation(const std::filesystem::path &folder);

// The executable's name inside the portable folder.
inline constexpr std::string_view kPortableExecutable = "preklady-vortana";

enum class Launch { started, declined, failed, mismatch };
// Windows: opens `setup` so that no other program can write, rename or delete it, checks through
// that handle that it holds `size` bytes of SHA-256 `sha256` (`mismatch` otherwise, and nothing
// runs), and starts that very file silently so that it installs into `folder`, keeping the handle
// until the setup's process has started. The setup waits for this process to end and then starts
// the new program as the player. A setup for this user runs with the player's rights; only for an
// install for all users (registered under HKLM), or a folder the player cannot write, is elevation
// asked for (/ALLUSERS); `declined` when the user says no. `error` says why on failure.
Launch start_setup(const std::filesystem::path &setup, std::uint64_t size, const std::string &sha256,
    const std::filesystem::path &folder, std::string &error);

// The steps of replace_portable, after each of which `after_step` is called (tests end the
// process there).
enum class Step { unpacked, checked, swapped };

struct Replacement {
    enum class Outcome {
        swapped, // the new version is in the folder's place
        not_own_folder, // the folder holds files that its manifest does not name, or has none
        cannot_exchange, // the file system cannot exchange two folders
        no_space, // the disk is full
        failed, // any other reason, in `reason`
    };
    Outcome outcome = Outcome::failed;
    // What was wrong (Czech), for every outcome but swapped.
    std::string reason;
};

// Whether the program may put a new folder in place of `folder`: it can write both the folder
// and the one that holds it.
bool can_replace(const std::filesystem::path &folder);

// Linux: the portable archive unpacked beside `folder` and checked file by file against the list
// it carries, whose version must be `version`; then exchanged with `folder` in one step. Only a
// folder that holds its manifest and the files it names is exchanged; one with anything else is
// left untouched. Should any step fail, or the process end between steps, `folder` is as it was
// and at most a leftover beside it remains, which tidy_portable removes.
Replacement replace_portable(const std::filesystem::path &folder, const std::filesystem::path &archive,
    const std::string &version, const std::function<void(Step)> &after_step = {});
// Removes what an earlier replace_portable left beside `folder` (its unpacked or swapped-out
// copy), as far as their manifests name it. When `folder` is missing and a swapped-out copy lies
// beside it (an older version ended between two renames), that copy is put back first; answers
// whether it was.
bool tidy_portable(const std::filesystem::path &folder);
// At a start: `program` is the running program's folder. A swapped-out copy that was started
// while the folder it belongs to is missing is put back as that folder; otherwise what an earlier
// update left beside the folder goes. Answers what was done (Czech), empty when nothing.
std::string recover_portable(const std::filesystem::path &program);

// Starts `executable` as a process of its own that outlives this one. `error` says why not.
bool start_detached(const std::filesystem::path &executable, std::string &error);
// start_detached as this process exits, after main() has returned: a program started earlier
// would find this one's window still answering and hand itself over to it.
void start_at_exit(const std::filesystem::path &executable);

} // namespace platform::self_update
