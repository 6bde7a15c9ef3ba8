#pragma once

#include "catalogue/catalogue.h"
#include "library/core/game_state.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Reads the library page's game states on a thread of the page's own, in the order asked:
// Steam's records and the game folders may lie on a drive that is slow, asleep or gone (an SD
// card, a network share), and the window must go on while it answers. The page asks for each
// state with its model's request number and takes what has come when told (`arrived`).
//
// A read that hangs on a dead drive must not hang the page's end with it: a page going away
// cancels what is left and lets the thread go without waiting for it. The thread keeps only
// what it shares with this object (its queue, with a copy of each entry) and tells the page
// nothing more once cancelled, so it may finish its read long after the page is gone.
class StateReads final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StateReads)

public:
    struct Read {
        std::size_t index = 0;
        std::uint64_t serial = 0;
        library::GameState state;
    };

    explicit StateReads(QObject *parent = nullptr);
    // Cancels what is left; never waits for a read under way.
    ~StateReads() override;

    // The reads from now until the queue is first empty are made with `reader` (one that has
    // just looked at the markers: our state folder is not listed again for them).
    void start_with(std::unique_ptr<library::StateReader> reader);
    // Reads the entry's state after those asked before. `fresh`: our state folder and Steam's
    // list of libraries are looked at anew for it (after a job), not taken from the reads
    // before.
    void ask(std::size_t index, std::uint64_t serial, const GameEntry &game, bool fresh = false);
    // Many reads asked at once, in order, with one wake-up of the reader.
    struct Ask {
        std::size_t index = 0;
        std::uint64_t serial = 0;
        const GameEntry *game = nullptr;
        bool fresh = false;
    };
    void ask(const std::vector<Ask> &asks);
    // Nothing asked so far is read any more, nor anything read handed over (the page is
    // retired).
    void cancel();
    // The entry's read, when still waiting, goes before every other.
    void hurry(std::size_t index);
    // What has been read since the last take, in the order read.
    std::vector<Read> take();
    // Waits until `count` reads not yet taken are there (at least one) or nothing is left to
    // read, at most until `deadline`; returns whether any is there.
    bool wait_until(std::chrono::steady_clock::time_point deadline, std::size_t count = 1);
    // Waits until every read asked has been made, however long that takes (tests, benchmarks).
    void wait_all();

    // How many readers' threads still run, those of pages gone included.
    static int running_threads();

signals:
    // On the interface thread: reads are there to take.
    void arrived();

private:
    struct Shared;

    void deliver();

    std::shared_ptr<Shared> shared_;
};
