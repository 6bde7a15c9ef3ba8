#pragma once

// What a job does to an entry's translation.
enum class JobAction {
    install,
    uninstall,
    // puts back a translation that a game update has overwritten
    repair,
};
