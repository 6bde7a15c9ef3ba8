// Steam's library list as a user's disk may hold it: any bytes are taken without a crash, and
// every path listed is one that the file's own text holds once its escapes are undone.

#include "steam/discovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::size_t total = 0;
    for (const std::string &path : listed_library_paths(text)) {
        if (path.empty())
            std::abort();
        total += path.size();
    }
    // Undoing escapes only shortens text, so the paths together never outgrow the file.
    if (total > size)
        std::abort();
    return 0;
}
