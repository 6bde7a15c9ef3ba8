#pragma once

#include "catalogue/catalogue.h"
#include "isolated_folders.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The catalogue's entry with this id; throws when it has none.
const GameEntry &catalogue_entry(std::string_view id);

// Steam's StateFlags as a manifest may hold them, and whether they mean that Steam is working
// on the game (nothing: the manifest has none).
struct SteamStateCase {
    const char *name;
    std::optional<std::string_view> flags;
    bool busy;
};
inline const std::vector<SteamStateCase> kSteamStateCases = {
    { "AtRest", "4", false },
    { "UpdateWaiting", "6", false },
    { "NotFullyInstalled", "0", true },
    { "UpdateRunning", "260", true },
    { "UpdatePaused", "516", true },
    { "UpdateStarted", "1028", true },
    { "Uninstalling", "2052", true },
    { "NoStateFlags", std::nullopt, false },
    { "NotANumberIsNotAtRest", "4x", true },
};

// The system's path separator as text, and a plain-text join with it.
std::string sep();
std::string join(std::string_view folder, std::string_view part);

// Writes a whole file (UTF-8 path text), making its folders.
void write_file(const std::string &path, std::string_view content);
bool exists(const std::string &path);
void make_folder(const std::string &path);

// A real Steam installation in a temporary folder, and the system's record of where Steam is:
// on Linux HOME points at a home folder whose ~/.local/share/Steam holds it; on Windows the
// registry's "InstallPath" under HKLM names it. The registry of a real Windows machine is never
// touched: on Windows the sandbox only works when PREKLADY_TEST_REGISTRY=disposable says that
// it runs in a throwaway Wine prefix (scripts/wine-tests.sh sets it).
class SteamSandbox final
{
public:
    SteamSandbox();
    ~SteamSandbox();
    SteamSandbox(const SteamSandbox &) = delete;
    SteamSandbox &operator=(const SteamSandbox &) = delete;

    // Empty when the sandbox can run here, else why not (for GTEST_SKIP).
    static std::string unavailable_reason();

    const std::string &root() const { return root_; }
    // Steam's own folder (with Czech letters in its path) and its library.
    const std::string &steam() const { return steam_; }
    std::string own_library() const { return join(steam_, "steamapps"); }
    // A folder on a second drive: the Wine drive that PREKLADY_TEST_DRIVE names when set, a
    // second temporary folder otherwise.
    std::string other_drive(std::string_view name) const { return join(other_root_, name); }

    // Makes the system point at steam() / at no Steam at all.
    void register_steam();
    void unregister_steam();

    // The application's own folders in the sandbox as well, until it goes: APPDATA (markers,
    // records, journals) at state_root(), and TEMP, TMPDIR and XDG_CACHE_HOME (the download
    // cache) at cache_root(). Without this, the Linux sandbox keeps APPDATA only, and Windows
    // the Wine prefix's own.
    void use_own_state_folders();
    std::string state_root() const { return join(root_, "appdata"); }
    std::string cache_root() const { return join(root_, "temp"); }

    // A folder's path as "libraryfolders.vdf" writes it: Steam doubles every backslash.
    static std::string escaped(std::string_view folder);
    // Steam's own "libraryfolders.vdf", listing the given path texts as they are.
    void write_library_list(const std::vector<std::string> &path_texts) const;
    // An app manifest in the library (a steamapps folder) with the given body.
    static void write_manifest(const std::string &library, std::string_view app, std::string_view body);
    // A manifest as Steam writes it; `state_flags` nothing leaves StateFlags out, and an empty
    // `buildid` leaves the build out.
    static std::string manifest_body(std::string_view app, std::string_view installdir,
        std::optional<std::string_view> state_flags = "4", std::string_view buildid = {});
    static std::string manifest_path(const std::string &library, std::string_view app);

private:
    std::string root_;
    std::string steam_;
    std::string other_root_;
    IsolatedFolders folders_;
};

#ifdef _WIN32
// The registry as reg.exe sees it; keys are written like "HKLM\SOFTWARE\Valve\Steam".
namespace registry {
inline constexpr std::string_view kFirstKey = "HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam";
inline constexpr std::string_view kFallbackKey = "HKLM\\SOFTWARE\\Valve\\Steam";
// Runs reg.exe with the arguments; true when it reports success.
bool run(const std::wstring &arguments);
bool set_value(std::string_view key, std::string_view type, const std::string &data);
bool add_key(std::string_view key);
void remove_key(std::string_view key);
} // namespace registry
#endif

} // namespace test_support
