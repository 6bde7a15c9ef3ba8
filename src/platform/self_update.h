#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Putting a newer build of the program in place of the running one. What can be replaced, and
// how, differs by system and by how the program was installed.
namespace platform::self_update {

enum class Installation {
    setup, // Windows, installed by the setup program
    package, // Linux, installed by the package manager (a .deb): the update is the user's to run
    portable, // Linux, the portable archive unpacked into a folder of the user's
    unknown, // anything else (a build folder): nothing is replaced
};

// Which build of a release this system runs: the setup, or the portable archive.
enum class System { windows, gnu_linux };
System system();

// The folder of the running program's executable.
std::filesystem::path program_folder();
Installation installation();

// The executable's name inside the portable folder.
inline constexpr std::string_view kPortableExecutable = "preklady-vortana";

enum class Launch { started, declined, failed };
// Windows: starts `setup` silently so that it installs into `folder`, waits for this process to
// end, and then starts the new program. When the user cannot write `folder` (a per-machine
// install) it asks for elevation; `declined` when the user says no. `error` says why on failure.
Launch start_setup(const std::filesystem::path &setup, const std::filesystem::path &folder, std::string &error);

// The steps of replace_portable, after each of which `after_step` is called (tests end the
// process there).
enum class Step { unpacked, checked, swapped };

// Linux: the portable archive unpacked beside `folder`, checked to hold the program at its top,
// and swapped with `folder` by one rename (an exchange where the file system has one). Should any
// step fail, or the process end between steps, `folder` is as it was and at most a leftover
// beside it remains, which tidy_portable removes. Answers the reason of a failure, else empty.
std::string replace_portable(const std::filesystem::path &folder, const std::filesystem::path &archive,
    const std::function<void(Step)> &after_step = {});
// Removes what an earlier replace_portable left beside `folder` (its unpacked or swapped-out
// copy).
void tidy_portable(const std::filesystem::path &folder);

// Starts `executable` as a process of its own that outlives this one. `error` says why not.
bool start_detached(const std::filesystem::path &executable, std::string &error);
// start_detached as this process exits, after main() has returned: a program started earlier
// would find this one's window still answering and hand itself over to it.
void start_at_exit(const std::filesystem::path &executable);

} // namespace platform::self_update
