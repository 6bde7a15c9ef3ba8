/*
 * Runs a test's callback in a forked child and collects the string it returns through a pipe. When
 * the effective user is root, the test folder is handed over first, and the child drops its
 * privileges before it makes the call. The parent reads to the end of the pipe before it waits for
 * the child, so output larger than the pipe's buffer cannot block both sides.
 */
#include "platform/paths.h"
#include "unprivileged.h"

#include <filesystem>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// "nobody" on Debian; the user need not exist by name for the kernel to apply it.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

} // namespace

UnprivilegedRun run_unprivileged(const std::string &tree, const std::function<std::string()> &work)
{
    UnprivilegedRun run;
    const bool root = ::geteuid() == 0;
    if (root) {
        namespace fs = std::filesystem;
        const fs::path top = platform::path_from_utf8(tree);
        if (::lchown(top.c_str(), kUser, kGroup) != 0) {
            run.skipped = "cannot hand the test folder to an unprivileged user";
            return run;
        }
        for (const auto &entry : fs::recursive_directory_iterator(top))
            (void)::lchown(entry.path().c_str(), kUser, kGroup);
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        run.skipped = "no pipe";
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.skipped = "cannot fork";
        return run;
    }
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // Groups go first and the user last: after setuid the child would no longer be allowed to
        // change its groups.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0))
            ::_exit(3);
        if (::getuid() == 0 || ::geteuid() == 0)
            ::_exit(4);
        const std::string output = work();
        std::size_t done = 0;
        while (done < output.size()) {
            const ssize_t n = ::write(pipe_fds[1], output.data() + done, output.size() - done);
            if (n <= 0)
                ::_exit(5);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent's own write end has to be closed before this loop, or read() never reports the
    // end.
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ended_normally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace test_support
