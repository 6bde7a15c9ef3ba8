#pragma once

// A real process standing for a running game or a running Steam: the waiting helper
// (tests/steam/sleeper.cpp, built beside each test that uses it as "running_game_sleeper"), or
// a copy of it, started with a first argument of the test's choice.

#include "platform/paths.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test_support {

namespace fs = std::filesystem;

// The waiting helper, built beside this test.
inline fs::path sleeper_program()
{
#ifdef _WIN32
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), DWORD(self.size())));
    return fs::path(self).parent_path() / "running_game_sleeper.exe";
#else
    return fs::read_symlink("/proc/self/exe").parent_path() / "running_game_sleeper";
#endif
}

// A process running `program`, with `first_argument` as its first argument.
class Process final
{
public:
    Process(const fs::path &program, const std::string &first_argument)
    {
#ifdef _WIN32
        std::wstring command = L"\"" + platform::path_from_utf8(first_argument).wstring() + L"\"";
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info {};
        // No console at all: under Wine a console of its own is a host process that inherits this
        // test's output and outlives it, and ctest then waits on that output for ever.
        if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                nullptr, &startup, &info))
            throw std::runtime_error("cannot start " + platform::path_to_utf8(program));
        CloseHandle(info.hThread);
        handle_ = info.hProcess;
        pid_ = info.dwProcessId;
#else
        std::string argument = first_argument;
        char *argv[] = { argument.data(), nullptr };
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program.string());
        pid_ = static_cast<std::uint64_t>(pid);
        // posix_spawn may return before the child has run its exec: until then the child still
        // shows this test's own command line.
        const fs::path cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
        for (int tries = 0; tries < 500; ++tries) {
            std::ifstream in(cmdline, std::ios::binary);
            std::string first;
            std::getline(in, first, '\0');
            if (first == first_argument)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
#endif
    }
    ~Process()
    {
        stop();
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    std::uint64_t pid() const
    {
        return pid_;
    }

    // Ends the process and collects it, so that nothing of it is left.
    void stop()
    {
#ifdef _WIN32
        if (handle_ == nullptr)
            return;
        TerminateProcess(handle_, 1);
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
#else
        if (!running_)
            return;
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        int status = 0;
        waitpid(static_cast<pid_t>(pid_), &status, 0);
        running_ = false;
#endif
    }

private:
    std::uint64_t pid_ = 0;
#ifdef _WIN32
    HANDLE handle_ = nullptr;
#else
    bool running_ = true;
#endif
};

} // namespace test_support
