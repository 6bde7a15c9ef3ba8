#pragma once

#include <QRect>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

class QSettings;

// The few settings that last from one run to the next, in one small INI file in the state
// folder: the Steam library the user named, and the window's place and size. Each change is
// written at once, whole, under a temporary name that then replaces the file (QSettings saves
// through QSaveFile), so a cut-off write leaves the old file, never half of one. Without a
// state folder nothing is kept.
class SettingsFile final
{
public:
    explicit SettingsFile(const std::optional<std::filesystem::path> &state_folder);
    ~SettingsFile();
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    static constexpr char kFileName[] = "settings.ini";

    QString steam_library() const;
    void set_steam_library(const QString &path);

    // The window's normal (not maximised) geometry, and whether it was maximised.
    std::optional<QRect> window_geometry() const;
    bool window_maximized() const;
    void set_window(const QRect &geometry, bool maximized);

private:
    void write();

    std::unique_ptr<QSettings> settings_;
};
