#include "steam/markers.h"

bool is_installed(const GameEntry &)
{
    return false;
}

bool mark_installed(const GameEntry &, bool)
{
    return false;
}
