#pragma once

#include "catalogue/catalogue.h"
#include "qt_environment.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A Steam installation, a state folder and a download cache in one temporary folder, with the
// environment pointing at them (HOME, APPDATA, TEMP, XDG_CACHE_HOME) until destroyed. Linux only: Steam is
// found at ~/.steam/steam. Games are registered through real app manifests.
class GameTree final
{
public:
    GameTree();
    ~GameTree();
    GameTree(const GameTree &) = delete;
    GameTree &operator=(const GameTree &) = delete;

    bool is_valid() const { return root_.isValid(); }
    QString root() const { return root_.path(); }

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
    QTemporaryDir root_;
    test_support::ScopedEnvironment env_;
};

// Reads a whole file; empty when it cannot.
QByteArray read_file(const QString &path);
void write_file(const QString &path, const QByteArray &bytes);
