#include "platform/file_ops.h"
#include "platform/file_ops_native.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::error_code last_error()
{
    return { errno, std::generic_category() };
}

class Fd final
{
public:
    explicit Fd(int fd)
        : fd_(fd)
    { }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    { }
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    // Closes now, so that a failing close (a full disk on some file systems) is seen.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Moves the whole of `in` into `out` inside the kernel: copy_file_range where the file systems
// allow it, else sendfile. A source that ends before `size` bytes is a failure: a short copy
// must never replace a whole file.
bool copy_contents(int in, int out, off_t size, std::error_code &error)
{
    off_t done = 0;
    bool use_range = true;
    while (done < size) {
        const size_t want = static_cast<size_t>(std::min<off_t>(size - done, off_t { 1 } << 30));
        ssize_t n = -1;
        if (use_range) {
            n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                use_range = false;
                continue;
            }
        } else {
            n = ::sendfile(out, in, nullptr, want);
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = last_error();
            return false;
        }
        if (n == 0) {
            // The source shrank meanwhile (or a device gave up).
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        done += n;
    }
    return true;
}

// Whether the source still has the size it was copied with, and the copy has it too.
bool sizes_agree(int in, int out, off_t size, std::error_code &error)
{
    struct stat after {
    };
    struct stat written {
    };
    if (::fstat(in, &after) != 0 || ::fstat(out, &written) != 0) {
        error = last_error();
        return false;
    }
    if (after.st_size != size || written.st_size != size) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

// fsync, unless the install benchmark measures without syncs.
int sync_fd(int fd)
{
    return native::syncs_enabled() ? ::fsync(fd) : 0;
}

} // namespace

namespace {

// Makes a rename, a new file or a removal in the open folder last: on common Linux file systems
// the entry itself is only safe once its folder is synced. File systems that cannot sync a
// folder say EINVAL, and have nothing to wait for.
bool sync_folder_fd(int folder, std::error_code &error)
{
    if (native::syncs_enabled() && ::fsync(folder) != 0 && errno != EINVAL) {
        error = last_error();
        return false;
    }
    return true;
}

bool sync_folder(const std::filesystem::path &folder, std::error_code &error)
{
    if (!native::syncs_enabled())
        return true;
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = last_error();
        return false;
    }
    return sync_folder_fd(fd.get(), error);
}

// A new file of ours beside `to`, made exclusively; -1 with `error` set when none could be made.
int create_temp_beside(const std::filesystem::path &to, std::filesystem::path &temp, std::error_code &error)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp = temp_path_beside(to);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    error = last_error();
    return -1;
}

// A regular file opened for reading without following a link and without waiting for a FIFO's
// writer, by its name in `folder` (AT_FDCWD: a path); -1 with `error` set otherwise.
int open_regular_at(int folder, const char *name, struct stat &info, std::error_code &error)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = last_error();
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        error = last_error();
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = native::refusal(S_ISDIR(info.st_mode) ? EntryKind::folder : EntryKind::other);
        ::close(fd);
        return -1;
    }
    return fd;
}

int open_regular(const std::filesystem::path &path, struct stat &info, std::error_code &error)
{
    return open_regular_at(AT_FDCWD, path.c_str(), info, error);
}

// The whole of `from` in a synced temporary file beside `to`, with the source's times and its
// mode, or `mode` when given.
bool copy_to_temp(const std::filesystem::path &from, const std::filesystem::path &to, std::filesystem::path &temp,
    std::error_code &error, std::optional<mode_t> mode = std::nullopt)
{
    struct stat source {
    };
    Fd in(open_regular(from, source, error));
    if (in.get() < 0)
        return false;
    Fd out(create_temp_beside(to, temp, error));
    if (out.get() < 0)
        return false;

    const struct timespec times[2] = { source.st_atim, source.st_mtim };
    const auto fill = [&] {
        if (!copy_contents(in.get(), out.get(), source.st_size, error)
            || !sizes_agree(in.get(), out.get(), source.st_size, error))
            return false;
        // The bytes reach the disk before the name does: after a power cut the renamed file is
        // whole, never empty.
        if (::fchmod(out.get(), mode ? *mode : source.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0
            || sync_fd(out.get()) != 0 || !out.close()) {
            error = last_error();
            return false;
        }
        return true;
    };
    if (!fill()) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The user's default permissions for a new file (0666 less the umask), read without changing the
// umask, which is the whole process's.
mode_t default_file_mode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

// The permissions a file placed at `to` gets: those of the file it replaces; for a new file,
// those of another file of its folder, or the user's default. Never the special bits (set-id,
// sticky): a game file is no program of anyone's to run as another.
mode_t placed_mode(const std::filesystem::path &to)
{
    struct stat info {
    };
    if (::lstat(to.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 0777;
    std::error_code error;
    const std::filesystem::path folder = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Our own files beside it are private while they are being written.
        if (it->path().filename() == to.filename() || name.find(".preklady-") != std::string::npos)
            continue;
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return info.st_mode & 0777;
    }
    return default_file_mode();
}

// The group a new file in `folder` gets: the folder's where it passes its group on (set-group-ID),
// else the user's.
gid_t new_file_group(const std::filesystem::path &folder)
{
    struct stat info {
    };
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && (info.st_mode & S_ISGID))
        return info.st_gid;
    return ::getegid();
}

// `from` under a second name beside `to`, synced (which costs little when its writer synced it
// already), with `mode`: a second name shares the file's owner, group and permissions, so it is
// only made when the source's owner and group are what a new file there would have, and the
// source's permissions can be made `mode` (its folder, the download cache, keeps it private
// whatever they are). False with `error` clear when that cannot be here, so that the caller
// copies instead.
bool link_to_temp(const std::filesystem::path &from, const std::filesystem::path &to, std::filesystem::path &temp,
    mode_t mode, std::error_code &error)
{
    {
        struct stat source {
        };
        Fd in(open_regular(from, source, error));
        if (in.get() < 0)
            return false;
        if (source.st_uid != ::geteuid() || source.st_gid != new_file_group(to.parent_path()))
            return false;
        if ((source.st_mode & 07777) != mode && ::fchmod(in.get(), mode) != 0)
            return false;
    }
    bool linked = false;
    for (int attempt = 0; attempt < 8 && !linked; ++attempt) {
        temp = temp_path_beside(to);
        linked = ::link(from.c_str(), temp.c_str()) == 0;
        if (!linked && errno != EEXIST)
            break;
    }
    if (!linked)
        return false;
    // link() names a link itself, never its target: what was named must be a regular file.
    struct stat info {
    };
    Fd fd(open_regular(temp, info, error));
    if (fd.get() < 0 || sync_fd(fd.get()) != 0) {
        if (!error)
            error = last_error();
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool rename_into_place(const std::filesystem::path &temp, const std::filesystem::path &to, std::error_code &error)
{
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        error = last_error();
        ::unlink(temp.c_str());
        return false;
    }
    return sync_folder(to.parent_path(), error);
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
    // A second name keeps `file` present throughout; where the file system has no hard links
    // (exFAT cards), the file is renamed aside instead, and is missing for a moment.
    if (::unlink(keep.c_str()) != 0 && errno != ENOENT) {
        error = last_error();
        return false;
    }
    if (::link(file.c_str(), keep.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        if (::rename(file.c_str(), keep.c_str()) != 0) {
            if (errno == ENOENT)
                return true;
            error = last_error();
            return false;
        }
    }
    return sync_folder(keep.parent_path(), error);
}

bool replace_file_keeping(const std::filesystem::path &from, const std::filesystem::path &to,
    const std::filesystem::path &keep, std::error_code &error)
{
    error.clear();
    std::filesystem::path temp;
    if (!copy_to_temp(from, to, temp, error))
        return false;
    if (!keep_file_as(to, keep, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    return rename_into_place(temp, to, error);
}

bool place_file_keeping(const std::filesystem::path &from, const std::filesystem::path &to,
    const std::filesystem::path &keep, std::error_code &error)
{
    error.clear();
    std::filesystem::path temp;
    // The game's file keeps the permissions it had: another user of a shared library must still
    // read it, whatever the private cache's file allows.
    const mode_t mode = placed_mode(to);
    if (!link_to_temp(from, to, temp, mode, error)) {
        // Another file system, or one without second names: a copy, which also says why a
        // source that is missing or no regular file cannot be placed.
        if (error)
            return false;
        if (!copy_to_temp(from, to, temp, error, mode))
            return false;
    }
    if (!keep_file_as(to, keep, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    return rename_into_place(temp, to, error);
}

bool sync_file(const std::filesystem::path &path, std::error_code &error)
{
    error.clear();
    struct stat info {
    };
    Fd fd(open_regular(path, info, error));
    if (fd.get() < 0)
        return false;
    if (sync_fd(fd.get()) != 0) {
        error = last_error();
        return false;
    }
    return true;
}

bool write_file_durably(
    const std::filesystem::path &path, std::string_view text, std::error_code &error, bool readable_by_all)
{
    error.clear();
    std::filesystem::path temp;
    Fd out(create_temp_beside(path, temp, error));
    if (out.get() < 0)
        return false;
    if (readable_by_all && ::fchmod(out.get(), 0644) != 0) {
        error = last_error();
        ::unlink(temp.c_str());
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(out.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync_fd(out.get()) != 0 || !out.close()) {
        error = last_error();
        ::unlink(temp.c_str());
        return false;
    }
    return rename_into_place(temp, path, error);
}

bool rename_durably(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error)
{
    error.clear();
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = last_error();
        return false;
    }
    return sync_folder(to.parent_path(), error)
        && (from.parent_path() == to.parent_path() || sync_folder(from.parent_path(), error));
}

bool remove_durably(const std::filesystem::path &path, std::error_code &error)
{
    error.clear();
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        error = last_error();
        return false;
    }
    return sync_folder(path.parent_path(), error);
}

bool probe_writable(const std::filesystem::path &folder, std::error_code &error, std::size_t bytes)
{
    error.clear();
    const std::filesystem::path probe = temp_path_beside(folder / ".zapis");
    Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        error = last_error();
        return false;
    }
    static const char zeros[16384] = {};
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = ::write(fd.get(), zeros, std::min(sizeof zeros, bytes - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? last_error() : std::make_error_code(std::errc::no_space_on_device);
            ::unlink(probe.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!fd.close() || ::unlink(probe.c_str()) != 0) {
        error = last_error();
        ::unlink(probe.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> read_small_file(const std::filesystem::path &path, std::size_t max_bytes)
{
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0)
        return std::nullopt;
    struct stat info {
    };
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || static_cast<std::uintmax_t>(info.st_size) > max_bytes)
        return std::nullopt;
    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // One byte past the expected end tells a file that grew since fstat from one that did not.
    char extra = 0;
    for (;;) {
        char *into = done < text.size() ? text.data() + done : &extra;
        const std::size_t want = done < text.size() ? text.size() - done : 1;
        const ssize_t n = ::read(in.get(), into, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (done >= text.size())
            return std::nullopt; // grew past what fstat said; a regular file of this size is not Steam's
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

bool make_private_folder(const std::filesystem::path &folder, std::error_code &error)
{
    error.clear();
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    // Through a descriptor that never followed a link: what is checked is what gets the mode.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = last_error();
        return false;
    }
    struct stat info {
    };
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        error = last_error();
    else if (info.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::permission_denied);
        ok = false;
    } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        error = last_error();
        ok = false;
    }
    ::close(fd);
    return ok;
}

std::optional<std::string> native::describe_error(const std::error_code &error)
{
    if (error.category() == std::generic_category() && error.value() == EDQUOT)
        return "na disku není dost místa";
    return std::nullopt;
}

std::string native::unknown_error(const std::error_code &error)
{
    // The system's own text is English; its symbolic name helps a bug report all the same.
    const char *name = error.category() == std::generic_category() ? ::strerrorname_np(error.value()) : nullptr;
    return "systémová chyba " + std::to_string(error.value()) + (name != nullptr ? " (" + std::string(name) + ")" : "");
}

namespace {

// The folder that holds the last name of `relative` beneath `base`, reached as entry_kind_beneath
// describes. An invalid descriptor with `error` clear when a folder on the way is missing, with
// `error` set when the path is refused or cannot be walked.
Fd open_parent_beneath(const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error)
{
    error.clear();
    if (!native::is_plain_relative(relative)) {
        error = native::refusal(EntryKind::link);
        return Fd(-1);
    }
    // openat2's RESOLVE_BENEATH would do this in one call where the kernel has it; a walk of
    // O_NOFOLLOW opens works everywhere and refuses the same paths.
    Fd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 && errno != ENOENT)
        error = last_error();
    for (auto it = relative.begin(); folder.get() >= 0 && std::next(it) != relative.end(); ++it) {
        Fd next(::openat(folder.get(), it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const int cause = errno;
        // A link on the way reads as ELOOP, or as ENOTDIR where O_DIRECTORY is checked first.
        if (next.get() < 0 && (cause == ELOOP || cause == ENOTDIR))
            error = native::refusal(EntryKind::link);
        else if (next.get() < 0 && cause != ENOENT)
            error = { cause, std::generic_category() };
        folder = std::move(next);
    }
    return folder;
}

// The parent as open_parent_beneath gives it, where a missing folder is a failure too.
Fd existing_parent_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error)
{
    Fd folder = open_parent_beneath(base, relative, error);
    if (folder.get() < 0 && !error)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    return folder;
}

EntryKind kind_at(int folder, const std::filesystem::path &name, std::error_code &error)
{
    struct stat info {
    };
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return EntryKind::absent;
        error = last_error();
        return EntryKind::other;
    }
    if (S_ISREG(info.st_mode))
        return EntryKind::regular;
    if (S_ISDIR(info.st_mode))
        return EntryKind::folder;
    if (S_ISLNK(info.st_mode))
        return EntryKind::link;
    return EntryKind::other;
}

// Whether `name` in `folder` may be renamed or removed: a regular file, or (where `absent_too`)
// nothing at all. Anything else is refused with why.
bool plain_file_at(int folder, const std::filesystem::path &name, bool absent_too, std::error_code &error)
{
    const EntryKind kind = kind_at(folder, name, error);
    if (error)
        return false;
    if (kind == EntryKind::regular || (absent_too && kind == EntryKind::absent))
        return true;
    error = kind == EntryKind::absent ? std::make_error_code(std::errc::no_such_file_or_directory)
                                      : native::refusal(kind);
    return false;
}

} // namespace

EntryKind entry_kind_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error)
{
    const Fd folder = open_parent_beneath(base, relative, error);
    if (folder.get() < 0)
        return error ? EntryKind::other : EntryKind::absent;
    return kind_at(folder.get(), relative.filename(), error);
}

bool rename_beneath(const std::filesystem::path &base, const std::filesystem::path &from_relative,
    const std::filesystem::path &to_relative, std::error_code &error)
{
    const Fd from = existing_parent_beneath(base, from_relative, error);
    if (from.get() < 0)
        return false;
    const Fd to = existing_parent_beneath(base, to_relative, error);
    if (to.get() < 0)
        return false;
    // renameat follows no link at either name itself; the looks only refuse one as a file.
    if (!plain_file_at(from.get(), from_relative.filename(), false, error)
        || !plain_file_at(to.get(), to_relative.filename(), true, error))
        return false;
    if (::renameat(from.get(), from_relative.filename().c_str(), to.get(), to_relative.filename().c_str()) != 0) {
        error = last_error();
        return false;
    }
    return sync_folder_fd(to.get(), error)
        && (from_relative.parent_path() == to_relative.parent_path() || sync_folder_fd(from.get(), error));
}

namespace native {

// The removal of the file or the empty folder (`wanted`) at `relative`, reached by the walk that
// refuses links; nothing there counts as done.
bool remove_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, EntryKind wanted, std::error_code &error)
{
    const Fd folder = open_parent_beneath(base, relative, error);
    if (folder.get() < 0)
        return !error;
    const EntryKind kind = kind_at(folder.get(), relative.filename(), error);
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
    // A link put at the name since the look goes itself: unlinkat never follows one, and with
    // AT_REMOVEDIR it fails (ENOTDIR).
    if (::unlinkat(folder.get(), relative.filename().c_str(), wanted == EntryKind::folder ? AT_REMOVEDIR : 0) != 0) {
        if (errno == ENOENT)
            return true;
        error = last_error();
        return false;
    }
    return sync_folder_fd(folder.get(), error);
}

} // namespace native

namespace native {

namespace {

class FdReader final : public BeneathReader
{
public:
    explicit FdReader(int fd)
        : file_(fd)
    { }

    bool read(char *buffer, std::size_t size, std::size_t &got, std::error_code &error) override
    {
        for (;;) {
            const ssize_t n = ::read(file_.get(), buffer, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = last_error();
                return false;
            }
            got = static_cast<std::size_t>(n);
            return true;
        }
    }

private:
    Fd file_;
};

} // namespace

std::unique_ptr<BeneathReader> open_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, FileStamp &stamp, std::error_code &error)
{
    const Fd folder = existing_parent_beneath(base, relative, error);
    if (folder.get() < 0)
        return nullptr;
    struct stat info {
    };
    const int fd = open_regular_at(folder.get(), relative.filename().c_str(), info, error);
    if (fd < 0)
        return nullptr;
    auto reader = std::make_unique<FdReader>(fd);
    stamp = { static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
    return reader;
}

} // namespace native

} // namespace platform
