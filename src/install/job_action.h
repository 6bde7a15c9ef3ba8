#pragma once

// What a job does to an entry's translation.
enum class JobAction {
    install,
    uninstall,
    // puts back a translation that a game update has overwritten
    repair,
    // puts the catalogue's newer translation over the installed one
    update,
    // takes back what a job that ended in the middle left ("↩ Vrátit změny")
    recover,
};
