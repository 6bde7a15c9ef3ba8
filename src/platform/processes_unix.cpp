#include "platform/paths.h"
#include "platform/processes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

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

// The first argument of a process's command line; empty when it cannot be read (a kernel
// thread, another user's process, one that just ended).
std::string first_argument(const fs::path &process)
{
    const int fd = ::open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    // A path is at most PATH_MAX bytes; a first argument longer than that names no game.
    while (text.size() < 8192) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::string_view piece(buffer, static_cast<std::size_t>(got));
        const auto end = piece.find('\0');
        text.append(piece.substr(0, end));
        if (end != std::string_view::npos)
            break;
    }
    ::close(fd);
    return text;
}

bool names_inside(std::string_view argument, const fs::path &folder)
{
    if (argument.empty())
        return false;
    if (argument.front() == '/')
        return lies_inside(path_from_utf8(argument), folder);
    if (const auto path = wine_root_path(argument))
        return lies_inside(*path, folder);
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
        std::error_code error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code link_error;
            const fs::path program = fs::read_symlink(it->path() / "exe", link_error);
            // The kernel marks a program whose file was replaced; it still runs from the game.
            std::string program_text = program.string();
            if (constexpr std::string_view deleted = " (deleted)"; program_text.ends_with(deleted))
                program_text.resize(program_text.size() - deleted.size());
            if ((!link_error && names_inside(program_text, folder)) || names_inside(first_argument(it->path()), folder))
                return std::stoull(name);
        }
    } catch (...) {
        // An unreadable process table answers "nothing found", never a failure of the caller.
    }
    return std::nullopt;
}

} // namespace platform
