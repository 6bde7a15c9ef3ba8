#include "game_tree.h"

#include "install/core/job.h"
#include "steam_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

QString steamapps(const QString &root)
{
    return root + u"/home/.steam/steam/steamapps"_s;
}

} // namespace

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

GameTree::GameTree()
    : root_(QDir::tempPath() + u"/preklady-games-XXXXXX"_s)
{
    for (const auto &[name, folder] : { std::pair { "HOME", u"/home"_s }, std::pair { "APPDATA", u"/appdata"_s },
             std::pair { "TEMP", u"/temp"_s }, std::pair { "XDG_CACHE_HOME", u"/temp"_s } })
        env_.set(name, QString(root() + folder).toStdString());
    env_.set("XDG_DATA_HOME", std::nullopt);
    QDir().mkpath(steamapps(root()) + u"/common"_s);
    write_file(steamapps(root()) + u"/libraryfolders.vdf"_s,
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + QFile::encodeName(root() + u"/home/.steam/steam"_s)
            + "\"\n\t}\n}\n");
    point_steam_registry_at(root() + u"/home/.steam/steam"_s);
}

GameTree::~GameTree() = default;

QString GameTree::add_game(const GameEntry &entry, const QString &installdir)
{
    const QString folder_name = installdir.isEmpty() ? text(entry.id) + u" hra"_s : installdir;
    write_file(steamapps(root()) + u"/appmanifest_"_s + text(entry.steam_id) + u".acf"_s,
        "\"AppState\"\n{\n\t\"appid\"\t\t\"" + QByteArray::fromStdString(entry.steam_id) + "\"\n\t\"installdir\"\t\t\""
            + folder_name.toUtf8() + "\"\n}\n");
    return game_folder(entry);
}

QByteArray GameTree::original_bytes(const GameFile &file)
{
    QByteArray bytes = "original " + QByteArray::fromStdString(file.file);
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
    const QByteArray manifest = read_file(steamapps(root()) + u"/appmanifest_"_s + text(entry.steam_id) + u".acf"_s);
    const qsizetype key = manifest.indexOf("\"installdir\"\t\t\"");
    if (key < 0)
        return {};
    const qsizetype begin = key + 15;
    return steamapps(root()) + u"/common/"_s
        + QString::fromUtf8(manifest.mid(begin, manifest.indexOf('"', begin) - begin));
}

QString GameTree::target(const GameEntry &entry, const GameFile &file) const
{
    const auto path = install_job::replace_target(game_folder(entry).toStdString(), entry, file);
    return QString::fromStdString(path.string());
}

QString GameTree::pak_file(const GameEntry &entry, const GameFile &file) const
{
    const auto path = install_job::pak_folder(game_folder(entry).toStdString(), entry) / file.file;
    return QString::fromStdString(path.string());
}

QString GameTree::cache_folder(const GameEntry &entry) const
{
    return root() + u"/temp/preklady_vortana/"_s + text(entry.id);
}

bool GameTree::marker_exists(const GameEntry &entry) const
{
    return QFileInfo::exists(root() + u"/appdata/PrEkladyVortana/"_s + text(entry.id) + u".installed"_s);
}
