/*
 * Reads Steam's values from the Windows registry through the wide-character API and gives text
 * back as UTF-8. For the installation folder, install_path_under opens a machine-wide key,
 * query_text fetches the value and to_utf8 converts it. steam_user_number converts the other way,
 * turning its UTF-8 arguments into wide names before it reads a DWORD under the current user's
 * key. The public lookups turn exceptions into an empty optional, while steamapps_name and
 * steam_registry_file give fixed answers without a lookup.
 */
#include "platform/steam_root.h"

#include <string_view>
#include <windows.h>

namespace platform {

namespace {

std::optional<std::string> to_utf8(std::wstring_view wide)
{
    // The conversion call fails on a length of zero, so without this an empty text would look like
    // a failed conversion.
    if (wide.empty())
        return std::string();
    const int length = static_cast<int>(wide.size());
    // The first call only measures. WC_ERR_INVALID_CHARS makes a lone surrogate fail the
    // conversion, where a replacement character would yield a different path.
    const int needed
        = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, text.data(), needed, nullptr, nullptr)
        != needed)
        return std::nullopt;
    return text;
}

// The value as text; anything but REG_SZ and REG_EXPAND_SZ counts as missing. The value may
// grow between asking for its size and reading it, hence the retries.
std::optional<std::wstring> query_text(HKEY key, const wchar_t *name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD bytes = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return std::nullopt;
        // Room for a terminating zero the stored value may lack.
        std::wstring value(bytes / sizeof(wchar_t) + 2, L'\0');
        // One character is held back from the call so that it stays zero. A stored value of 20
        // bytes gives 12 characters, of which 22 bytes are offered.
        DWORD capacity = static_cast<DWORD>((value.size() - 1) * sizeof(wchar_t));
        const LSTATUS status
            = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value.data()), &capacity);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::nullopt;
        // The call has set capacity to the bytes it wrote. Stored terminators count among them and
        // are stripped, or they would end up in the middle of joined paths.
        value.resize(capacity / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0')
            value.pop_back();
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> install_path_under(const wchar_t *key_path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const auto value = query_text(key, L"InstallPath");
    if (RegCloseKey(key) != ERROR_SUCCESS || !value)
        return std::nullopt;
    return to_utf8(*value);
}

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int length = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring text(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, text.data(), needed);
    return text;
}

} // namespace

std::optional<std::uint32_t> steam_user_number(std::string_view subkey, std::string_view name)
{
    try {
        std::wstring key_path = L"Software\\Valve\\Steam";
        if (!subkey.empty())
            key_path += L"\\" + wide(subkey);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD value = 0;
        // On entry this is the buffer's size, on return the stored size, so the check below also
        // refuses a DWORD value of another length.
        DWORD bytes = sizeof value;
        const LSTATUS status
            = RegQueryValueExW(key, wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &bytes);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof value)
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> steam_install_path()
{
    try {
        // The second key is also tried when the first exists but holds no readable InstallPath.
        if (auto path = install_path_under(L"SOFTWARE\\WOW6432Node\\Valve\\Steam"))
            return path;
        return install_path_under(L"SOFTWARE\\Valve\\Steam");
    } catch (...) {
        return std::nullopt;
    }
}

std::string steamapps_name(const std::string &)
{
    return "steamapps";
}

std::optional<std::string> steam_registry_file()
{
    return std::nullopt;
}

} // namespace platform
