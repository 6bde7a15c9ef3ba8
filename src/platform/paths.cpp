#include "platform/paths.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

namespace {

std::optional<std::string> non_empty_env(std::string_view name)
{
    auto value = env(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

#ifndef _WIN32
// An XDG base-directory variable: the XDG rules say a relative value is invalid and is to be
// ignored, as if unset (it would put the files under whatever folder the program started in).
std::optional<std::string> xdg_env(std::string_view name)
{
    auto value = non_empty_env(name);
    if (value && value->front() != '/')
        return std::nullopt;
    return value;
}
#endif

} // namespace

std::optional<std::string> env(std::string_view name)
{
#ifdef _WIN32
    const std::wstring wide_name = path_from_utf8(name).wstring();
    std::wstring value;
    // Another thread may lengthen the value between the two calls: then ask again.
    for (DWORD capacity = 0;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD result = GetEnvironmentVariableW(wide_name.c_str(), value.data(), capacity);
        if (result == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (result < capacity) {
            value.resize(result);
            break;
        }
        capacity = result;
        value.assign(capacity, L'\0');
    }
    return path_to_utf8(std::filesystem::path(value));
#else
    const char *value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
#endif
}

std::filesystem::path path_from_utf8(std::string_view text)
{
    const std::u8string u8(text.begin(), text.end());
    return std::filesystem::path(u8);
}

std::string path_to_utf8(const std::filesystem::path &path)
{
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::optional<std::filesystem::path> state_folder()
{
    if (auto appdata = non_empty_env("APPDATA"))
        return path_from_utf8(*appdata) / "PrEkladyVortana";
#ifdef _WIN32
    // HOME, when some shell sets it on Windows, is a Unix-style text that names no folder here.
    return std::nullopt;
#else
    if (auto xdg = xdg_env("XDG_DATA_HOME"))
        return path_from_utf8(*xdg) / "PrEkladyVortana";
    if (auto home = non_empty_env("HOME"))
        return path_from_utf8(*home) / ".local" / "share" / "PrEkladyVortana";
    return std::nullopt;
#endif
}

std::optional<std::filesystem::path> cache_folder()
{
#ifdef _WIN32
    // TEMP is the user's own folder on Windows.
    if (auto temp = non_empty_env("TEMP"))
        return path_from_utf8(*temp) / "preklady_vortana";
    return std::nullopt;
#else
    // Not the shared /tmp: another user could plant files or links there.
    if (auto xdg = xdg_env("XDG_CACHE_HOME"))
        return path_from_utf8(*xdg) / "preklady_vortana";
    if (auto home = non_empty_env("HOME"))
        return path_from_utf8(*home) / ".cache" / "preklady_vortana";
    return std::nullopt;
#endif
}

namespace {

std::filesystem::path plain_path(const std::filesystem::path &path)
{
    std::filesystem::path normal = path.lexically_normal();
    // "C:\Games\" and "C:\Games" are one folder.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool same_name(const std::filesystem::path::string_type &left, const std::filesystem::path::string_type &right)
{
#ifdef _WIN32
    return CompareStringOrdinal(left.c_str(), int(left.size()), right.c_str(), int(right.size()), TRUE) == CSTR_EQUAL;
#else
    return left == right;
#endif
}

} // namespace

bool same_folder(const std::filesystem::path &a, const std::filesystem::path &b)
{
    using Char = std::filesystem::path::value_type;
    return same_name(plain_path(a).generic_string<Char>(), plain_path(b).generic_string<Char>());
}

bool lies_inside(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    const std::filesystem::path inner = plain_path(path);
    const std::filesystem::path outer = plain_path(folder);
    if (outer.empty())
        return false;
    auto part = inner.begin();
    for (const auto &step : outer) {
        if (part == inner.end() || !same_name(part->native(), step.native()))
            return false;
        ++part;
    }
    return true;
}

std::filesystem::path resolved(const std::filesystem::path &path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    std::filesystem::path result = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        return plain_path(absolute);
    return plain_path(result);
}

bool same_file(const std::filesystem::path &a, const std::filesystem::path &b)
{
    const std::filesystem::path left = resolved(a);
    const std::filesystem::path right = resolved(b);
    if (same_folder(left, right))
        return true;
    // Hard links, and names that a case-blind disk takes for one.
    std::error_code error;
    return std::filesystem::exists(left, error) && std::filesystem::exists(right, error)
        && std::filesystem::equivalent(left, right, error) && !error;
}

bool resolved_inside(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    return lies_inside(resolved(path), resolved(folder));
}

} // namespace platform
