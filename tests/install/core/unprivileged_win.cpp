/*
 * Reports each run as skipped, with the reason, without calling the callback.
 */
#include "unprivileged.h"

namespace test_support {

UnprivilegedRun run_unprivileged(const std::string &, const std::function<std::string()> &)
{
    return { "Windows folders have no mode bits that bind the test's own user", false, {} };
}

} // namespace test_support
