#pragma once

#include "catalogue/catalogue.h"
#include "qt_environment.h"
#include "steam_sandbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The tests' Steam sandbox (tests/support/steam_sandbox.h) with Steam registered, its state
// folder at root()/appdata and its download cache at root()/temp, the environment pointing at
// them until destroyed. Games are registered through real app manifests in Steam's own library.
class GameTree final
{
public:
    GameTree();
    ~GameTree();
    GameTree(const GameTree &) = delete;
    GameTree &operator=(const GameTree &) = delete;

    bool is_valid() const;
    QString root() const;

    // Registers the entry's game with Steam; returns its folder (not made here).
    QString add_game(const GameEntry &entry, const QString &installdir = {});
    // The game's own file for each of the entry's files (replace modes): "original {file}"
    // padded to 4 KiB. Returns the files' paths.
    QStringList add_original_files(const GameEntry &entry);
    static QByteArray original_bytes(const GameFile &file);

    QString game_folder(const GameEntry &entry) const;
    QString target(const GameEntry &entry, const GameFile &file) const;
    QString pak_file(const GameEntry &entry, const GameFile &file) const;
    QString cache_folder(const GameEntry &entry) const;
    bool marker_exists(const GameEntry &entry) const;

private:
    test_support::SteamSandbox sandbox_;
};

// Reads a whole file; empty when it cannot.
QByteArray read_file(const QString &path);
void write_file(const QString &path, const QByteArray &bytes);
