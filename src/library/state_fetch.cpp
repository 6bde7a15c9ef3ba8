/*
 * Runs one game state read at a time through async::run_then and emits ready only if no later
 * request or cancel() has raised serial_.
 */
#include "library/state_fetch.h"

#include "install/run_then.h"

#include <utility>

StateFetch::StateFetch(QObject *parent)
    : QObject(parent)
{ }

void StateFetch::request(const GameEntry &game)
{
    asked_ = game;
    ++serial_;
    if (!reading_)
        start();
}

void StateFetch::cancel()
{
    asked_.reset();
    ++serial_;
}

void StateFetch::start()
{
    GameEntry game = std::move(*asked_);
    asked_.reset();
    reading_ = true;
    const std::uint64_t serial = serial_;
    async::run_then(
        this,
        [game = std::move(game)] {
            library::GameState state = library::read_game_state(game, true);
            return std::make_pair(game, std::move(state));
        },
        [this, serial](std::pair<GameEntry, library::GameState> read) {
            reading_ = false;
            if (serial == serial_)
                emit ready(read.first, read.second);
            // With A, B and C requested during A's read, A is dropped, B was overwritten in
            // asked_, and C is read now.
            if (asked_)
                start();
        });
}
