#include "platform/self_update.h"
#include "platform/sha256.h"

#include <cstdlib>
#include <string>
#include <vector>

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

// Whether the setup installed `folder` for all users: its uninstaller is the one registered under
// HKLM. Such an install is updated for all users again, elevated, whoever can write the folder
// (an administrator's account under UAC can't, Wine's can), so that it stays one install.
bool installed_for_all_users(const fs::path &folder)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Preklady od VORTANA", 0,
            KEY_READ | KEY_WOW64_64KEY, &key)
        != ERROR_SUCCESS)
        return false;
    std::wstring value(1024, L'\0');
    DWORD type = 0, bytes = DWORD(value.size() * sizeof(wchar_t));
    const LSTATUS status
        = RegQueryValueExW(key, L"UninstallString", nullptr, &type, reinterpret_cast<BYTE *>(value.data()), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    const std::wstring expected = L"\"" + (folder / L"Uninstall.exe").wstring() + L"\"";
    return CompareStringOrdinal(value.c_str(), int(value.size()), expected.c_str(), int(expected.size()), TRUE)
        == CSTR_EQUAL;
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

Launch start_setup(
    const fs::path &setup, std::uint64_t size, const std::string &sha256, const fs::path &folder, std::string &error)
{
    // Shared for reading only: from here until the setup's process has started, no program can
    // write the file, nor rename or delete it (nor the folders above it) to put another in its place.
    // A link is not followed: the file checked is the file started.
    const HANDLE file = CreateFileW(setup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "CreateFile: " + std::to_string(GetLastError());
        return Launch::failed;
    }
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer { file };
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return Launch::mismatch;
    platform::Sha256 digest;
    std::uint64_t read_total = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            error = "ReadFile: " + std::to_string(GetLastError());
            return Launch::failed;
        }
        if (got == 0)
            break;
        digest.update(buffer.data(), got);
        read_total += got;
        if (read_total > size)
            return Launch::mismatch;
    }
    if (read_total != size || digest.final_hex() != sha256)
        return Launch::mismatch;
    // The path the handle stands for now, so that the setup starts from this very file.
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, final_path.data(), DWORD(final_path.size()), 0);
        if (length == 0) {
            final_path = setup.wstring();
            break;
        }
        if (length < final_path.size()) {
            final_path.resize(length);
            break;
        }
        final_path.resize(length + 1);
    }

    // Silent, into this folder (/D must come last and unquoted); /UPDATE makes the setup wait for
    // this program to end and start the new one as the player when it is done.
    const bool elevate = installed_for_all_users(folder) || !can_write(folder);
    std::wstring parameters = L"/S /UPDATE ";
    if (elevate)
        parameters += L"/ALLUSERS ";
    parameters += L"/D=" + folder.wstring();
    if (!elevate) {
        // As the player, with the player's rights: the setup asks for nothing more.
        std::wstring command = L"\"" + final_path + L"\" " + parameters;
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process {};
        if (!CreateProcessW(final_path.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                nullptr, &startup, &process)) {
            error = "CreateProcess: " + std::to_string(GetLastError());
            return Launch::failed;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return Launch::started;
    }
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = final_path.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (ShellExecuteExW(&info)) {
        if (info.hProcess)
            CloseHandle(info.hProcess);
        return Launch::started;
    }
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
