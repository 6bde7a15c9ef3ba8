#include "platform/font_warm_up.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

namespace platform {

FontWarmUp::FontWarmUp()
{
    try {
        // fontconfig sets up its configuration once for the whole process, whichever thread asks
        // first; a thread that asks meanwhile gets the same result.
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread: the toolkit loads the configuration itself when it first needs it.
    }
}

FontWarmUp::~FontWarmUp()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace platform
