#include "platform/paths.h"
#include "platform/processes.h"

#include <cstdlib>
#include <process.h>
#include <string>

// tlhelp32.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

namespace platform {

namespace {

// The full path of a process's program; nothing when the process cannot be opened (it ended,
// or it belongs to the system or another user).
std::optional<std::filesystem::path> program_of(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return std::nullopt;
    // Long paths (\\?\ ...) may exceed MAX_PATH.
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    const BOOL done = QueryFullProcessImageNameW(process, 0, buffer.data(), &size);
    CloseHandle(process);
    if (!done)
        return std::nullopt;
    buffer.resize(size);
    return std::filesystem::path(buffer);
}

// The system names a program as it was started; a folder reached through a junction or a
// link, or spelled otherwise, is compared as the system resolves both.
bool program_inside(const std::filesystem::path &program, const std::filesystem::path &folder,
    const std::filesystem::path &resolved_folder)
{
    return lies_inside(program, folder) || lies_inside(resolved(program), resolved_folder);
}

} // namespace

bool process_alive(std::uint64_t pid)
{
    if (pid == 0 || pid > MAXDWORD)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED; // it exists, but is not ours to open
    // A process that has ended stays openable while someone holds a handle to it.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::optional<std::uint64_t> process_running_inside(const std::filesystem::path &folder)
{
    try {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return std::nullopt;
        const std::filesystem::path resolved_folder = resolved(folder);
        std::optional<std::uint64_t> found;
        PROCESSENTRY32W entry {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
            if (const auto program = program_of(entry.th32ProcessID);
                program && program_inside(*program, folder, resolved_folder))
                found = entry.th32ProcessID;
        }
        CloseHandle(snapshot);
        return found;
    } catch (...) {
        return std::nullopt;
    }
}

bool process_runs_from(std::uint64_t pid, const std::filesystem::path &folder)
{
    if (pid == 0 || pid > MAXDWORD || !process_alive(pid))
        return false;
    try {
        const auto program = program_of(static_cast<DWORD>(pid));
        return program && program_inside(*program, folder, resolved(folder));
    } catch (...) {
        return false;
    }
}

void end_process(int code)
{
    // What exit() does before the libraries unload: the program's own exit handlers (a start
    // waiting for the exit among them) and the streams flushed.
    _cexit();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);
}

} // namespace platform
