#pragma once

#include "platform/paths.h"
#include "scoped_env.h"

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// The folders where the application looks on this machine (HOME, where Linux finds Steam; the
// state folder with markers, records and journals; the download cache), pointed at a test's own
// folders and given back as they were when this goes, so that a later test never sees a folder
// that is already deleted. In a Qt test binary include qt_environment.h as well.
class IsolatedFolders final
{
public:
    IsolatedFolders() = default;
    // Every folder the application looks at, under `home`: HOME itself, XDG_DATA_HOME at
    // home/share, APPDATA at home/appdata, TEMP and XDG_CACHE_HOME at home/cache.
    explicit IsolatedFolders(const std::string &home)
    {
        point_home_at(home, inside(home, "share"));
        point_state_at(inside(home, "appdata"));
        point_cache_at(inside(home, "cache"));
    }
    IsolatedFolders(const IsolatedFolders &) = delete;
    IsolatedFolders &operator=(const IsolatedFolders &) = delete;

    // HOME, and XDG_DATA_HOME (nothing: unset, so that the state folder lies under HOME unless
    // APPDATA says otherwise).
    void point_home_at(const std::string &home, const std::optional<std::string> &data_home)
    {
        make(home);
        env_.set("HOME", home);
        if (data_home)
            make(*data_home);
        env_.set("XDG_DATA_HOME", data_home);
    }
    // APPDATA, where the state folder lies on every system when it is set.
    void point_state_at(const std::string &folder)
    {
        make(folder);
        env_.set("APPDATA", folder);
    }
    // TEMP (Windows) and XDG_CACHE_HOME (Linux), where the download cache lies.
    void point_cache_at(const std::string &folder)
    {
        make(folder);
        env_.set("TEMP", folder);
        env_.set("XDG_CACHE_HOME", folder);
    }
    // Any other variable, given back with the rest.
    void set(const std::string &name, const std::optional<std::string> &value) { env_.set(name, value); }

private:
    static std::string inside(const std::string &folder, const char *name)
    {
        return platform::path_to_utf8((platform::path_from_utf8(folder) / name).make_preferred());
    }
    // The folders exist, as on a user's machine: a temporary folder made under one must work.
    static void make(const std::string &folder)
    {
        std::filesystem::create_directories(platform::path_from_utf8(folder));
    }

    ScopedEnvironment env_;
};

} // namespace test_support
