#include "platform/self_update.h"

#include <cstdlib>

// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace fs = std::filesystem;

namespace platform::self_update {

namespace {

// Whether this user may create files in `folder`: tried, since access rights, UAC
// virtualisation and read-only media all have their say.
bool can_write(const fs::path &folder)
{
    const fs::path probe = folder / (L".preklady-write-test-" + std::to_wstring(GetCurrentProcessId()));
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

} // namespace

System system()
{
    return System::windows;
}

fs::path program_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return fs::path(path).parent_path();
}

Installation installation()
{
    return installation(program_folder());
}

Installation installation(const fs::path &folder)
{
    // The setup leaves its uninstaller beside the program; a loose copy of the program has none.
    std::error_code error;
    return fs::is_regular_file(folder / L"Uninstall.exe", error) ? Installation::setup : Installation::unknown;
}

Launch start_setup(const fs::path &setup, const fs::path &folder, std::string &error)
{
    // Silent, into this folder (/D must come last and unquoted); /UPDATE makes the setup wait for
    // this program to end and start the new one when it is done, /ELEVATED start it through the
    // shell, so that it does not inherit the setup's administrator rights.
    const bool elevate = !can_write(folder);
    std::wstring parameters = L"/S /UPDATE ";
    if (elevate)
        parameters += L"/ELEVATED ";
    parameters += L"/D=" + folder.wstring();
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = elevate ? L"runas" : L"open";
    info.lpFile = setup.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (ShellExecuteExW(&info))
        return Launch::started;
    const DWORD code = GetLastError();
    if (code == ERROR_CANCELLED)
        return Launch::declined;
    error = "ShellExecuteEx: " + std::to_string(code);
    return Launch::failed;
}

bool can_replace(const fs::path &folder)
{
    return can_write(folder);
}

Replacement replace_portable(const fs::path &, const fs::path &, const std::string &, const std::function<void(Step)> &)
{
    return { Replacement::Outcome::failed, "přenosná verze je jen pro Linux" };
}

bool tidy_portable(const fs::path &)
{
    return false;
}

std::string recover_portable(const fs::path &)
{
    return {};
}

bool start_detached(const fs::path &executable, std::string &error)
{
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    std::wstring command = L"\"" + executable.wstring() + L"\"";
    if (!CreateProcessW(executable.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
            executable.parent_path().c_str(), &startup, &process)) {
        error = "CreateProcess: " + std::to_string(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace platform::self_update
