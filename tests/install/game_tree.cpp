/*
 * Builds a fake Steam library on disk for the install tests and works out the paths where a job's
 * results are expected. The constructor must prepare the sandbox before games can be added. Adding
 * a game writes only its manifest, and the game's folder is later found by reading that manifest
 * back, so no list of games is kept in memory. Target and pak paths start from that folder and
 * come from the install code's own functions.
 */
#include "game_tree.h"

#include "install/core/job.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

QString from_path(const std::filesystem::path &path)
{
    return QDir::fromNativeSeparators(text(platform::path_to_utf8(path)));
}

std::filesystem::path to_path(const QString &path)
{
    return platform::path_from_utf8(QDir::toNativeSeparators(path).toStdString());
}

} // namespace

// A missing or unreadable file gives the same result as an empty one, so a caller comparing
// contents cannot tell them apart.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &bytes)
{
    // QFile does not create missing parent folders, and adding a game leaves its folder unmade.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

GameTree::GameTree()
{
    // Without a usable sandbox, qFatal ends the whole test program instead of failing a single
    // test.
    if (const std::string why = test_support::SteamSandbox::unavailable_reason(); !why.empty())
        qFatal("%s", why.c_str());
    sandbox_.register_steam();
    sandbox_.use_own_state_folders();
    test_support::make_folder(test_support::join(sandbox_.own_library(), "common"));
    sandbox_.write_library_list({ test_support::SteamSandbox::escaped(sandbox_.steam()) });
}

GameTree::~GameTree() = default;

bool GameTree::is_valid() const
{
    return test_support::exists(sandbox_.own_library());
}

QString GameTree::root() const
{
    return QDir::fromNativeSeparators(text(sandbox_.root()));
}

QString GameTree::add_game(const GameEntry &entry, const QString &installdir)
{
    const QString folder_name = installdir.isEmpty() ? text(entry.id) + u" hra"_s : installdir;
    test_support::SteamSandbox::write_manifest(sandbox_.own_library(), entry.steam_id,
        test_support::SteamSandbox::manifest_body(entry.steam_id, folder_name.toStdString()));
    return game_folder(entry);
}

QByteArray GameTree::original_bytes(const GameFile &file)
{
    QByteArray bytes = "original " + QByteArray::fromStdString(file.file);
    // The file's name keeps each game file's contents distinct: an 11-byte name makes a 20-byte
    // start, followed by 4076 fill characters.
    bytes.append(4096 - bytes.size(), '#');
    return bytes;
}

QStringList GameTree::add_original_files(const GameEntry &entry)
{
    QStringList paths;
    for (const GameFile &file : get_game_files(entry)) {
        paths << target(entry, file);
        write_file(paths.back(), original_bytes(file));
    }
    return paths;
}

QString GameTree::game_folder(const GameEntry &entry) const
{
    const QString library = QDir::fromNativeSeparators(text(sandbox_.own_library()));
    const QByteArray manifest = read_file(QDir::fromNativeSeparators(
        text(test_support::SteamSandbox::manifest_path(sandbox_.own_library(), entry.steam_id))));
    const QByteArray key = "\"installdir\"\t\t\"";
    const qsizetype at = manifest.indexOf(key);
    // A game that was never added has no manifest, reads as empty and ends here with an empty
    // path.
    if (at < 0)
        return {};
    // The key is 15 bytes long, so a match at 100 puts the value at 115; a closing quote at 122
    // then gives a 7-byte folder name.
    const qsizetype begin = at + key.size();
    return library + u"/common/"_s + QString::fromUtf8(manifest.mid(begin, manifest.indexOf('"', begin) - begin));
}

QString GameTree::target(const GameEntry &entry, const GameFile &file) const
{
    return from_path(install_job::replace_target(to_path(game_folder(entry)), entry, file));
}

QString GameTree::pak_file(const GameEntry &entry, const GameFile &file) const
{
    return from_path(install_job::pak_folder(to_path(game_folder(entry)), entry) / platform::path_from_utf8(file.file));
}

QString GameTree::cache_folder(const GameEntry &entry) const
{
    return QDir::fromNativeSeparators(text(sandbox_.cache_root())) + u"/preklady_vortana/"_s + text(entry.id);
}

bool GameTree::marker_exists(const GameEntry &entry) const
{
    return QFileInfo::exists(QDir::fromNativeSeparators(text(sandbox_.state_root())) + u"/PrEkladyVortana/"_s
        + text(entry.id) + u".installed"_s);
}
