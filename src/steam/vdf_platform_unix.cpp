/*
 * Gives the names true on Linux as a span over static storage.
 */
#include "steam/vdf.h"

namespace steam::vdf {

std::span<const std::string_view> this_platform()
{
    static constexpr std::string_view names[] = { "LINUX", "POSIX" };
    return names;
}

} // namespace steam::vdf
