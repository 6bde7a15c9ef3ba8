#pragma once

#include "catalogue/catalogue.h"
#include "library/core/game_state.h"

#include <chrono>
#include <cstddef>
#include <functional>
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
// journal at once (an entry without a marker is known then: not installed), and reads the whole
// states of the marked ones in slices on a time budget; until its state is read, a marked entry
// counts as installed. The page lays out what this says and never reads the disk itself.
class LibraryModel final
{
public:
    // `catalogue` must outlive the model.
    explicit LibraryModel(std::span<const GameEntry> catalogue);
    ~LibraryModel();
    LibraryModel(const LibraryModel &) = delete;
    LibraryModel &operator=(const LibraryModel &) = delete;

    std::span<const GameEntry> catalogue() const { return catalogue_; }
    std::optional<std::size_t> find(const std::string &id) const;

    // Looks at every entry's marker and journal; the marked entries' states wait to be read.
    // The reader made for it serves every read until the end of the next read_some.
    void look();
    // Whether states are still to be read.
    bool pending() const { return !unread_.empty(); }
    const std::vector<std::size_t> &unread() const { return unread_; }

    // Reads the unread states of the entries that `wanted` picks, in catalogue order, until
    // `count` of them have turned out not to be available (the first screenful of a list whose
    // installed entries come first).
    void read_first(const std::function<bool(const GameEntry &)> &wanted, int count);
    // Reads unread states for about `budget` (at least one), or all of them without one.
    // Returns whether a read found a marked entry not installed after all: its marker had put
    // it among the installed ones.
    bool read_some(std::optional<std::chrono::milliseconds> budget);
    // Reads the entry's state now unless it is known.
    void read(std::size_t index);
    // Every state read afresh (after a job's success).
    void read_all_again();
    // One entry's state read afresh (after its job ended).
    void read_again(std::size_t index);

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
        bool unfinished = false;
        std::optional<GameState> state;
    };

    const StateReader &reader();
    void read_with(std::size_t index, const StateReader &reader);

    std::span<const GameEntry> catalogue_;
    std::vector<Known> known_;
    // Marked entries whose state is still to be read, in catalogue order.
    std::vector<std::size_t> unread_;
    std::unique_ptr<StateReader> reader_;
};

} // namespace library
