#pragma once

#include "platform/sha256.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace install_job {

// The SHA-256 of a download's bytes, fed at the one place where they are written, so that the
// install record costs no second read of the file. A download keeps it across the resumed
// parts of one file (bytes() must then equal the offset it resumes from) and restarts it when
// the file starts again from zero.
class DownloadDigest final
{
public:
    void add(const void *data, std::size_t size)
    {
        sha_.update(data, size);
        bytes_ += size;
    }
    void restart()
    {
        sha_.reset();
        bytes_ = 0;
    }
    std::uint64_t bytes() const { return bytes_; }
    // The digest of everything added; the digest starts afresh afterwards.
    std::string finish()
    {
        bytes_ = 0;
        return sha_.final_hex();
    }

private:
    platform::Sha256 sha_;
    std::uint64_t bytes_ = 0;
};

} // namespace install_job
