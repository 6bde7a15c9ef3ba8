#include "steam/discovery.h"

std::optional<std::string> find_steam_game(const std::string &)
{
    return std::nullopt;
}

void set_steam_path_override(std::string) {}

std::string steam_path_override()
{
    return {};
}
