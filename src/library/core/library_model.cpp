/*
 * Holds one record per catalogue entry, at the entry's own index, and tracks which game states are
 * read, unread or awaited. look() starts afresh and fills unread_, ask() numbers a read, and
 * take() accepts the result only if its number is still the entry's latest. look_again() refreshes
 * the markers and journals without dropping states that still hold. Indices are used unchecked, so
 * they must come from this catalogue.
 */
#include "library/core/library_model.h"

#include <algorithm>
#include <utility>

namespace library {

LibraryModel::LibraryModel(std::span<const GameEntry> catalogue)
    : catalogue_(catalogue)
    , known_(catalogue.size())
{ }

std::optional<std::size_t> LibraryModel::find(const std::string &id) const
{
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        if (catalogue_[i].id == id)
            return i;
    }
    return std::nullopt;
}

void LibraryModel::forget_request(Known &known)
{
    // Clearing the number and testing the old one in one step lets awaited_ drop at most once per
    // request.
    if (std::exchange(known.asked, 0) != 0)
        --awaited_;
}

std::unique_ptr<StateReader> LibraryModel::look()
{
    auto looked = std::make_unique<StateReader>();
    const StateReader &reader = *looked;
    // The requests go with the records, but last_serial_ runs on, so a read asked for earlier
    // cannot match a later number.
    known_.assign(catalogue_.size(), {});
    unread_.clear();
    awaited_ = 0;
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        Known &known = known_[i];
        known.marked = reader.marked(catalogue_[i]);
        known.unfinished = reader.unfinished(catalogue_[i]);
        // With neither, nothing else is looked at: no translation is there.
        if (known.marked || known.unfinished)
            unread_.push_back(i);
        else
            known.state = GameState();
    }
    return looked;
}

std::vector<std::size_t> LibraryModel::look_again()
{
    const StateReader reader;
    std::vector<std::size_t> again;
    unread_.clear();
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        Known &known = known_[i];
        const bool marked = reader.marked(catalogue_[i]);
        const bool unfinished = reader.unfinished(catalogue_[i]);
        if (!marked && !unfinished) {
            forget_request(known);
            known.state = GameState();
        } else {
            // A marker or journal that came or went makes the state read before a guess.
            if (marked != known.marked || unfinished != known.unfinished)
                known.state.reset();
            // Entries with a kept state are listed here too, while unread_ below takes just those
            // without one.
            again.push_back(i);
        }
        known.marked = marked;
        known.unfinished = known.state ? known.state->unfinished() : unfinished;
        if (!known.state)
            unread_.push_back(i);
    }
    return again;
}

std::uint64_t LibraryModel::ask(std::size_t index)
{
    Known &known = known_[index];
    // awaited_ counts entries, not requests: if ask(3) gives 7 and then 8, it rises once, take(3,
    // 7) is refused and take(3, 8) accepted.
    if (known.asked == 0)
        ++awaited_;
    known.asked = ++last_serial_;
    return known.asked;
}

bool LibraryModel::take(std::size_t index, std::uint64_t serial, GameState state)
{
    Known &known = known_[index];
    // Zero is refused first, as it would equal the number of an entry with no request.
    if (serial == 0 || known.asked != serial)
        return false;
    forget_request(known);
    // Read before the move on the next line empties `state`.
    known.unfinished = state.unfinished();
    known.state = std::move(state);
    std::erase(unread_, index);
    return true;
}

const GameState *LibraryModel::state(std::size_t index) const
{
    const Known &known = known_[index];
    return known.state ? &*known.state : nullptr;
}

Status LibraryModel::status(std::size_t index) const
{
    const Known &known = known_[index];
    if (known.state)
        return known.state->status;
    return known.unfinished ? Status::unfinished : Status::installed;
}

bool LibraryModel::needs_attention(std::size_t index) const
{
    const GameState *known = state(index);
    return known && known->needs_attention();
}

Counts LibraryModel::counts() const
{
    Counts counts;
    for (const Known &known : known_) {
        if (!known.state)
            continue;
        const GameState &state = *known.state;
        counts.installed += state.installed ? 1 : 0;
        counts.overwritten += state.overwritten() ? 1 : 0;
        // An entry both outdated and overwritten counts once, so updates() can add the two.
        counts.outdated += state.outdated() && !state.overwritten() ? 1 : 0;
    }
    return counts;
}

} // namespace library
