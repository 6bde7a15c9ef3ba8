#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"

#include <QString>

#include <optional>

namespace library {
enum class Status;
}

// What a card shows of its entry's translation.
enum class CardState {
    available, // not installed
    installed, // installed, as the record says or without one
    overwritten, // installed, but a game update has overwritten a translated file
    outdated, // installed, and the catalogue has a newer translation
    unfinished, // a job ended in the middle and what it changed is not yet taken back
    steam_check, // unfinished, and only Steam's check of the game's files can settle it now
    // No job may start now: the game runs, or Steam is at work on it.
    game_running,
    steam_busy,
    unreadable, // the state could not be read
};

// The colours of a card's state badge.
enum class BadgeLook {
    gold, // available, and a newer version
    green, // installed
    red, // something needs the user
};

// Everything a state shows and does, in one place: the badge, the action's caption and look,
// the job the action starts, and the caption while that job runs.
struct CardLook {
    QString badge;
    BadgeLook badge_look;
    QString action;
    // The gold (primary) button; otherwise the outlined one.
    bool gold;
    // The job the action starts; none while a job would be refused (the button says why).
    std::optional<JobAction> job;
    QString busy;
};

const CardLook &card_look(CardState state);
// The badge's text for the entry: a newer version names the catalogue's.
QString badge_text(CardState state, const GameEntry &game);
// The caption of a button while a job of `action` runs.
const QString &busy_caption(JobAction action);
// Only a download can be stopped half-way; an uninstall or a rollback is over in a moment.
bool can_cancel(JobAction action);

// What a card shows for a game's status: not found by Steam shows as available.
CardState card_state(library::Status status);

// The cancel action's caption on a busy row, and the name assistive tools give it.
inline const QString kCancelCaption = QStringLiteral("✕ Zrušit");
inline const QString kCancelName = QStringLiteral("Zrušit instalaci");
