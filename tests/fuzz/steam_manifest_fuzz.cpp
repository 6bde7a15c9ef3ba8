// An app manifest as a user's disk may hold it: whatever it says, the folder it names is one
// plain name inside the library, never a way out of it.

#include "steam/discovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto folder = manifest_install_folder(text);
    if (!folder)
        return 0;
    if (folder->empty() || *folder == "." || *folder == ".." || folder->find_first_of("/\\:") != std::string::npos
        || folder->find('\0') != std::string::npos)
        std::abort();
    return 0;
}
