/*
 * Remembers the last path given and launches it from an exit handler.
 */
#include "platform/self_update.h"

#include <cstdlib>
#include <string>

namespace platform::self_update {

void start_at_exit(const std::filesystem::path &executable)
{
    // Constructed before the handler is registered, so it is destroyed only after the handler has
    // run.
    static std::filesystem::path pending;
    const bool first = pending.empty();
    pending = executable;
    if (first) {
        std::atexit([] {
            std::string ignored;
            start_detached(pending, ignored);
        });
    }
}

} // namespace platform::self_update
