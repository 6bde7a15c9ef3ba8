#include "platform/file_ops.h"
#include "platform/file_ops_native.h"

#include <windows.h>

namespace platform {

namespace {

std::error_code last_error()
{
    return { static_cast<int>(GetLastError()), std::system_category() };
}

} // namespace

bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error)
{
    error.clear();
    // CopyFileW keeps the time stamps and attributes; it refuses to touch an existing temporary
    // name, and the finished copy replaces `to` in one rename.
    std::filesystem::path temp;
    BOOL copied = FALSE;
    for (int attempt = 0; attempt < 8 && !copied; ++attempt) {
        temp = temp_path_beside(to);
        copied = CopyFileW(from.c_str(), temp.c_str(), TRUE);
        if (!copied && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!copied) {
        error = last_error();
        return false;
    }
    if (!MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = last_error();
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> native::describe_error(const std::error_code &error)
{
    if (error.category() == std::system_category()) {
        switch (error.value()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return "soubor nebo složka neexistuje";
        case ERROR_ACCESS_DENIED:
            return "přístup odepřen";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "soubor používá jiný program (neběží hra?)";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "na disku není dost místa";
        case ERROR_WRITE_PROTECT:
            return "disk je chráněn proti zápisu";
        case ERROR_FILENAME_EXCED_RANGE:
            return "cesta je příliš dlouhá";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "soubor už existuje";
        case ERROR_DIRECTORY:
            return "název složky je neplatný";
        default:
            break;
        }
    }
    return std::nullopt;
}

// The system's own message text is in the ANSI code page, not UTF-8: the number alone.
std::string native::unknown_error(const std::error_code &error)
{
    return "systémová chyba " + std::to_string(error.value());
}

} // namespace platform
