/*
 * Tracks how much is known of each catalogue entry: known_ runs parallel to the catalogue, and
 * unread_ holds the indexes whose state is still to be read. look() fills both from markers and
 * journals, then the read functions store states through read_with and take the indexes out of
 * unread_. They share reader_, which look() renews and read_some() drops; the next read that needs
 * it makes a new one.
 */
#include "library/core/library_model.h"

#include <algorithm>

namespace library {

LibraryModel::LibraryModel(std::span<const GameEntry> catalogue)
    : catalogue_(catalogue)
    , known_(catalogue.size())
{ }

LibraryModel::~LibraryModel() = default;

std::optional<std::size_t> LibraryModel::find(const std::string &id) const
{
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        if (catalogue_[i].id == id)
            return i;
    }
    return std::nullopt;
}

const StateReader &LibraryModel::reader()
{
    if (!reader_)
        reader_ = std::make_unique<StateReader>();
    return *reader_;
}

void LibraryModel::look()
{
    reader_ = std::make_unique<StateReader>();
    known_.assign(catalogue_.size(), {});
    unread_.clear();
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        Known &known = known_[i];
        known.unfinished = reader_->unfinished(catalogue_[i]);
        // Without a marker the rest of the state costs nothing to read.
        if (reader_->marked(catalogue_[i]))
            unread_.push_back(i);
        else
            known.state = reader_->read(catalogue_[i]);
    }
}

void LibraryModel::read_with(std::size_t index, const StateReader &with)
{
    known_[index].state = with.read(catalogue_[index]);
    // Replaces the flag look() took from the journal, so flag and state agree from here on.
    known_[index].unfinished = known_[index].state->status == Status::unfinished;
}

void LibraryModel::read_first(const std::function<bool(const GameEntry &)> &wanted, int count)
{
    const StateReader &with = reader();
    std::vector<std::size_t> later;
    for (const std::size_t index : unread_) {
        if (count > 0 && wanted(catalogue_[index])) {
            read_with(index, with);
            // With count 2 and wanted entries A, B and C, where B proves not installed, A lowers
            // count to 1, B leaves it and C brings it to 0. Entries after that stay unread, in
            // their order.
            count -= status(index) == Status::not_installed ? 0 : 1;
        } else {
            later.push_back(index);
        }
    }
    unread_ = std::move(later);
}

bool LibraryModel::read_some(std::optional<std::chrono::milliseconds> budget)
{
    const auto start = std::chrono::steady_clock::now();
    const StateReader &with = reader();
    bool misplaced = false;
    std::size_t done = 0;
    // The clock is checked only between entries, so one slow read can overrun the budget. Reading
    // at least one entry makes repeated slices reach the end even with a budget of zero.
    while (done < unread_.size() && (!budget || done == 0 || std::chrono::steady_clock::now() - start < *budget)) {
        const std::size_t index = unread_[done++];
        read_with(index, with);
        misplaced = misplaced || status(index) == Status::not_installed;
    }
    unread_.erase(unread_.begin(), unread_.begin() + std::ptrdiff_t(done));
    // The next slice, after a frame, looks at the disk afresh.
    reader_.reset();
    return misplaced;
}

void LibraryModel::read(std::size_t index)
{
    if (known_[index].state)
        return;
    read_with(index, reader());
    std::erase(unread_, index);
}

void LibraryModel::read_all_again()
{
    look();
    // look() leaves the marked entries unread; without a budget they are all read before this
    // returns.
    read_some(std::nullopt);
}

void LibraryModel::read_again(std::size_t index)
{
    // Uses a reader of its own, as the shared one may hold the state folder as it was before the
    // job ended.
    read_with(index, StateReader());
    std::erase(unread_, index);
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
    // After look() only marked entries lack a state, hence installed as the assumption.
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
        // An entry both overwritten and outdated adds 1 to overwritten and 0 here, so updates()
        // counts it once.
        counts.outdated += state.outdated() && !state.overwritten() ? 1 : 0;
    }
    return counts;
}

} // namespace library
