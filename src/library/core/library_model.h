#pragma once

#include "catalogue/catalogue.h"
#include "library/core/game_state.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace library {

// The statistics and the notice of the library page.
struct Counts {
    int installed = 0;
    int overwritten = 0;
    // Outdated and not overwritten: a repair brings the newer translation too.
    int outdated = 0;
    int updates() const { return overwritten + outdated; }
};

// What the library page knows of its entries: which states are read and which are still to
// come, the counts, and what needs attention. A new page looks at every entry's marker and
// journal at once, in our own state folder (an entry with neither is known then: not
// installed); the whole states of the others, which read Steam's records and the game's
// folder, are read elsewhere (a thread of the page's: the drive may be slow, asleep or gone)
// and handed in as they come. Until its state comes, a marked entry counts as installed. Each
// read asked for has a number, so that a state read before a later request (a job that ended
// meanwhile) is never taken for the newer one. The page lays out what this says and never
// reads the disk itself.
class LibraryModel final
{
public:
    // `catalogue` must outlive the model.
    explicit LibraryModel(std::span<const GameEntry> catalogue);
    LibraryModel(const LibraryModel &) = delete;
    LibraryModel &operator=(const LibraryModel &) = delete;

    std::span<const GameEntry> catalogue() const { return catalogue_; }
    std::optional<std::size_t> find(const std::string &id) const;

    // Looks at every entry's marker and journal; the marked entries' states, and those of the
    // entries with a journal, wait to be read. Every read asked before is forgotten. Returns the
    // reader it looked with, which has listed our state folder and may serve the first reads
    // (on another thread, once this one is done with it).
    std::unique_ptr<StateReader> look();
    // The markers and journals again (after a job's success), keeping each state read while
    // its marker and journal are as they were: it is shown until the new one comes. Returns
    // the entries whose states are to be read afresh, in catalogue order.
    std::vector<std::size_t> look_again();
    // Whether states are still to come: some entry's was never read since the look.
    bool pending() const { return !unread_.empty(); }
    const std::vector<std::size_t> &unread() const { return unread_; }
    // Whether a read asked for has not come back yet.
    bool awaiting() const { return awaited_ > 0; }
    bool awaited(std::size_t index) const { return known_[index].asked != 0; }

    // A read of the entry's state is asked for; returns the request's number.
    std::uint64_t ask(std::size_t index);
    // The state read for request `serial`; taken unless a later request or look came since.
    // Returns whether it was taken.
    bool take(std::size_t index, std::uint64_t serial, GameState state);

    // The state read, or nullptr while it is still to come.
    const GameState *state(std::size_t index) const;
    // The status as far as it is known: an unread marked entry counts as installed, or as
    // unfinished with a journal.
    Status status(std::size_t index) const;
    bool needs_attention(std::size_t index) const;
    // From the states read.
    Counts counts() const;

private:
    struct Known {
        bool marked = false;
        bool unfinished = false;
        std::optional<GameState> state;
        // The number of the read awaited, or 0.
        std::uint64_t asked = 0;
    };

    void forget_request(Known &known);

    std::span<const GameEntry> catalogue_;
    std::vector<Known> known_;
    // Entries whose state is still to be read, in catalogue order.
    std::vector<std::size_t> unread_;
    std::size_t awaited_ = 0;
    std::uint64_t last_serial_ = 0;
};

} // namespace library
