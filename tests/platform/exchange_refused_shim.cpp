// Preloaded into the portable update's test: renameat2 answers an exchange as a file system
// without one does (ntfs-3g, vfat), and passes everything else on.
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>

extern "C" int renameat2(int old_dir, const char *old_path, int new_dir, const char *new_path, unsigned int flags)
{
    if (flags & RENAME_EXCHANGE) {
        errno = EINVAL;
        return -1;
    }
    using Real = int (*)(int, const char *, int, const char *, unsigned int);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
    return real(old_dir, old_path, new_dir, new_path, flags);
}
