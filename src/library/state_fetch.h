#pragma once

#include "catalogue/catalogue.h"
#include "library/core/game_state.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <utility>

// Reads one game's whole state at a time off the interface thread, for the detail panel:
// Steam's records, the game's folder and its backups may lie on a drive that is slow, asleep or
// gone, and the window must not stop while it answers, nor wait for it when it closes. Only the
// game asked for last is shown: a read overtaken by a newer request is dropped, and while one
// read is under way the newest request waits for it, so that a drive that hangs holds one read.
class StateFetch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StateFetch)

public:
    explicit StateFetch(QObject *parent = nullptr);

    void request(const GameEntry &game);
    // Nothing asked so far is shown any more (the panel went back to its hint).
    void cancel();

signals:
    // On the interface thread, for the game asked for last.
    void ready(const GameEntry &game, const library::GameState &state);

private:
    void start();

    // The game waiting to be read, and the number of the latest request.
    std::optional<GameEntry> asked_;
    std::uint64_t serial_ = 0;
    bool reading_ = false;
};
