#include "platform/portable_manifest.h"
#include "platform/self_update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace platform::self_update {

namespace {

// Beside the folder, so that both renames stay on its file system. Appended rather than joined
// with "+": GCC 12 warns wrongly about a literal put in front of a string at -O2.
fs::path hidden_beside(const fs::path &folder, std::string_view suffix)
{
    std::string name(1, '.');
    name.append(folder.filename().string()).append(suffix);
    return folder.parent_path() / name;
}

fs::path staging_path(const fs::path &folder)
{
    return hidden_beside(folder, ".update");
}

fs::path old_path(const fs::path &folder)
{
    return hidden_beside(folder, ".old");
}

// Runs `argv` in the C locale and answers its exit status (-1 when it did not run), with what it
// wrote to its error output in `errors`.
int run(const char *const argv[], std::string &errors)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    std::vector<std::string> environment { "LC_ALL=C" };
    for (char **variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with("LC_ALL=")
            && !std::string_view(*variable).starts_with("LANGUAGE="))
            environment.emplace_back(*variable);
    }
    std::vector<char *> env;
    env.reserve(environment.size() + 1);
    for (std::string &variable : environment)
        env.push_back(variable.data());
    env.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char *const *>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Enough to tell why; the rest is read and dropped so that the child never blocks.
        if (errors.size() < 65536)
            errors.append(buffer, std::size_t(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Marks a folder that replace_portable made for unpacking: nothing in it is the player's.
constexpr const char *kStagingMark = ".preklady-vortana-staging";

std::string megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + "\u00A0MB";
}

std::optional<std::uint64_t> free_space(const fs::path &folder)
{
    struct statvfs info {
    };
    if (statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

// Removes an unpacking folder: by the manifests of what it holds; a folder of its own making
// (marked) also loses what an unpacking cut short left without a manifest.
void remove_staging(const fs::path &staging)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(staging, error)))
        return;
    const bool ours = fs::is_regular_file(fs::symlink_status(staging / kStagingMark, error));
    std::vector<fs::path> inside;
    for (const auto &entry : fs::directory_iterator(staging, error))
        inside.push_back(entry.path());
    for (const fs::path &entry : inside) {
        if (entry.filename() == kStagingMark || !fs::is_directory(fs::symlink_status(entry, error)))
            continue;
        if (platform::portable::read_manifest(entry))
            platform::portable::remove_named(entry);
        else if (ours)
            fs::remove_all(entry, error);
    }
    if (ours && fs::is_empty(staging, error)) {
        fs::remove(staging, error);
        return;
    }
    // Only the mark left: the folder is done with.
    std::size_t left = 0;
    for (const auto &entry : fs::directory_iterator(staging, error))
        left += entry.path().filename() == kStagingMark ? 0 : 1;
    if (left == 0) {
        fs::remove(staging / kStagingMark, error);
        fs::remove(staging, error);
    }
}

} // namespace

System system()
{
    return System::gnu_linux;
}

fs::path program_folder()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

Installation installation()
{
    return installation(program_folder());
}

Installation installation(const fs::path &folder)
{
    // The package puts the program under /usr; that belongs to the package manager.
    if (folder.string().starts_with("/usr/"))
        return Installation::package;
    // Only the archive's own folder knows itself: a build tree, or the program copied among other
    // files, has no manifest.
    std::error_code error;
    if (fs::is_regular_file(folder / kPortableExecutable, error) && platform::portable::read_manifest(folder))
        return Installation::portable;
    return Installation::unknown;
}

bool can_replace(const fs::path &folder)
{
    return access(folder.c_str(), W_OK) == 0 && access(folder.parent_path().c_str(), W_OK) == 0;
}

Launch start_setup(const fs::path &, std::uint64_t, const std::string &, const fs::path &, std::string &error)
{
    error = "setup programs run only on Windows";
    return Launch::failed;
}

bool tidy_portable(const fs::path &folder)
{
    std::error_code error;
    bool restored = false;
    // An older version ended between its two renames, on a file system without exchanges: the
    // old folder goes back.
    if (!fs::exists(fs::symlink_status(folder, error))
        && fs::is_directory(fs::symlink_status(old_path(folder), error))) {
        fs::rename(old_path(folder), folder, error);
        restored = !error;
    }
    remove_staging(staging_path(folder));
    platform::portable::remove_named(old_path(folder));
    return restored;
}

std::string recover_portable(const fs::path &program)
{
    // Started from the swapped-out copy, ".X.old", while X is missing.
    const std::string name = program.filename().string();
    if (name.size() > 5 && name.front() == '.' && name.ends_with(".old")) {
        const fs::path folder = program.parent_path() / name.substr(1, name.size() - 5);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(folder, error)) && tidy_portable(folder))
            return "Složka " + folder.string()
                + " chyběla po nedokončené aktualizaci; vrátil jsem do ní předchozí verzi.";
        return {};
    }
    // Only the archive's own folder has leftovers of an update beside it.
    if (!platform::portable::read_manifest(program))
        return {};
    const fs::path staging = staging_path(program), old = old_path(program);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(staging, error)) && !fs::exists(fs::symlink_status(old, error)))
        return {};
    tidy_portable(program);
    if (fs::exists(fs::symlink_status(staging, error)) || fs::exists(fs::symlink_status(old, error)))
        return "Po předchozí aktualizaci zůstalo vedle složky programu něco, co do ní nepatří; nechal jsem to být.";
    return "Předchozí verze programu po aktualizaci smazána.";
}

Replacement replace_portable(const fs::path &folder, const fs::path &archive, const std::string &version,
    const std::function<void(Step)> &after_step)
{
    using Outcome = Replacement::Outcome;
    const auto step = [&after_step](Step done) {
        if (after_step)
            after_step(done);
    };
    const auto failed = [](Outcome outcome, std::string reason) { return Replacement { outcome, std::move(reason) }; };
    tidy_portable(folder);

    // The folder is exchanged whole, so it must hold the program's files and nothing of anyone
    // else's.
    const std::optional<platform::portable::Manifest> current = platform::portable::read_manifest(folder);
    if (!current)
        return failed(Outcome::not_own_folder, "chybí v ní seznam souborů přenosné verze");
    if (const auto foreign = platform::portable::foreign_entries(folder, *current); !foreign.empty())
        return failed(Outcome::not_own_folder, "obsahuje i " + foreign.front().string());
    if (!can_replace(folder))
        return failed(Outcome::failed, "do složky " + folder.parent_path().string() + " nelze zapisovat");

    const fs::path staging = staging_path(folder);
    if (mkdir(staging.c_str(), 0700) != 0)
        return failed(Outcome::failed, "složku " + staging.string() + " nelze vytvořit: " + std::strerror(errno));
    {
        std::ofstream mark(staging / kStagingMark);
        if (!mark)
            return failed(Outcome::failed, "složku " + staging.string() + " nelze zapisovat");
    }
    // Before the exchange the folder holds only what came out of the verified archive.
    const auto give_up = [&staging, &failed](Outcome outcome, std::string reason) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return failed(outcome, std::move(reason));
    };
    // The archive's bytes were checked against the signed digest before it gets here. GNU tar,
    // on every system the portable build runs on, keeps members inside the folder it unpacks
    // into (no leading "/", no "..").
    const std::string archive_text = archive.string(), staging_text = staging.string();
    const char *const argv[] = { "tar", "-xzf", archive_text.c_str(), "-C", staging_text.c_str(), "--no-same-owner",
        "--no-overwrite-dir", nullptr };
    std::string errors;
    if (run(argv, errors) != 0) {
        const auto left = free_space(folder.parent_path());
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        if (errors.find("No space left on device") != std::string::npos
            || errors.find("Disk quota exceeded") != std::string::npos)
            return failed(Outcome::no_space,
                "na disku se složkou " + folder.parent_path().string() + " došlo místo"
                    + (left ? " (volných " + megabytes(*left) + ")" : std::string()));
        return failed(Outcome::failed, "archiv nelze rozbalit");
    }
    step(Step::unpacked);

    // One folder at the top, holding exactly what its list names, of this release's version.
    fs::path unpacked;
    int entries = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(staging, error)) {
        if (entry.path().filename() == kStagingMark)
            continue;
        ++entries;
        unpacked = entry.path();
    }
    const auto shape = [] { return std::string("archiv nemá podobu přenosné verze programu"); };
    if (entries != 1 || !fs::is_directory(fs::symlink_status(unpacked, error)))
        return give_up(Outcome::failed, shape());
    const std::optional<platform::portable::Manifest> next = platform::portable::read_manifest(unpacked);
    if (!next)
        return give_up(Outcome::failed, shape() + " (chybí v něm seznam souborů)");
    if (next->version != version)
        return give_up(Outcome::failed, "archiv je verze " + next->version + ", podepsaný záznam slibuje " + version);
    std::string why;
    if (!platform::portable::holds_exactly(unpacked, *next, why))
        return give_up(Outcome::failed, shape() + " (" + why + ")");
    if (!fs::is_regular_file(fs::symlink_status(unpacked / kPortableExecutable, error))
        || access((unpacked / kPortableExecutable).c_str(), X_OK) != 0)
        return give_up(Outcome::failed, shape());
    step(Step::checked);

    // The one step that changes the folder: an exchange leaves either the old or the new folder
    // in its place whenever the process ends. Without one (ntfs-3g, some network file systems)
    // two renames would leave a moment with no program at all: the player finishes by hand.
    if (renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
        const int code = errno;
        if (code == EINVAL || code == ENOSYS)
            return give_up(Outcome::cannot_exchange, "souborový systém neumí složky vyměnit");
        return give_up(Outcome::failed, std::string("složky nelze prohodit: ") + std::strerror(code));
    }
    step(Step::swapped);
    return { Outcome::swapped, {} };
}

bool start_detached(const fs::path &executable, std::string &error)
{
    // A grandchild in a session of its own, so that the new program is nobody's child to wait
    // for and outlives this one. Its exec failure comes back through a pipe that a successful
    // exec closes; only async-signal-safe calls run after the fork.
    const std::string path = executable.string();
    const std::string folder = executable.parent_path().string();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        error = std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        if (fork() == 0) {
            if (chdir(folder.c_str()) == 0)
                execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
            const int code = errno;
            (void)!write(report[1], &code, sizeof code);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int code = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &code, sizeof code)) < 0 && errno == EINTR) { }
    close(report[0]);
    if (got == ssize_t(sizeof code)) {
        error = path + ": " + std::strerror(code);
        return false;
    }
    return true;
}

} // namespace platform::self_update
