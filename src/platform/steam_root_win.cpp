#include "platform/steam_root.h"

namespace platform {

std::optional<std::string> steam_install_path()
{
    return std::nullopt;
}

} // namespace platform
