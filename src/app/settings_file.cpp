/*
 * Keeps the settings in a QSettings object that exists only when a state folder was given. Without
 * it, getters return empty values or false and setters do nothing. Setters end in write().
 */
#include "app/settings_file.h"

#include "platform/paths.h"

#include <QDir>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString kSteamLibrary = u"steam/library"_s;
const QString kGeometry = u"window/geometry"_s;
const QString kMaximized = u"window/maximized"_s;

} // namespace

SettingsFile::SettingsFile(const std::optional<std::filesystem::path> &state_folder)
{
    if (!state_folder)
        return;
    const QString folder = QString::fromStdString(platform::path_to_utf8(*state_folder));
    QDir().mkpath(folder);
    settings_
        = std::make_unique<QSettings>(QDir(folder).filePath(QString::fromLatin1(kFileName)), QSettings::IniFormat);
}

// Defined here because unique_ptr needs the complete QSettings to delete it; the header only
// declares that class.
SettingsFile::~SettingsFile() = default;

QString SettingsFile::steam_library() const
{
    return settings_ ? settings_->value(kSteamLibrary).toString() : QString();
}

void SettingsFile::set_steam_library(const QString &path)
{
    if (!settings_)
        return;
    if (path.isEmpty())
        settings_->remove(kSteamLibrary);
    else
        settings_->setValue(kSteamLibrary, path);
    write();
}

std::optional<QRect> SettingsFile::window_geometry() const
{
    if (!settings_)
        return std::nullopt;
    // A missing key gives a null QRect of width 0, which isValid() rejects, so the caller gets
    // nullopt.
    const QRect rect = settings_->value(kGeometry).toRect();
    if (!rect.isValid())
        return std::nullopt;
    return rect;
}

bool SettingsFile::window_maximized() const
{
    return settings_ && settings_->value(kMaximized).toBool();
}

void SettingsFile::set_window(const QRect &geometry, bool maximized)
{
    if (!settings_)
        return;
    settings_->setValue(kGeometry, geometry);
    settings_->setValue(kMaximized, maximized);
    write();
}

void SettingsFile::write()
{
    // Without sync(), QSettings would put off saving until the event loop or its destructor.
    settings_->sync();
}
