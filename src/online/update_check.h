#pragma once

#include "catalogue/catalogue.h"
#include "install/download.h"
#include "platform/self_update.h"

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

// What an update replaces: how the program was installed, and the folder of its executable.
struct UpdateTarget {
    platform::self_update::Installation installation = platform::self_update::Installation::unknown;
    std::filesystem::path folder;
};

// "⬆ Aktualizovat a restartovat": refused while a job runs; else the release's build is
// downloaded into the download cache and checked against the signed size and SHA-256, and put in
// place the way this installation allows, after which the application quits. Every outcome that
// leaves the program running is shown in the dialog.
void apply_update(UpdateDialog &dialog, const ReleaseRecord &release, const std::function<bool()> &jobs_running,
    const std::function<void(const QString &)> &log);

// apply_update for `target` in place of the running program's own installation (tests).
void apply_update(UpdateDialog &dialog, const ReleaseRecord &release, const std::function<bool()> &jobs_running,
    const std::function<void(const QString &)> &log, const UpdateTarget &target);

// At a start, once the window shows: a portable folder left without its program by an update cut
// short gets it back, what an update swapped out goes, and so do the downloads of versions that
// are not newer than this one. `log` hears what was done.
void finish_update_at_start(const std::function<void(const QString &)> &log);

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

// A .deb install: the release's signed package downloaded into the update's folder in the cache
// and checked like any update, then placed in `folder` (the user's download folder) under a name
// that is free there ("… (2).deb" when the package's own name is taken); the dialog then says how
// to install it with apt. Nothing in `folder` is replaced or removed.
void fetch_package(UpdateDialog &dialog, const ReleaseRecord &release, const std::filesystem::path &folder,
    const std::function<void(const QString &)> &log);
// The package's name in the download folder.
std::filesystem::path package_file_name(const ReleaseRecord &release);

// Where the update's build is downloaded to: a folder of the cache that only the player can open.
std::optional<std::filesystem::path> update_download_path(const ReleaseRecord &release);

} // namespace online
