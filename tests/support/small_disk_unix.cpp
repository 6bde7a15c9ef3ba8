/*
 * Mounts a size-limited tmpfs over the folder; an empty reason_ records success, and the later
 * calls touch the mount only then.
 */
#include "small_disk.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

SmallDisk::SmallDisk(const std::string &folder, std::size_t bytes)
    : folder_(folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0)
        reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH lets the unmount succeed even while files under the folder are still open.
    if (reason_.empty())
        ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::make_read_only()
{
    return reason_.empty() && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
