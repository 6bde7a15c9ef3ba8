#pragma once

#include "catalogue/catalogue.h"

// Whether the entry's translation is installed: its marker exists and, with the game found,
// the disk agrees; a marker the disk contradicts is removed. Never throws.
bool is_installed(const GameEntry &game);

// Writes (installed) or removes the entry's marker. Returns false when that failed.
bool mark_installed(const GameEntry &game, bool installed = true);
