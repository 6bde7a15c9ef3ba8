#pragma once

#include <string>
#include <vector>

// A child process started with plain fork and exec (CreateProcess on Windows). QProcess starts
// children through vfork-style cloning, which ThreadSanitizer cannot follow (the test process
// then dies when it next starts a thread), so the test fixtures that run programs use this
// instead.
class ChildProcess final
{
public:
    struct Options {
        bool stdin_pipe = false; // else /dev/null; close_stdin() ends the pipe
        bool stdout_pipe = false; // read with read_line()
        std::string stdout_file; // else inherited (when no pipe either)
        std::string stderr_file; // else inherited
    };

    ChildProcess() = default;
    // Closes the child's input and waits up to 3 s for it to end, then kills it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool start(const std::vector<std::string> &argv, const Options &options);
    // One line of the child's output (without its line end); false on time-out or end.
    bool read_line(std::string &line, int timeout_ms);
    // Writes to the child's input (stdin_pipe); false when the pipe is gone.
    bool write_stdin(const std::string &text);
    void close_stdin();
    // Waits for the end; false on time-out. `exit_code` is -signal when killed by a signal.
    bool wait(int timeout_ms, int &exit_code);
    void kill();
#ifdef _WIN32
    bool running() const
    {
        return process_ != nullptr;
    }

private:
    void *process_ = nullptr;
    void *stdin_handle_ = nullptr;
    void *stdout_handle_ = nullptr;
    bool killed_ = false; // reported as -9, as SIGKILL is elsewhere
#else
    bool running() const
    {
        return pid_ > 0;
    }

private:
    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
#endif
    std::string buffered_;
};
