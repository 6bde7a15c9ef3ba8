#include "steam/vdf.h"

namespace steam::vdf {

std::span<const std::string_view> this_platform()
{
    // Steam's own reader takes "$WIN32" for "a PC", Linux included.
    static constexpr std::string_view names[] = { "LINUX", "POSIX", "WIN32" };
    return names;
}

} // namespace steam::vdf
