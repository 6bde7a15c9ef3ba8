#include "platform/file_ops.h"
#include "platform/file_ops_native.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error)
{
    error.clear();
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        error = last_error();
        return false;
    }
    struct stat source {
    };
    if (::fstat(in.get(), &source) != 0) {
        error = last_error();
        return false;
    }
    if (!S_ISREG(source.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }

    std::filesystem::path temp;
    int out_fd = -1;
    for (int attempt = 0; attempt < 8 && out_fd < 0; ++attempt) {
        temp = temp_path_beside(to);
        out_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out_fd < 0 && errno != EEXIST)
            break;
    }
    if (out_fd < 0) {
        error = last_error();
        return false;
    }
    Fd out(out_fd);

    const struct timespec times[2] = { source.st_atim, source.st_mtim };
    const auto fill = [&] {
        if (!copy_contents(in.get(), out.get(), source.st_size, error)
            || !sizes_agree(in.get(), out.get(), source.st_size, error))
            return false;
        if (::fchmod(out.get(), source.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 || !out.close()) {
            error = last_error();
            return false;
        }
        return true;
    };
    if (!fill()) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        error = last_error();
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool probe_writable(const std::filesystem::path &folder, std::error_code &error)
{
    error.clear();
    const std::filesystem::path probe = temp_path_beside(folder / ".zapis");
    Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        error = last_error();
        return false;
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
    return "systémová chyba " + std::to_string(error.value()) + " (" + error.message() + ")";
}

} // namespace platform
