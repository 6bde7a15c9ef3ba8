/*
 * Hashes a file in 256 KiB pieces through one Sha256, so memory use does not grow with the file.
 */
#include "platform/sha256.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace platform {

std::optional<std::string> sha256_of_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Sha256 digest;
    std::vector<char> buffer(256 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and sets failbit, yet its bytes still count.
        const std::streamsize n = in.gcount();
        if (n > 0)
            digest.update(buffer.data(), static_cast<std::size_t>(n));
    }
    if (in.bad())
        return std::nullopt;
    return digest.final_hex();
}

} // namespace platform
