#include "platform/file_ops.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

std::filesystem::path temp_path_beside(const std::filesystem::path &target)
{
    // Unique within the process by the counter, across processes by the clock; a clash is
    // caught by the exclusive create that follows and retried with the next name.
    static std::atomic<std::uint64_t> counter { 0 };
    const auto stamp = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t n = counter.fetch_add(1) ^ (stamp << 16);
    std::filesystem::path temp = target;
    temp += ".preklady-" + std::to_string(n % 1000000007ULL) + ".tmp";
    return temp;
}

} // namespace platform
