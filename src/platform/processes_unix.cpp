#include "platform/paths.h"
#include "platform/processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

// A Windows path as Wine shows the Linux root: "Z:\home\..." is "/home/...".
std::optional<fs::path> wine_root_path(std::string_view text)
{
    if (text.size() < 3 || (text[0] != 'Z' && text[0] != 'z') || text[1] != ':' || (text[2] != '\\' && text[2] != '/'))
        return std::nullopt;
    std::string unix_text(text.substr(2));
    for (char &c : unix_text) {
        if (c == '\\')
            c = '/';
    }
    return path_from_utf8(unix_text);
}

// The first `count` arguments of a process's command line; empty when it cannot be read (a
// kernel thread, another user's process, one that just ended).
std::vector<std::string> arguments(const fs::path &process, std::size_t count)
{
    const int fd = ::open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::vector<std::string> found(1);
    char buffer[4096];
    // A path is at most PATH_MAX bytes; an argument longer than that names no game.
    for (std::size_t total = 0; total < 8192 * count;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
        std::string_view piece(buffer, static_cast<std::size_t>(got));
        bool enough = false;
        for (auto end = piece.find('\0'); end != std::string_view::npos; end = piece.find('\0')) {
            found.back().append(piece.substr(0, end));
            piece.remove_prefix(end + 1);
            if (found.size() == count) {
                enough = true;
                break;
            }
            found.emplace_back();
        }
        if (enough)
            break;
        found.back().append(piece);
    }
    ::close(fd);
    if (found.back().empty())
        found.pop_back();
    return found;
}

// The folder as given and as the system resolves it: the kernel names a process's program by its
// resolved path, a command line by whatever the starter typed.
struct Folder {
    fs::path given;
    fs::path resolved;
};

bool path_inside(const fs::path &path, const Folder &folder)
{
    if (lies_inside(path, folder.given) || lies_inside(path, folder.resolved))
        return true;
    return lies_inside(resolved(path), folder.resolved);
}

bool names_inside(std::string_view argument, const Folder &folder)
{
    if (argument.empty())
        return false;
    if (argument.front() == '/')
        return path_inside(path_from_utf8(argument), folder);
    if (const auto path = wine_root_path(argument))
        return path_inside(*path, folder);
    return false;
}

// The process's program file, resolved by the kernel; nothing for a kernel thread or a process
// this user may not look into.
std::optional<fs::path> program_of(const fs::path &process)
{
    std::error_code error;
    const fs::path program = fs::read_symlink(process / "exe", error);
    if (error)
        return std::nullopt;
    // The kernel marks a program whose file was replaced; it still runs from the game.
    std::string text = program.string();
    if (constexpr std::string_view deleted = " (deleted)"; text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    return fs::path(text);
}

bool runs_from(const fs::path &process, const Folder &folder, std::size_t arguments_looked_at)
{
    // The kernel's path is resolved already: the text comparison is enough.
    if (const auto program = program_of(process);
        program && (lies_inside(*program, folder.resolved) || lies_inside(*program, folder.given)))
        return true;
    for (const std::string &argument : arguments(process, arguments_looked_at)) {
        if (names_inside(argument, folder))
            return true;
    }
    return false;
}

} // namespace

bool process_alive(std::uint64_t pid)
{
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX))
        return false;
    // EPERM: it exists, under another user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // An ended process whose parent has not yet collected it is a zombie ("Z" after the name).
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0)
        return true;
    const std::string_view stat(buffer, static_cast<std::size_t>(got));
    // The name may hold ") ", so the state follows the last one.
    const auto name_end = stat.rfind(") ");
    if (name_end == std::string_view::npos || name_end + 2 >= stat.size())
        return true;
    const char state = stat[name_end + 2];
    return state != 'Z' && state != 'X';
}

std::optional<std::uint64_t> process_running_inside(const fs::path &folder)
{
    try {
        const Folder where { folder, resolved(folder) };
        std::error_code error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (runs_from(it->path(), where, 1))
                return std::stoull(name);
        }
    } catch (...) {
        // An unreadable process table answers "nothing found", never a failure of the caller.
    }
    return std::nullopt;
}

bool process_runs_from(std::uint64_t pid, const fs::path &folder)
{
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX) || !process_alive(pid))
        return false;
    try {
        return runs_from("/proc/" + std::to_string(pid), Folder { folder, resolved(folder) }, 2);
    } catch (...) {
        return false;
    }
}

void end_process(int code)
{
    std::exit(code);
}

} // namespace platform
