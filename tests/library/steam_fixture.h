/*
 * Lays out manifests, game files, backups, markers and install records on disk, so that the code
 * under test finds them through its normal paths. The constructor redirects the environment and
 * creates the libraries, so a fixture has to exist before that code looks anything up. The states
 * build on each other: steam_says() writes just a manifest, add_game() adds the game's own files,
 * install() adds what a translation leaves behind, and write_record() then stamps and hashes
 * whatever is on disk. Paths are derived from the game and a library index, so the same arguments
 * lead to the same files in each of them.
 */
#pragma once

// A real Steam installation in a temporary folder for the library's widget tests and
// benchmarks: HOME holds ~/.steam/steam with its steamapps, further libraries are listed in
// libraryfolders.vdf, APPDATA holds the markers and TEMP the download cache.

#include "catalogue/catalogue.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "steam/install_record.h"
#include "steam_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <string_view>

// Owns its folder and cannot be copied. The environment belongs to the whole process, so use one
// fixture at a time: a newer one redirects the variables to itself.
class SteamFixture final
{
public:
    // Steam's own library first, then `libraries - 1` more listed in libraryfolders.vdf.
    explicit SteamFixture(int libraries = 1)
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder");
        const QString home = path(QStringLiteral("home"));
        set_env("HOME", home);
        set_env("XDG_DATA_HOME", path(QStringLiteral("home/.local/share")));
        set_env("APPDATA", path(QStringLiteral("appdata")));
        set_env("TEMP", path(QStringLiteral("temp")));
        set_env("TMPDIR", path(QStringLiteral("temp")));
        set_env("XDG_CACHE_HOME", path(QStringLiteral("temp")));
        libraries_ << home + QStringLiteral("/.steam/steam");
        point_steam_registry_at(libraries_.front());
        // With `libraries` at 3 the list becomes ~/.steam/steam, library1, library2; with 1 this
        // loop does not run.
        for (int i = 1; i < libraries; ++i)
            libraries_ << path(QStringLiteral("library") + QString::number(i));
        QString vdf = QStringLiteral("\"libraryfolders\"\n{\n");
        for (int i = 0; i < libraries_.size(); ++i) {
            QDir().mkpath(libraries_[i] + QStringLiteral("/steamapps/common"));
            // The key in the file is the index in libraries_, so "0" is Steam's own library.
            vdf += QStringLiteral("\t\"") + QString::number(i) + QStringLiteral("\"\n\t{\n\t\t\"path\"\t\t\"")
                + libraries_[i] + QStringLiteral("\"\n\t}\n");
        }
        vdf += QStringLiteral("}\n");
        write(libraries_[0] + QStringLiteral("/steamapps/libraryfolders.vdf"), vdf.toUtf8());
    }

    static const GameEntry &entry(std::string_view id)
    {
        for (const GameEntry &game : builtin_catalogue().games) {
            if (game.id == id)
                return game;
        }
        // Thrown so that a mistyped id stops the test at once; callers can use the reference
        // without a check.
        throw std::runtime_error("no such catalogue entry");
    }

    // The game's manifest in the library and its files in the game folder (the replace modes'
    // game files; nothing added yet in pak mode).
    void add_game(const GameEntry &game, int library = 0)
    {
        steam_says(game, library);
        if (!is_pak_mode(game)) {
            for (const GameFile &file : get_game_files(game))
                write(replace_target(game, file, library), "original game file");
        }
    }

    // The state a successful install leaves: backups or added files, and the marker.
    void install(const GameEntry &game, int library = 0)
    {
        // In replace mode the result is two files per game file, such as a.dat and a.dat.backup;
        // in pak mode it is the one added file.
        add_game(game, library);
        for (const GameFile &file : get_game_files(game)) {
            if (is_pak_mode(game))
                write(pak_target(game, file, library), "translation");
            else
                write(replace_target(game, file, library) + QStringLiteral(".backup"), "original game file");
        }
        write(marker(game), "1.0");
    }

    // The game's manifest, with Steam's build and state when given.
    void steam_says(
        const GameEntry &game, int library = 0, const QString &buildid = {}, const QString &state_flags = {}) const
    {
        const QString steamapps = libraries_.at(library) + QStringLiteral("/steamapps");
        // Must stay the same name that game_folder() builds, or the manifest would point to a
        // folder without the game's files.
        const QString folder = QStringLiteral("Game ") + QString::fromStdString(game.id);
        QString text = QStringLiteral("\"AppState\"\n{\n\t\"appid\"\t\t\"") + QString::fromStdString(game.steam_id)
            + QStringLiteral("\"\n\t\"installdir\"\t\t\"") + folder + QStringLiteral("\"\n");
        // An empty argument leaves the key out altogether instead of writing an empty value.
        if (!buildid.isEmpty())
            text += QStringLiteral("\t\"buildid\"\t\t\"") + buildid + QStringLiteral("\"\n");
        if (!state_flags.isEmpty())
            text += QStringLiteral("\t\"StateFlags\"\t\t\"") + state_flags + QStringLiteral("\"\n");
        // write() replaces the file, so a second call for the same game drops a build or state
        // given earlier unless it is passed again.
        write(steamapps + QStringLiteral("/appmanifest_") + QString::fromStdString(game.steam_id)
                + QStringLiteral(".acf"),
            (text + QStringLiteral("}\n")).toUtf8());
    }

    // The install record that a successful install leaves, for the game's files as they are now.
    void write_record(const GameEntry &game, int library = 0, const QString &buildid = {}) const
    {
        InstallRecord record { game.version, "2026-12-16T03:50:07Z", game_folder(game, library).toStdString(),
            std::nullopt, {} };
        if (!buildid.isEmpty())
            record.buildid = buildid.toStdString();
        // Stamps and digests are read from the disk, so call this after install() and after any
        // change that the record should know about. A missing target throws.
        for (const GameFile &file : get_game_files(game)) {
            const bool pak = is_pak_mode(game);
            const auto path = platform::path_from_utf8(
                (pak ? pak_target(game, file, library) : replace_target(game, file, library)).toStdString());
            const auto stamp = platform::file_stamp(path);
            const auto digest = platform::sha256_of_file(path);
            if (!stamp || !digest)
                throw std::runtime_error("no game file to record");
            InstallRecord::File entry { file.file, *stamp, *digest, std::nullopt };
            if (!pak) {
                auto backup = path;
                // Appends to the file name without a separator, a.dat becoming a.dat.backup, which
                // is the name install() uses. A missing backup does not throw, unlike a missing
                // target.
                backup += ".backup";
                entry.backup = platform::file_stamp(backup);
            }
            record.files.push_back(entry);
        }
        std::error_code error;
        if (!write_install_record(game, record, error))
            throw std::runtime_error("cannot write the install record");
    }

    void remove_manifest(const GameEntry &game, int library = 0)
    {
        // The result is ignored, so removing an absent manifest is no error. Game files and marker
        // stay.
        QFile::remove(libraries_.at(library) + QStringLiteral("/steamapps/appmanifest_")
            + QString::fromStdString(game.steam_id) + QStringLiteral(".acf"));
    }

    QString game_folder(const GameEntry &game, int library = 0) const
    {
        return libraries_.at(library) + QStringLiteral("/steamapps/common/Game ") + QString::fromStdString(game.id);
    }
    QString replace_target(const GameEntry &game, const GameFile &file, int library = 0) const
    {
        return game_folder(game, library) + QChar(u'/') + QString::fromStdString(install_dir(game)) + QChar(u'/')
            + QString::fromStdString(file.file);
    }
    QString pak_target(const GameEntry &game, const GameFile &file, int library = 0) const
    {
        return game_folder(game, library) + QChar(u'/') + QString::fromStdString(paks_dir(game)) + QChar(u'/')
            + QString::fromStdString(file.file);
    }
    QString marker(const GameEntry &game) const
    {
        // Lies under APPDATA and not in a library, so a game has one marker whichever library
        // holds it.
        return path(QStringLiteral("appdata/PrEkladyVortana/")) + QString::fromStdString(game.id)
            + QStringLiteral(".installed");
    }

    QString path(const QString &relative) const { return dir_.path() + QChar(u'/') + relative; }

    static void write(const QString &file_path, const QByteArray &content)
    {
        // Creates missing parent folders, so callers may write in any order. Existing content is
        // replaced.
        QDir().mkpath(QFileInfo(file_path).absolutePath());
        QFile file(file_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            throw std::runtime_error("cannot write a fixture file");
    }

private:
    static void set_env(const char *name, const QString &value) { qputenv(name, value.toUtf8()); }

    QTemporaryDir dir_;
    // Index 0 is Steam's own library; the `library` argument of the methods is an index into this
    // list.
    QStringList libraries_;
};
