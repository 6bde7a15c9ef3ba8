/*
 * Mounts nothing: the reason is set from construction, so tests can skip.
 */
#include "small_disk.h"

SmallDisk::SmallDisk(const std::string &folder, std::size_t)
    : folder_(folder)
    , reason_("no small file system to mount on Windows")
{ }

SmallDisk::~SmallDisk() = default;

bool SmallDisk::make_read_only()
{
    return false;
}
