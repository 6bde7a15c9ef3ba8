#include "platform/self_update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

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

int run(const char *const argv[])
{
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const fs::path folder = program_folder();
    const std::string text = folder.string();
    // The package puts the program under /usr; that belongs to the package manager.
    if (text.starts_with("/usr/"))
        return Installation::package;
    std::error_code error;
    if (folder.filename() != "bin" && fs::is_regular_file(folder / kPortableExecutable, error)
        && access(folder.c_str(), W_OK) == 0 && access(folder.parent_path().c_str(), W_OK) == 0)
        return Installation::portable;
    return Installation::unknown;
}

Launch start_setup(const fs::path &, const fs::path &, std::string &error)
{
    error = "setup programs run only on Windows";
    return Launch::failed;
}

void tidy_portable(const fs::path &folder)
{
    std::error_code error;
    // Ended between the two renames of a file system without exchanges: the old folder goes
    // back.
    if (!fs::exists(folder, error) && fs::is_directory(old_path(folder), error))
        fs::rename(old_path(folder), folder, error);
    fs::remove_all(staging_path(folder), error);
    fs::remove_all(old_path(folder), error);
}

std::string replace_portable(
    const fs::path &folder, const fs::path &archive, const std::function<void(Step)> &after_step)
{
    const auto step = [&after_step](Step done) {
        if (after_step)
            after_step(done);
    };
    tidy_portable(folder);
    const fs::path staging = staging_path(folder);
    std::error_code error;
    if (!fs::create_directory(staging, error))
        return "složku " + staging.string() + " nelze vytvořit";
    // The archive's bytes were checked against the signed digest before it gets here. GNU tar,
    // on every system the portable build runs on, keeps members inside the folder it unpacks
    // into (no leading "/", no "..").
    const std::string archive_text = archive.string(), staging_text = staging.string();
    const char *const argv[] = { "tar", "-xzf", archive_text.c_str(), "-C", staging_text.c_str(), "--no-same-owner",
        "--no-overwrite-dir", nullptr };
    if (run(argv) != 0) {
        fs::remove_all(staging, error);
        return "archiv nelze rozbalit";
    }
    step(Step::unpacked);

    // One folder at the top, with the program at its top and nothing that points outside.
    fs::path unpacked;
    int entries = 0;
    for (const auto &entry : fs::directory_iterator(staging, error)) {
        ++entries;
        unpacked = entry.path();
    }
    const bool one_folder = entries == 1 && fs::is_directory(fs::symlink_status(unpacked, error));
    if (!one_folder || !fs::is_regular_file(fs::symlink_status(unpacked / kPortableExecutable, error))
        || access((unpacked / kPortableExecutable).c_str(), X_OK) != 0) {
        fs::remove_all(staging, error);
        return "archiv nemá podobu přenosné verze programu";
    }
    step(Step::checked);

    // The one step that changes the folder: an exchange leaves either the old or the new folder
    // in its place whenever the process ends.
    if (renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
        // A file system without exchanges: the old folder steps aside first, and comes back when
        // the new one cannot take its place.
        if (errno != EINVAL && errno != ENOSYS) {
            const std::string reason = std::strerror(errno);
            fs::remove_all(staging, error);
            return "složky nelze prohodit: " + reason;
        }
        fs::rename(folder, old_path(folder), error);
        if (error) {
            fs::remove_all(staging, error);
            return "složku programu nelze přesunout";
        }
        fs::rename(unpacked, folder, error);
        if (error) {
            std::error_code ignored;
            fs::rename(old_path(folder), folder, ignored);
            fs::remove_all(staging, ignored);
            return "novou verzi nelze dát na místo staré";
        }
    }
    step(Step::swapped);
    return {};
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

void start_at_exit(const fs::path &executable)
{
    static fs::path pending;
    const bool first = pending.empty();
    pending = executable;
    if (first) {
        std::atexit([] {
            std::string ignored;
            start_detached(pending, ignored);
        });
    }
}

} // namespace platform::self_update
