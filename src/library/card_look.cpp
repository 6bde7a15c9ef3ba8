/*
 * Turns a translation's state into what a card shows and does, by way of one constant table with a
 * row for each CardState. A library::Status is first mapped to a CardState, which then picks the
 * row with the badge, the button and the job. Going the other way, from a running job to its
 * caption, searches the same table, so the wording is kept in one place.
 */
#include "library/card_look.h"

#include "library/core/game_state.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// By CardState.
const std::array<CardLook, 9> kLooks { {
    { u"Dostupné"_s, BadgeLook::gold, u"⬇ Nainstalovat"_s, true, JobAction::install, u"Instaluji..."_s },
    { u"✓ Nainstalováno"_s, BadgeLook::green, u"🗑 Odinstalovat"_s, false, JobAction::uninstall,
        u"Odinstalovávám..."_s },
    { u"⚠ Přepsáno aktualizací"_s, BadgeLook::red, u"⟳ Obnovit češtinu"_s, true, JobAction::repair, u"Obnovuji…"_s },
    { u"⬆ Nová verze "_s, BadgeLook::gold, u"⬆ Aktualizovat češtinu"_s, true, JobAction::update, u"Aktualizuji…"_s },
    // Tries the rollback again (after Steam's check it settles); the job says how it went.
    { u"⚠ Nedokončeno"_s, BadgeLook::red, u"↩ Vrátit změny"_s, true, JobAction::recover, u"Vracím změny…"_s },
    { u"⚠ Nutné ověření ve Steamu"_s, BadgeLook::red, u"↩ Vrátit změny"_s, true, JobAction::recover,
        u"Vracím změny…"_s },
    // Said before a press, rather than by a job that refuses.
    { u"⏸ Hra běží"_s, BadgeLook::gold, u"⏸ Nejdřív zavři hru"_s, true, std::nullopt, QString() },
    { u"⏳ Steam hru aktualizuje"_s, BadgeLook::gold, u"⏳ Počkej na Steam"_s, true, std::nullopt, QString() },
    { u"⚠ Stav nelze zjistit"_s, BadgeLook::red, u"⚠ Nelze zjistit stav"_s, false, std::nullopt, QString() },
} };

} // namespace

// The returned reference points into the constant table, so callers may keep it.
const CardLook &card_look(CardState state)
{
    // The enum's value is the index, unchecked: outdated is 3 and takes the fourth row. A state
    // added or moved in CardState needs its row at the same position.
    return kLooks[std::size_t(state)];
}

QString badge_text(CardState state, const GameEntry &game)
{
    const QString &badge = card_look(state).badge;
    // The outdated badge ends in a space so that the version can follow: with version 1.2 it reads
    // "⬆ Nová verze 1.2".
    return state == CardState::outdated ? badge + QString::fromStdString(game.version) : badge;
}

const QString &busy_caption(JobAction action)
{
    for (const CardLook &look : kLooks) {
        // Rows without a job never match. Recover stands in two rows with the same caption, so it
        // doesn't matter that the first one wins.
        if (look.job == action && !look.busy.isEmpty())
            return look.busy;
    }
    // An action that no row starts gets the install caption, so the result is never a dangling
    // reference.
    return kLooks.front().busy;
}

bool can_cancel(JobAction action)
{
    // Names the exceptions, so an action added to JobAction counts as cancellable until it is
    // listed here.
    return action != JobAction::uninstall && action != JobAction::recover;
}

// Mapped by name because the two enums are ordered differently: Status::outdated is 2, but 2 in
// CardState is overwritten.
CardState card_state(library::Status status)
{
    switch (status) {
    case library::Status::installed:
        return CardState::installed;
    case library::Status::outdated:
        return CardState::outdated;
    case library::Status::overwritten:
        return CardState::overwritten;
    case library::Status::unfinished:
        return CardState::unfinished;
    case library::Status::steam_check:
        return CardState::steam_check;
    case library::Status::game_running:
        return CardState::game_running;
    case library::Status::steam_busy:
        return CardState::steam_busy;
    case library::Status::unreadable:
        return CardState::unreadable;
    case library::Status::not_installed:
    case library::Status::not_found:
        break;
    }
    return CardState::available;
}
