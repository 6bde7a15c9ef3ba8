/*
 * Holds the system-independent half of the file operations: naming temporary files, classifying
 * directory entries, wording errors and reading or removing entries below a base folder. The
 * native functions do the system's part, and the code here adds the expected kind, the read loop
 * and the size check. Failures travel as std::error_code, which describe_error turns into text for
 * the user.
 */
#include "platform/file_ops.h"

#include "platform/file_ops_native.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

namespace {

// One switch for the whole process. Relaxed reads are enough because no other data depends on its
// value.
std::atomic<bool> syncs { true };

} // namespace

void set_syncs_for_benchmark(bool enabled)
{
    syncs = enabled;
}

bool native::syncs_enabled()
{
    return syncs.load(std::memory_order_relaxed);
}

std::filesystem::path temp_path_beside(const std::filesystem::path &target)
{
    // Unique within the process by the counter, across processes by the clock; a clash is
    // caught by the exclusive create that follows and retried with the next name.
    static std::atomic<std::uint64_t> counter { 0 };
    const auto stamp = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The shift leaves the low 16 bits to the counter, so two calls within one clock tick, with
    // counts 4 and 5, still get different numbers.
    const std::uint64_t n = counter.fetch_add(1) ^ (stamp << 16);
    std::filesystem::path temp = target;
    // The suffix is appended to the full name, which keeps the file in the target's folder:
    // "a.pak" might become "a.pak.preklady-42.tmp". Nothing is created here.
    temp += ".preklady-" + std::to_string(n % 1000000007ULL) + ".tmp";
    return temp;
}

EntryKind entry_kind(const std::filesystem::path &path, std::error_code &error)
{
    namespace fs = std::filesystem;
    // Does not follow a link at the end of the path, so a link is reported as one whatever it
    // points to.
    const fs::file_status status = fs::symlink_status(path, error);
    switch (status.type()) {
    case fs::file_type::not_found:
        error.clear();
        return EntryKind::absent;
    case fs::file_type::regular:
        return EntryKind::regular;
    case fs::file_type::directory:
        return EntryKind::folder;
    case fs::file_type::symlink:
        return EntryKind::link;
    default:
        // When the status could not be read, the answer is `absent` with `error` set, so callers
        // must look at `error` before believing that nothing is there.
        return error ? EntryKind::absent : EntryKind::other;
    }
}

// Judges the path's text alone, without touching the disk. "mods/a.pak" passes; "/a", "mods/../a"
// and "mods/" do not, the last because a trailing slash yields an empty final part.
bool native::is_plain_relative(const std::filesystem::path &relative)
{
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory())
        return false;
    for (const auto &part : relative) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return true;
}

std::error_code native::refusal(EntryKind kind)
{
    switch (kind) {
    case EntryKind::link:
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    case EntryKind::folder:
        return std::make_error_code(std::errc::is_a_directory);
    default:
        return not_a_regular_file();
    }
}

// Borrows invalid_seek as the marker for this case. describe_error has a branch for the same code,
// so the two must change together.
std::error_code not_a_regular_file()
{
    return std::make_error_code(std::errc::invalid_seek);
}

std::string describe_error(const std::error_code &error)
{
    if (auto native = native::describe_error(error))
        return *native;
    using std::errc;
    // Maps system-specific codes to portable conditions, so one list of comparisons serves each
    // system.
    const std::error_condition c = error.default_error_condition();
    if (c == errc::permission_denied || c == errc::operation_not_permitted)
        return "přístup odepřen";
    if (c == errc::no_such_file_or_directory)
        return "soubor nebo složka neexistuje";
    if (c == errc::no_space_on_device)
        return "na disku není dost místa";
    if (c == errc::read_only_file_system)
        return "disk je jen pro čtení";
    if (c == errc::is_a_directory)
        return "na místě souboru je složka";
    if (c == errc::not_a_directory)
        return "část cesty není složka";
    if (c == errc::device_or_resource_busy || c == errc::text_file_busy)
        return "soubor používá jiný program";
    if (c == errc::file_exists)
        return "soubor už existuje";
    if (c == errc::filename_too_long)
        return "cesta je příliš dlouhá";
    if (c == errc::too_many_symbolic_link_levels)
        return "na místě souboru je odkaz";
    if (c == errc::invalid_seek)
        return "na místě souboru je něco jiného než obyčejný soubor";
    if (c == errc::io_error)
        return "chyba čtení nebo zápisu na disku";
    if (c == errc::too_many_files_open || c == errc::too_many_files_open_in_system)
        return "příliš mnoho otevřených souborů";
    return native::unknown_error(error);
}

bool remove_beneath(const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error)
{
    return native::remove_beneath(base, relative, EntryKind::regular, error);
}

bool remove_empty_folder_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error)
{
    return native::remove_beneath(base, relative, EntryKind::folder, error);
}

bool remove_link_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error)
{
    return native::remove_beneath(base, relative, EntryKind::link, error);
}

// Delivers the file in pieces of up to 256 KB, after `wanted` has accepted its stamp. False can
// also mean that `wanted` declined, in which case no error is set here. An empty file succeeds
// without any call of `piece`.
bool read_beneath(const std::filesystem::path &base, const std::filesystem::path &relative,
    const std::function<bool(const FileStamp &)> &wanted, const std::function<void(std::string_view)> &piece,
    std::error_code &error)
{
    FileStamp stamp {};
    const std::unique_ptr<native::BeneathReader> file = native::open_beneath(base, relative, stamp, error);
    if (!file || !wanted(stamp))
        return false;
    std::vector<char> buffer(std::size_t { 256 } * 1024);
    std::uint64_t done = 0;
    for (;;) {
        std::size_t got = 0;
        if (!file->read(buffer.data(), buffer.size(), got, error))
            return false;
        if (got == 0)
            break;
        // The view points into the buffer that the next read overwrites, so `piece` must copy
        // whatever it wants to keep.
        piece(std::string_view(buffer.data(), got));
        done += got;
    }
    // A file that shrank or grew meanwhile was not the file its stamp describes.
    if (done != stamp.size) {
        // With a stamp of 1000 bytes and 900 read, the call fails here, after the pieces were
        // handed out; the caller must then discard what it gathered.
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

} // namespace platform
