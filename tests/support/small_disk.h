#pragma once

#include <cstddef>
#include <string>

// A small file system of its own mounted over a folder for the life of the object (a tmpfs,
// where the tests run as root and may mount): a disk that fills up. Elsewhere (Windows, no
// privilege) it says why not, for a skip.
class SmallDisk final
{
public:
    SmallDisk(const std::string &folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    // Empty when mounted.
    const std::string &unavailable_reason() const { return reason_; }
    // From now on nothing can be written to it (a read-only medium); whether that worked.
    bool make_read_only();

private:
    std::string folder_;
    std::string reason_;
};
