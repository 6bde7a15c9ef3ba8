#pragma once

// The tests' Steam sandbox (tests/support/steam_sandbox.h) in Qt's terms, for the library's
// widget tests and benchmarks: Steam's own library first, further libraries listed in
// libraryfolders.vdf, APPDATA holding the markers and TEMP the download cache, all in the
// sandbox, and the environment as it was once the fixture goes.

#include "catalogue/catalogue.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "qt_environment.h"
#include "steam/install_record.h"
#include "steam_sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class SteamFixture final
{
public:
    // Steam's own library first, then `libraries - 1` more listed in libraryfolders.vdf.
    explicit SteamFixture(int libraries = 1)
    {
        if (const std::string why = test_support::SteamSandbox::unavailable_reason(); !why.empty())
            throw std::runtime_error(why);
        sandbox_.register_steam();
        sandbox_.use_own_state_folders();
        std::vector<std::string> listed { sandbox_.steam() };
        for (int i = 1; i < libraries; ++i)
            listed.push_back(test_support::join(sandbox_.root(), "library" + std::to_string(i)));
        for (const std::string &library : listed) {
            libraries_ << QString::fromStdString(library);
            test_support::make_folder(test_support::join(test_support::join(library, "steamapps"), "common"));
        }
        std::vector<std::string> texts;
        for (const std::string &library : listed)
            texts.push_back(test_support::SteamSandbox::escaped(library));
        sandbox_.write_library_list(texts);
    }

    static const GameEntry &entry(std::string_view id) { return test_support::catalogue_entry(id); }

    // The system no longer knows of a Steam (its libraries stay on disk).
    void unregister_steam() { sandbox_.unregister_steam(); }

    // Steam's list of libraries with `count` libraries that are not there ahead of the others
    // (Steam's own stays first): a game in a later library is looked for in each of them first,
    // so that every state read of it takes its time, as on a drive slow to answer.
    void list_absent_libraries_first(int count)
    {
        std::vector<std::string> texts { test_support::SteamSandbox::escaped(sandbox_.steam()) };
        for (int i = 0; i < count; ++i) {
            texts.push_back(test_support::SteamSandbox::escaped(
                test_support::join(test_support::join(sandbox_.root(), "gone"), std::to_string(i))));
        }
        for (qsizetype i = 1; i < libraries_.size(); ++i)
            texts.push_back(test_support::SteamSandbox::escaped(libraries_.at(i).toStdString()));
        sandbox_.write_library_list(texts);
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
        const QString folder = QStringLiteral("Game ") + QString::fromStdString(game.id);
        QString text = QStringLiteral("\"AppState\"\n{\n\t\"appid\"\t\t\"") + QString::fromStdString(game.steam_id)
            + QStringLiteral("\"\n\t\"installdir\"\t\t\"") + folder + QStringLiteral("\"\n");
        if (!buildid.isEmpty())
            text += QStringLiteral("\t\"buildid\"\t\t\"") + buildid + QStringLiteral("\"\n");
        if (!state_flags.isEmpty())
            text += QStringLiteral("\t\"StateFlags\"\t\t\"") + state_flags + QStringLiteral("\"\n");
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
        return path(QStringLiteral("appdata/PrEkladyVortana/")) + QString::fromStdString(game.id)
            + QStringLiteral(".installed");
    }

    // A path inside the sandbox: "appdata/…" is the state folder's parent, "temp/…" the cache's.
    QString path(const QString &relative) const
    {
        return QString::fromStdString(sandbox_.root()) + QChar(u'/') + relative;
    }

    static void write(const QString &file_path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(file_path).absolutePath());
        QFile file(file_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            throw std::runtime_error("cannot write a fixture file");
    }

private:
    test_support::SteamSandbox sandbox_;
    QStringList libraries_;
};
