/*
 * Builds a throwaway Steam installation on disk for a test and points the environment or, on
 * Windows, the registry at it. The constructor lays out the folders, register_steam() and
 * unregister_steam() switch whether Steam can be found, and the write_ methods add library lists
 * and manifests as plain text. On Windows each registry change goes through reg.exe, and a
 * process-wide map of the last known state skips runs that would change nothing. The destructor
 * deletes the folders.
 */
#include "steam_sandbox.h"

#include "platform/paths.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace test_support {

// Throws for an unknown id, so that a test stops at the lookup and the returned reference is
// always valid.
const GameEntry &catalogue_entry(std::string_view id)
{
    const GameEntry *found = builtin_catalogue().find(id);
    if (!found)
        throw std::runtime_error("no catalogue entry " + std::string(id));
    return *found;
}

std::string sep()
{
    return std::string(1, static_cast<char>(fs::path::preferred_separator));
}

// Puts in one separator without looking at the parts: on Linux, a/ and b give a//b.
std::string join(std::string_view folder, std::string_view part)
{
    return std::string(folder) + sep() + std::string(part);
}

void write_file(const std::string &path, std::string_view content)
{
    const fs::path target = platform::path_from_utf8(path);
    fs::create_directories(target.parent_path());
    // Binary mode keeps each \n as it is on Windows too, so the file holds exactly the given
    // bytes.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open also leaves the stream not good, so this one check covers both opening and
    // writing.
    if (!out.good())
        throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string &path)
{
    return fs::exists(platform::path_from_utf8(path));
}

void make_folder(const std::string &path)
{
    fs::create_directories(platform::path_from_utf8(path));
}

#ifdef _WIN32

namespace registry {

namespace {

// What the tests last made of each key, so that unchanged state costs no reg.exe run.
std::map<std::string, std::string, std::less<>> &known_state()
{
    // A key's state is absent, key (made without a value) or type:data, such as REG_SZ:C:\Steam;
    // the colon keeps the last form apart from the other two. std::less<> allows lookup by
    // string_view without building a string.
    static std::map<std::string, std::string, std::less<>> state;
    return state;
}

std::wstring wide(std::string_view text)
{
    return platform::path_from_utf8(text).wstring();
}

} // namespace

// Waits for reg.exe to end and returns true only for exit code 0. Callers quote their own
// arguments.
bool run(const std::wstring &arguments)
{
    wchar_t system_folder[MAX_PATH];
    // On success the length leaves out the terminator; for a buffer too small it is the size
    // needed, which the next check catches.
    const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // The full path, so that nothing in the current folder is run in reg.exe's place.
    const std::wstring program = std::wstring(system_folder, length) + L"\\reg.exe";
    // CreateProcessW may write into its command line, so this string must be modifiable.
    std::wstring command = L"\"" + program + L"\" " + arguments;

    // The child can use NUL as its standard streams only if the handle is inheritable and
    // CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE null_device
        = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device;
    startup.hStdOutput = null_device;
    startup.hStdError = null_device;
    PROCESS_INFORMATION process {};
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
        nullptr, nullptr, &startup, &process);
    if (null_device != INVALID_HANDLE_VALUE)
        CloseHandle(null_device);
    if (!started)
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    // Counts as a failure if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
}

bool set_value(std::string_view key, std::string_view type, const std::string &data)
{
    const std::string state = std::string(type) + ':' + data;
    if (const auto it = known_state().find(key); it != known_state().end() && it->second == state)
        return true;
    // Clears whatever else the key held. It also leaves the record at absent, so that a failed add
    // is tried again by the next call instead of being taken as done.
    remove_key(key);
    const bool done
        = run(L"add \"" + wide(key) + L"\" /v InstallPath /t " + wide(type) + L" /d \"" + wide(data) + L"\" /f");
    if (done)
        known_state()[std::string(key)] = state;
    return done;
}

bool add_key(std::string_view key)
{
    if (const auto it = known_state().find(key); it != known_state().end() && it->second == "key")
        return true;
    remove_key(key);
    const bool done = run(L"add \"" + wide(key) + L"\" /f");
    if (done)
        known_state()[std::string(key)] = "key";
    return done;
}

void remove_key(std::string_view key)
{
    // A key that the map does not hold yet is in an unknown state, so its first removal always
    // runs reg.exe.
    if (const auto it = known_state().find(key); it != known_state().end() && it->second == "absent")
        return;
    run(L"delete \"" + wide(key) + L"\" /f"); // fails harmlessly when the key is not there
    known_state()[std::string(key)] = "absent";
}

} // namespace registry

#endif

std::string SteamSandbox::unavailable_reason()
{
#ifdef _WIN32
    if (platform::env("PREKLADY_TEST_REGISTRY") != "disposable")
        return "changes HKLM\\SOFTWARE\\Valve\\Steam; runs only in the throwaway Wine prefix of "
               "scripts/wine-tests.sh (PREKLADY_TEST_REGISTRY=disposable)";
#endif
    return {};
}

SteamSandbox::SteamSandbox()
{
#ifdef _WIN32
    // One fixed root per process: the registry keeps pointing at the same folder from test to
    // test, which saves a reg.exe run each time.
    const fs::path base = fs::temp_directory_path() / ("preklady-steam-" + std::to_string(GetCurrentProcessId()));
    root_ = platform::path_to_utf8(base);
    // Every sandbox of this process reuses the path, so an earlier one's files go first; two must
    // not be alive at once.
    fs::remove_all(base);
    fs::create_directories(base);
    steam_ = join(root_, "Steam Čeština");
    // With the variable set to D: and process id 1234, the second root is D:\preklady-1234;
    // otherwise it is a plain folder inside the first root.
    if (const auto drive = platform::env("PREKLADY_TEST_DRIVE"); drive && !drive->empty())
        other_root_ = *drive + "\\preklady-" + std::to_string(GetCurrentProcessId());
    else
        other_root_ = join(root_, "drive-d");
    fs::remove_all(platform::path_from_utf8(other_root_));
#else
    // mkdtemp replaces the six X's in this very string, which then holds the name of the new
    // folder.
    std::string pattern = platform::path_to_utf8(fs::temp_directory_path() / "preklady-steam-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    steam_ = join(root_, "domov Čeněk/.local/share/Steam");
    other_root_ = join(root_, "drive-d");
    // HOME starts at a folder without Steam, so that nothing is found until register_steam() moves
    // it.
    folders_.point_home_at(join(root_, "bez steamu"), std::nullopt);
    folders_.point_state_at(state_root());
#endif
    make_folder(own_library());
    make_folder(other_root_);
    make_folder(join(root_, "bez steamu"));
}

SteamSandbox::~SteamSandbox()
{
    // The overloads taking an error code keep a failed removal from throwing out of the
    // destructor. A second root that went with the first is no error.
    std::error_code ignored;
    fs::remove_all(platform::path_from_utf8(root_), ignored);
    fs::remove_all(platform::path_from_utf8(other_root_), ignored);
}

void SteamSandbox::register_steam()
{
#ifdef _WIN32
    // With the fallback key gone, only the first key can name a Steam folder.
    registry::remove_key(registry::kFallbackKey);
    if (!registry::set_value(registry::kFirstKey, "REG_SZ", steam_))
        throw std::runtime_error("cannot point the registry at the sandbox's Steam");
#else
    // steam_ is .local/share/Steam below this folder, so moving HOME is enough.
    folders_.point_home_at(join(root_, "domov Čeněk"), std::nullopt);
#endif
}

void SteamSandbox::unregister_steam()
{
#ifdef _WIN32
    registry::remove_key(registry::kFirstKey);
    registry::remove_key(registry::kFallbackKey);
#else
    folders_.point_home_at(join(root_, "bez steamu"), std::nullopt);
#endif
}

void SteamSandbox::use_own_state_folders()
{
    folders_.point_state_at(state_root());
    folders_.point_cache_at(cache_root());
    // point_cache_at() has already created this folder; TMPDIR is set as well because
    // temp_directory_path() reads it on POSIX systems.
    folders_.set("TMPDIR", cache_root());
}

// Doubles each backslash for the quoted text of a library list: C:\Games becomes C:\\Games.
// Forward slashes stay as they are.
std::string SteamSandbox::escaped(std::string_view folder)
{
    std::string text;
    for (const char c : folder) {
        if (c == '\\')
            text += "\\\\";
        else
            text += c;
    }
    return text;
}

// The texts go in unchanged, so a path with backslashes must pass through escaped() first. Entries
// are numbered from 0 in the order given; an empty list writes a block without entries.
void SteamSandbox::write_library_list(const std::vector<std::string> &path_texts) const
{
    std::string text = "\"libraryfolders\"\n{\n";
    int index = 0;
    for (const std::string &path : path_texts) {
        text += "\t\"" + std::to_string(index++) + "\"\n\t{\n";
        text += "\t\t\"path\"\t\t\"" + path + "\"\n";
        text += "\t\t\"label\"\t\t\"\"\n";
        text += "\t\t\"contentid\"\t\t\"4630158251462719712\"\n";
        text += "\t\t\"totalsize\"\t\t\"0\"\n";
        text += "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"370925856\"\n\t\t}\n\t}\n";
    }
    text += "}\n";
    write_file(join(own_library(), "libraryfolders.vdf"), text);
}

std::string SteamSandbox::manifest_path(const std::string &library, std::string_view app)
{
    return join(library, "appmanifest_" + std::string(app) + ".acf");
}

// Leaves out the StateFlags line for nullopt and the buildid line for an empty text, so tests can
// produce manifests lacking them. An empty but present state_flags still writes its line, with an
// empty value.
std::string SteamSandbox::manifest_body(std::string_view app, std::string_view installdir,
    std::optional<std::string_view> state_flags, std::string_view buildid)
{
    std::string text = "\"AppState\"\n{\n";
    text += "\t\"appid\"\t\t\"" + std::string(app) + "\"\n";
    text += "\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"Some Game\"\n";
    if (state_flags)
        text += "\t\"StateFlags\"\t\t\"" + std::string(*state_flags) + "\"\n";
    text += "\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n";
    text += "\t\"LastUpdated\"\t\t\"1717000000\"\n\t\"SizeOnDisk\"\t\t\"1234567\"\n";
    if (!buildid.empty())
        text += "\t\"buildid\"\t\t\"" + std::string(buildid) + "\"\n";
    text += "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
    return text;
}

void SteamSandbox::write_manifest(const std::string &library, std::string_view app, std::string_view body)
{
    write_file(manifest_path(library, app), body);
}

} // namespace test_support
