#pragma once

#include "catalogue/catalogue.h"
#include "install/download.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;
class UpdateDialog;

namespace online {

// What the update check knows besides the version document: the release of the signed
// catalogue in use, and whether an install job runs (the update waits for all of them).
struct UpdateContext {
    std::optional<ReleaseRecord> release;
    std::function<bool()> jobs_running;
};

// "⬇ Zkontrolovat aktualizace". When the signed catalogue's release is newer than the program
// (and has a build for this system), the dialog offers to install it; otherwise: a dialog that
// says it is connecting, the version document's request, then one modal dialog with the result
// (an offer to download, "no update" or the failure). Waits in local event loops and returns once
// the result dialog is closed; a quit of the application meanwhile ends it silently. Each logged
// line goes to `log` (the log's source is the update check).
void check_for_updates(QWidget *parent, const UpdateContext &context, const std::function<void(const QString &)> &log);
void check_for_updates(QWidget *parent, const std::function<void(const QString &)> &log);

// The build of `release` for this system: the setup on Windows, the portable archive on Linux.
const ReleaseFile *release_for_this_system(const ReleaseRecord &release);
// Whether the catalogue's release is one that the update dialog would offer to install (the
// header's badge).
bool offers_signed_update(const Catalogue &catalogue);

// "⬆ Aktualizovat a restartovat": refused while a job runs; else the release's build is
// downloaded into the download cache and checked against the signed size and SHA-256, and put in
// place the way this installation allows, after which the application quits. Every outcome that
// leaves the program running is shown in the dialog.
void apply_update(UpdateDialog &dialog, const ReleaseRecord &release, const std::function<bool()> &jobs_running,
    const std::function<void(const QString &)> &log);

// The limits of the update's download; tests shorten the waits. minimum_size is best left 0: the
// signed size alone decides.
void set_update_download_settings(const net::DownloadSettings &settings);

// For the end-to-end test under Wine only, never set by the program: with
// PREKLADY_UNATTENDED_UPDATE naming a file, a newer signed release that the catalogue brings is
// installed as if the player had pressed the header's button and "⬆ Aktualizovat a restartovat",
// and a dialog left open by a refusal or a failure closes. The window's log lines (the
// catalogue's, the update check's, any other) are appended to that file by append_unattended.
bool unattended_update();
// Appends `line` to the unattended run's file, in UTF-8; nothing without PREKLADY_UNATTENDED_UPDATE.
void append_unattended(const QString &line);

// A .deb install: the release's signed package downloaded into `folder` (the user's download
// folder) and checked like any update; the dialog then says how to install it with apt. Nothing
// stays in `folder` unless it matches.
void fetch_package(UpdateDialog &dialog, const ReleaseRecord &release, const std::filesystem::path &folder,
    const std::function<void(const QString &)> &log);
// The package's name in the download folder.
std::filesystem::path package_file_name(const ReleaseRecord &release);

// Where the update's build is downloaded to.
std::optional<std::filesystem::path> update_download_path(const ReleaseRecord &release);

} // namespace online
