#pragma once

#include "catalogue/catalogue.h"
#include "library/core/game_state.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Reads one game's whole state at a time on a thread of its own, for the detail panel: Steam's
// records, the game's folder and its backups may lie on a drive that is slow, asleep or gone,
// and the window must not stop while it answers. Only the game asked for last is shown: a read
// overtaken by a newer request is dropped, or never made.
class StateFetch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StateFetch)

public:
    explicit StateFetch(QObject *parent = nullptr);
    // Waits for a read under way.
    ~StateFetch() override;

    void request(const GameEntry &game);
    // Nothing asked so far is shown any more (the panel went back to its hint).
    void cancel();

signals:
    // On the interface thread, for the game asked for last.
    void ready(const GameEntry &game, const library::GameState &state);

private:
    void run();
    void deliver();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // The game waiting to be read, and the number of the request that asked for it.
    std::optional<GameEntry> asked_;
    std::uint64_t asked_serial_ = 0;
    // A state read and not yet handed over, with the number of its request.
    std::optional<std::pair<GameEntry, library::GameState>> read_;
    std::uint64_t read_serial_ = 0;
    // Last: it starts once everything it uses exists.
    std::thread thread_;
};
