/*
 * Starts a program with fork and execvp, joins it to this process through optional pipes or files,
 * and polls for its output and its end. A pid_ above zero means a child that has not been
 * collected yet; wait() collects it and resets the field, which start(), kill() and the destructor
 * rely on. Output read beyond the current line stays in buffered_ for the next read_line().
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int open_for_child(const std::string &path, int flags)
{
    // Close-on-exec keeps this descriptor out of the new program; the copies that dup2 makes lack
    // the flag and survive.
    return ::open(path.c_str(), flags | O_CLOEXEC, 0644);
}

} // namespace

ChildProcess::~ChildProcess()
{
    // A child that reads to the end of its input can now finish by itself, so this comes before
    // the wait.
    close_stdin();
    if (stdout_fd_ >= 0)
        ::close(stdout_fd_);
    int code = 0;
    if (pid_ > 0 && !wait(3000, code)) {
        kill();
        // Collects the killed child, which would otherwise stay a zombie.
        wait(3000, code);
    }
}

bool ChildProcess::start(const std::vector<std::string> &argv, const Options &options)
{
    if (argv.empty() || pid_ > 0)
        return false;
    // Everything the child needs is made before the fork: after it, only exec-safe calls.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int in[2] = { -1, -1 };
    int out[2] = { -1, -1 };
    // Without a pipe in[1] stays -1, so write_stdin() later refuses any text that is not empty.
    if (options.stdin_pipe ? ::pipe2(in, O_CLOEXEC) != 0 : (in[0] = open_for_child("/dev/null", O_RDONLY)) < 0)
        return false;
    if (options.stdout_pipe) {
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
    } else if (!options.stdout_file.empty()) {
        out[1] = open_for_child(options.stdout_file, O_WRONLY | O_CREAT | O_TRUNC);
    }
    const int err
        = options.stderr_file.empty() ? -1 : open_for_child(options.stderr_file, O_WRONLY | O_CREAT | O_TRUNC);

    const pid_t pid = ::fork();
    // A failed exec leaves by _exit, which skips the exit handlers and stdio buffers copied from
    // the parent. A missing program therefore still counts as started and shows up as exit code
    // 127.
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        if (out[1] >= 0)
            ::dup2(out[1], STDOUT_FILENO);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    // While the parent held this write end, read_line() would never see the end of the output.
    if (out[1] >= 0)
        ::close(out[1]);
    if (err >= 0)
        ::close(err);
    if (pid < 0) {
        if (in[1] >= 0)
            ::close(in[1]);
        if (out[0] >= 0)
            ::close(out[0]);
        return false;
    }
    pid_ = pid;
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    return true;
}

bool ChildProcess::read_line(std::string &line, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return true;
        }
        if (stdout_fd_ < 0)
            return false;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd { stdout_fd_, POLLIN, 0 };
        // Time-outs and interrupted calls both go round again, where the time left is worked out
        // anew.
        if (::poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffered_.append(chunk, size_t(n));
    }
}

bool ChildProcess::write_stdin(const std::string &text)
{
    std::size_t done = 0;
    while (stdin_fd_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return done == text.size();
}

void ChildProcess::close_stdin()
{
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
        stdin_fd_ = -1;
    }
}

bool ChildProcess::wait(int timeout_ms, int &exit_code)
{
    if (pid_ <= 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Exit status 3 gives 3; death by SIGKILL gives -9.
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            // The system may reuse the number once the child is collected, so it must not be
            // signalled again.
            pid_ = -1;
            return true;
        }
        if (done < 0 && errno != EINTR) {
            pid_ = -1;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::kill()
{
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}
