#include "platform/file_ops.h"
#include "platform/file_ops_native.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>
#include <windows.h>

namespace platform {

namespace {

std::error_code last_error()
{
    return { static_cast<int>(GetLastError()), std::system_category() };
}

} // namespace

namespace {

struct Handle {
    HANDLE handle;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Whether `path` is a regular disk file, looked at without following a reparse point (a link
// or a junction) and without waiting on a pipe.
bool is_regular(const std::filesystem::path &path, std::error_code &error)
{
    const Handle file { CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr) };
    if (file.handle == INVALID_HANDLE_VALUE) {
        error = last_error();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(file.handle, &info)) {
        error = last_error();
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    if (GetFileType(file.handle) != FILE_TYPE_DISK) {
        error = not_a_regular_file();
        return false;
    }
    return true;
}

// The data of a file written under another name reach the disk before it is renamed.
bool flush_file(const std::filesystem::path &path, std::error_code &error)
{
    if (!native::syncs_enabled())
        return true;
    const Handle file { CreateFileW(
        path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) };
    if (file.handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(file.handle)) {
        error = last_error();
        return false;
    }
    return true;
}

// The rename itself is written through before the call returns.
bool move_through(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error)
{
    const DWORD through = native::syncs_enabled() ? MOVEFILE_WRITE_THROUGH : 0;
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | through)) {
        error = last_error();
        return false;
    }
    return true;
}

// The whole of `from` in a flushed temporary file beside `to`. CopyFileW keeps the time stamps
// and attributes and refuses to touch an existing temporary name.
bool copy_to_temp(const std::filesystem::path &from, const std::filesystem::path &to, std::filesystem::path &temp,
    std::error_code &error)
{
    if (!is_regular(from, error))
        return false;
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
    // The system copies whole files, but a source that changed meanwhile leaves a copy of
    // another size: only a whole copy may replace the target.
    WIN32_FILE_ATTRIBUTE_DATA source {};
    WIN32_FILE_ATTRIBUTE_DATA copy {};
    if (!GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &source)
        || !GetFileAttributesExW(temp.c_str(), GetFileExInfoStandard, &copy)) {
        error = last_error();
        DeleteFileW(temp.c_str());
        return false;
    }
    if (source.nFileSizeHigh != copy.nFileSizeHigh || source.nFileSizeLow != copy.nFileSizeLow) {
        error = std::make_error_code(std::errc::io_error);
        DeleteFileW(temp.c_str());
        return false;
    }
    if (!flush_file(temp, error)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool rename_into_place(const std::filesystem::path &temp, const std::filesystem::path &to, std::error_code &error)
{
    if (!move_through(temp, to, error)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error)
{
    error.clear();
    std::filesystem::path temp;
    return copy_to_temp(from, to, temp, error) && rename_into_place(temp, to, error);
}

bool keep_file_as(const std::filesystem::path &file, const std::filesystem::path &keep, std::error_code &error)
{
    error.clear();
    if (!MoveFileExW(file.c_str(), keep.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = last_error();
        return false;
    }
    return true;
}

bool replace_file_keeping(const std::filesystem::path &from, const std::filesystem::path &to,
    const std::filesystem::path &keep, std::error_code &error)
{
    error.clear();
    std::filesystem::path temp;
    if (!copy_to_temp(from, to, temp, error))
        return false;
    if (!keep_file_as(to, keep, error)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return rename_into_place(temp, to, error);
}

// A copy: the time a second name would save on Windows has not been measured there.
bool place_file_keeping(const std::filesystem::path &from, const std::filesystem::path &to,
    const std::filesystem::path &keep, std::error_code &error)
{
    return replace_file_keeping(from, to, keep, error);
}

bool sync_file(const std::filesystem::path &path, std::error_code &error)
{
    error.clear();
    return is_regular(path, error) && flush_file(path, error);
}

// Who may read the file follows the folder's permissions on Windows.
bool write_file_durably(const std::filesystem::path &path, std::string_view text, std::error_code &error, bool)
{
    error.clear();
    std::filesystem::path temp;
    HANDLE made = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 8 && made == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temp_path_beside(path);
        made = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (made == INVALID_HANDLE_VALUE) {
        error = last_error();
        return false;
    }
    bool ok = true;
    {
        const Handle file { made };
        std::size_t done = 0;
        while (ok && done < text.size()) {
            DWORD wrote = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
            ok = WriteFile(file.handle, text.data() + done, want, &wrote, nullptr) && wrote > 0;
            done += wrote;
        }
        ok = ok && (!native::syncs_enabled() || FlushFileBuffers(file.handle));
        if (!ok)
            error = last_error();
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return rename_into_place(temp, path, error);
}

bool rename_durably(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error)
{
    error.clear();
    return move_through(from, to, error);
}

bool remove_durably(const std::filesystem::path &path, std::error_code &error)
{
    error.clear();
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND
        && GetLastError() != ERROR_PATH_NOT_FOUND) {
        error = last_error();
        return false;
    }
    return true;
}

bool probe_writable(const std::filesystem::path &folder, std::error_code &error, std::size_t bytes)
{
    error.clear();
    const std::filesystem::path probe = temp_path_beside(folder / ".zapis");
    const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = last_error();
        return false;
    }
    static const char zeros[16384] = {};
    for (std::size_t done = 0; done < bytes;) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min(sizeof zeros, bytes - done));
        if (!WriteFile(handle, zeros, want, &written, nullptr) || written == 0) {
            error = written == 0 && GetLastError() == ERROR_SUCCESS
                ? std::make_error_code(std::errc::no_space_on_device)
                : last_error();
            CloseHandle(handle);
            return false;
        }
        done += written;
    }
    CloseHandle(handle);
    return true;
}

std::optional<std::string> read_small_file(const std::filesystem::path &path, std::size_t max_bytes)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all; pipes and devices open
    // but are not disk files.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer { handle };
    LARGE_INTEGER size {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0
        || static_cast<unsigned long long>(size.QuadPart) > max_bytes)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    char extra = 0;
    for (;;) {
        char *into = done < text.size() ? text.data() + done : &extra;
        const DWORD want = done < text.size() ? static_cast<DWORD>(text.size() - done) : 1;
        DWORD got = 0;
        if (!ReadFile(handle, into, want, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            break;
        if (done >= text.size())
            return std::nullopt;
        done += got;
    }
    text.resize(done);
    return text;
}

bool make_private_folder(const std::filesystem::path &folder, std::error_code &error)
{
    error.clear();
    std::filesystem::create_directories(folder, error);
    return !error;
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

namespace {

// The folders on the way to the last name of a path beneath a base, the base among them, held
// open without sharing deletion: none of them can be renamed, removed or swapped for a junction
// while they are held.
struct Way {
    std::vector<std::unique_ptr<Handle>> held;
    std::filesystem::path last; // the last name, in full
};

// Walks to the last name of `relative` beneath `base` as entry_kind_beneath describes. False with
// `error` clear when a folder on the way is missing, with `error` set when the path is refused or
// cannot be walked.
bool walk_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, Way &way, std::error_code &error)
{
    error.clear();
    if (!native::is_plain_relative(relative)) {
        error = native::refusal(EntryKind::link);
        return false;
    }
    std::filesystem::path path = base;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        const bool below = it != relative.begin();
        if (below)
            path /= *std::prev(it);
        // The base itself may lie behind a link (a Steam library often does); below it, each
        // part is opened as it is, never through a reparse point (a link or a junction). A handle
        // with attribute access alone would bind no one to its sharing: it lists the folder too.
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (below ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
        std::unique_ptr<Handle> part(new Handle { CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr) });
        if (part->handle == INVALID_HANDLE_VALUE) {
            const DWORD cause = GetLastError();
            if (cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND)
                error = { static_cast<int>(cause), std::system_category() };
            return false;
        }
        BY_HANDLE_FILE_INFORMATION info {};
        if (!GetFileInformationByHandle(part->handle, &info)) {
            error = last_error();
            return false;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            || (below && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
            error = native::refusal(EntryKind::link);
            return false;
        }
        way.held.push_back(std::move(part));
    }
    way.last = path / relative.filename();
    return true;
}

// As walk_beneath, where a missing folder is a failure too.
bool walk_to_existing(
    const std::filesystem::path &base, const std::filesystem::path &relative, Way &way, std::error_code &error)
{
    if (walk_beneath(base, relative, way, error))
        return true;
    if (!error)
        error = { ERROR_PATH_NOT_FOUND, std::system_category() };
    return false;
}

// What the last name is, opened as it is.
EntryKind kind_of_last(const std::filesystem::path &path, std::error_code &error)
{
    const Handle part { CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr) };
    if (part.handle == INVALID_HANDLE_VALUE) {
        const DWORD cause = GetLastError();
        if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND)
            return EntryKind::absent;
        error = { static_cast<int>(cause), std::system_category() };
        return EntryKind::other;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(part.handle, &info)) {
        error = last_error();
        return EntryKind::other;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::link;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::folder;
    return GetFileType(part.handle) == FILE_TYPE_DISK ? EntryKind::regular : EntryKind::other;
}

// Whether the last name may be renamed or removed: a regular file, or (where `absent_too`)
// nothing at all. Anything else is refused with why.
bool plain_file_at(const std::filesystem::path &path, bool absent_too, std::error_code &error)
{
    const EntryKind kind = kind_of_last(path, error);
    if (error)
        return false;
    if (kind == EntryKind::regular || (absent_too && kind == EntryKind::absent))
        return true;
    error = kind == EntryKind::absent ? std::error_code { ERROR_FILE_NOT_FOUND, std::system_category() }
                                      : native::refusal(kind);
    return false;
}

} // namespace

EntryKind entry_kind_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error)
{
    Way way;
    if (!walk_beneath(base, relative, way, error))
        return error ? EntryKind::other : EntryKind::absent;
    return kind_of_last(way.last, error);
}

// The system renames and deletes by path alone (a rename relative to a folder handle is not
// there for every file system), so the folders of both paths stay held while it does.
bool rename_beneath(const std::filesystem::path &base, const std::filesystem::path &from_relative,
    const std::filesystem::path &to_relative, std::error_code &error)
{
    Way from;
    Way to;
    if (!walk_to_existing(base, from_relative, from, error) || !walk_to_existing(base, to_relative, to, error))
        return false;
    // A reparse point at either name would be renamed or replaced as itself, never followed;
    // the looks only refuse one as a file.
    return plain_file_at(from.last, false, error) && plain_file_at(to.last, true, error)
        && move_through(from.last, to.last, error);
}

namespace native {

// The removal of the file or the empty folder (`wanted`) at `relative`, reached by the walk that
// holds every folder on the way; nothing there counts as done.
bool remove_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, EntryKind wanted, std::error_code &error)
{
    Way way;
    if (!walk_beneath(base, relative, way, error))
        return !error;
    const EntryKind kind = kind_of_last(way.last, error);
    if (error)
        return false;
    if (kind == EntryKind::absent)
        return true;
    if (kind != wanted) {
        error = wanted == EntryKind::folder && kind == EntryKind::regular
            ? std::make_error_code(std::errc::not_a_directory)
            : native::refusal(kind);
        return false;
    }
    // A reparse point put at the name since the look would go itself, never what it leads to.
    // A link to a folder is removed as a folder is, and itself only.
    const bool folder = wanted == EntryKind::folder;
    if (!(folder
                ? RemoveDirectoryW(way.last.c_str())
                : DeleteFileW(way.last.c_str()) || (wanted == EntryKind::link && RemoveDirectoryW(way.last.c_str())))) {
        const DWORD cause = GetLastError();
        if (cause == ERROR_FILE_NOT_FOUND || (folder && cause == ERROR_PATH_NOT_FOUND))
            return true;
        error = { static_cast<int>(cause), std::system_category() };
        return false;
    }
    return true;
}

} // namespace native

namespace native {

namespace {

class HandleReader final : public BeneathReader
{
public:
    explicit HandleReader(HANDLE handle)
        : file_ { handle }
    { }

    HANDLE handle() const { return file_.handle; }

    bool read(char *buffer, std::size_t size, std::size_t &got, std::error_code &error) override
    {
        DWORD read = 0;
        if (!ReadFile(file_.handle, buffer, static_cast<DWORD>(size), &read, nullptr)) {
            error = last_error();
            return false;
        }
        got = read;
        return true;
    }

private:
    Handle file_;
};

} // namespace

std::unique_ptr<BeneathReader> open_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, FileStamp &stamp, std::error_code &error)
{
    Way way;
    if (!walk_to_existing(base, relative, way, error))
        return nullptr;
    auto file = std::make_unique<HandleReader>(CreateFileW(way.last.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file->handle() == INVALID_HANDLE_VALUE) {
        error = last_error();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(file->handle(), &info)) {
        error = last_error();
        return nullptr;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = native::refusal(EntryKind::link);
        return nullptr;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(file->handle()) != FILE_TYPE_DISK) {
        error
            = native::refusal(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::folder : EntryKind::other);
        return nullptr;
    }
    // As file_stamp gives it: FILETIME counts 100 ns steps from 1601-01-01.
    constexpr std::int64_t kSteps1601To1970 = 116'444'736'000'000'000;
    const std::int64_t since_1601 = static_cast<std::int64_t>(
        (std::uint64_t { info.ftLastWriteTime.dwHighDateTime } << 32) | info.ftLastWriteTime.dwLowDateTime);
    stamp = { (std::uint64_t { info.nFileSizeHigh } << 32) | info.nFileSizeLow, (since_1601 - kSteps1601To1970) * 100 };
    return file;
}

} // namespace native

} // namespace platform
