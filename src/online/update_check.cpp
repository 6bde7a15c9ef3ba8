#include "online/update_check.h"

#include "catalogue/app_settings.h"
#include "catalogue/version.h"
#include "install/download.h"
#include "install/run_then.h"
#include "online/dialogs.h"
#include "online/document_fetch.h"
#include "online/documents.h"
#include "pages/ui_hooks.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/self_update.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString setting_text(std::string_view value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QString utf8(const std::string &text)
{
    return QString::fromStdString(text);
}

net::DownloadSettings &download_settings()
{
    static net::DownloadSettings settings = [] {
        net::DownloadSettings defaults;
        // The signed size decides whether the file is whole; the update's own build is never a
        // translation file too small to be one.
        defaults.minimum_size = 0;
        return defaults;
    }();
    return settings;
}

// No build of the program comes near this; a record that names more is not one to download.
constexpr std::uint64_t kLargestSignedSize = std::uint64_t(512) << 20;

QString shown_path(const std::filesystem::path &path)
{
    return QString::fromStdString(platform::path_to_utf8(path));
}

// The update's own folder in the cache, the player's alone: what it downloads waits there, under
// names nobody else can take first.
std::optional<std::filesystem::path> update_folder()
{
    const auto cache = platform::cache_folder();
    if (!cache)
        return std::nullopt;
    const std::filesystem::path folder = *cache / "update";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
        return std::nullopt;
    return folder;
}

// The version in the name of a download of the update's folder, or nothing.
std::optional<std::string> downloaded_version(const std::string &name)
{
    for (const auto &[prefix, suffix] :
        { std::pair { "preklady-vortana-", "-setup.exe" }, std::pair { "preklady-vortana-", "-linux-x86_64.tar.gz" },
            std::pair { "preklady-vortana_", "_amd64.deb" } }) {
        const std::string_view text(name);
        if (text.size() > std::strlen(prefix) + std::strlen(suffix) && text.starts_with(prefix)
            && text.ends_with(suffix))
            return std::string(
                text.substr(std::strlen(prefix), text.size() - std::strlen(prefix) - std::strlen(suffix)));
    }
    return std::nullopt;
}

// `source` placed in `folder` as `stem` + `extension`, or as "stem (2).extension" and so on when
// that name is taken: never over or instead of a file that is there. Linked where that can be
// done; else copied to a hidden name of its own in `folder` first, so that the name shows only a
// whole file.
std::optional<std::filesystem::path> place_under_free_name(const std::filesystem::path &source,
    const std::filesystem::path &folder, const std::string &stem, const std::string &extension, QString &error)
{
    namespace fs = std::filesystem;
    std::error_code code;
    fs::path from = source;
    std::optional<fs::path> copied;
    const auto drop_copy = [&copied] {
        std::error_code ignored;
        if (copied)
            fs::remove(*copied, ignored);
    };
    for (int number = 1; number <= 100;) {
        std::string name = stem;
        if (number > 1)
            name.append(" (").append(std::to_string(number)).append(")");
        name.append(extension);
        const fs::path target = folder / platform::path_from_utf8(name);
        fs::create_hard_link(from, target, code);
        if (!code) {
            drop_copy();
            return target;
        }
        if (code == std::errc::file_exists) {
            ++number;
            continue;
        }
        if (copied) {
            error = QString::fromStdString(platform::describe_error(code));
            drop_copy();
            return std::nullopt;
        }
        // Another file system, or one without links: a copy beside the names first, made
        // exclusively.
        QFile in(shown_path(source));
        const fs::path hidden = folder
            / platform::path_from_utf8(
                "." + stem + ".part-" + std::to_string(QRandomGenerator::system()->generate64()));
        QFile out(shown_path(hidden));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            error = in.isOpen() ? out.errorString() : in.errorString();
            return std::nullopt;
        }
        copied = hidden;
        while (!in.atEnd()) {
            const QByteArray piece = in.read(1 << 20);
            if (piece.isEmpty() || out.write(piece) != piece.size()) {
                error = out.error() == QFileDevice::ResourceError ? u"na disku není dost místa"_s : out.errorString();
                out.close();
                drop_copy();
                return std::nullopt;
            }
        }
        if (!out.flush()) {
            error = out.errorString();
            out.close();
            drop_copy();
            return std::nullopt;
        }
        out.close();
        // The same name again, now from the copy.
        from = hidden;
    }
    error = u"všechna jména jsou obsazená"_s;
    drop_copy();
    return std::nullopt;
}

QString read_only_text(const std::filesystem::path &folder)
{
    return u"❌ Do složky %1 nelze zapisovat, proto do ní aktualizaci nedám. Novou verzi stáhni a rozbal ručně "
           u"tam, kam zapisovat můžeš."_s.arg(shown_path(folder));
}

struct Fetched {
    enum class Outcome { verified, mismatch, failed, cancelled };
    Outcome outcome = Outcome::failed;
    // Why the transfer failed (Czech).
    QString error;
};

// What the download's worker and the waiting dialog share; the worker may outlive the wait (the
// application ending), so it is owned by both.
struct FetchState {
    std::mutex mutex;
    net::Download *active = nullptr;
    bool cancel_requested = false;
    std::atomic<bool> oversize = false;
    // Whole percents so far; -1 before the first piece.
    std::atomic<int> percent = -1;

    void cancel()
    {
        const std::lock_guard lock(mutex);
        cancel_requested = true;
        if (active)
            active->cancel();
    }
};

// The one place that downloads the program's own update: through the download unit (resume,
// limits, stall, cancel) on a worker thread, since the unit waits between attempts without an
// event loop. The file is checked against the signed size and SHA-256; on anything but a match it
// is gone from `path`. A host that announces or sends more than the signed size is cut off at its
// first piece. Waits in a local event loop; "Zavřít" cancels; `progress` gets whole percents.
Fetched fetch_release_file(const ReleaseFile &file, const std::filesystem::path &path, QDialog &dialog,
    const std::function<void(int)> &progress)
{
    const auto state = std::make_shared<FetchState>();
    std::optional<net::DownloadResult> finished;
    QObject receiver;
    QEventLoop wait;
    async::run_then(
        &receiver,
        [state, file, path, settings = download_settings()] {
            net::Download download({ QUrl(utf8(file.url)), path, settings });
            QObject::connect(&download, &net::Download::progress, &download,
                [&download, state, size = file.size](qint64 bytes, qint64 total) {
                    if ((total > 0 && std::uint64_t(total) != size) || std::uint64_t(bytes) > size) {
                        state->oversize = true;
                        download.cancel();
                        return;
                    }
                    state->percent = size ? int(std::uint64_t(bytes) * 100 / size) : 100;
                });
            {
                const std::lock_guard lock(state->mutex);
                state->active = &download;
                if (state->cancel_requested)
                    download.cancel();
            }
            net::DownloadResult result = download.run();
            const std::lock_guard lock(state->mutex);
            state->active = nullptr;
            return result;
        },
        [&finished, &wait](net::DownloadResult result) {
            finished = std::move(result);
            wait.quit();
        });
    // The dialog shows the percent the worker last reached, a few times a second: the worker
    // never posts to an object that may be gone.
    QTimer ticks;
    int shown = -1;
    QObject::connect(&ticks, &QTimer::timeout, &receiver, [&state, &shown, &progress] {
        const int percent = state->percent;
        if (percent >= 0 && percent != shown && progress)
            progress(std::min(percent, 100));
        shown = percent;
    });
    ticks.start(100);
    const auto closed = QObject::connect(&dialog, &QDialog::finished, &dialog, [state] { state->cancel(); });
    wait.exec();
    QObject::disconnect(closed);
    ticks.stop();
    if (!finished) {
        // The application is ending: nobody waits for the file any more, and the worker stops at
        // its next piece.
        state->cancel();
        Fetched fetched;
        fetched.outcome = Fetched::Outcome::cancelled;
        return fetched;
    }
    const net::DownloadResult &result = *finished;
    const bool oversize = state->oversize;

    Fetched fetched;
    std::error_code ignored;
    using Status = net::DownloadResult::Status;
    switch (result.status) {
    case Status::ok:
        if (result.size == qint64(file.size) && result.sha256 == file.sha256) {
            fetched.outcome = Fetched::Outcome::verified;
            return fetched;
        }
        fetched.outcome = Fetched::Outcome::mismatch;
        break;
    case Status::cancelled:
        fetched.outcome = oversize ? Fetched::Outcome::mismatch : Fetched::Outcome::cancelled;
        break;
    case Status::html_page:
        fetched.error = u"server poslal webovou stránku místo souboru"_s;
        break;
    case Status::quota:
        fetched.error = u"Google Drive má u souboru vyčerpaný limit stahování"_s;
        break;
    case Status::not_shared:
        fetched.error = u"soubor není na Google Drive sdílený veřejně"_s;
        break;
    case Status::not_found:
        fetched.error = u"soubor na Google Drive už není"_s;
        break;
    case Status::rate_limited:
        fetched.error = u"Google Drive teď dočasně odmítá stahování z tvé sítě"_s;
        break;
    case Status::malware:
        fetched.error = u"Google Drive označil soubor za nebezpečný"_s;
        break;
    case Status::too_small:
    case Status::failed:
        fetched.error = utf8(result.error);
        // The unit's texts end with a full stop; the dialog adds its own.
        if (fetched.error.endsWith(u'.'))
            fetched.error.chop(1);
        break;
    }
    std::filesystem::remove(path, ignored);
    return fetched;
}

void show_signed_offer(QWidget *parent, const QString &app_version, const ReleaseRecord &release,
    const std::function<bool()> &jobs_running, const std::function<void(const QString &)> &log)
{
    log(u"Dostupná nová verze "_s + utf8(release.version) + u" (podepsaná v katalogu)"_s);
    UpdateDialog offer(app_version, release, parent);
    if (platform::self_update::installation() == platform::self_update::Installation::package) {
        // The package manager owns the program's files: the user updates with it. The signed
        // package waits for that in the download folder, checked like any update.
        const QString name = u"preklady-vortana_"_s + utf8(release.version) + u"_amd64.deb"_s;
        offer.show_instructions(u"Program je nainstalovaný balíčkem .deb, ten aktualizuje správce balíčků. "_s
            + u"Stáhni balíček nové verze a spusť: sudo apt install ./"_s + name);
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (release.deb && !downloads.isEmpty()) {
            QTimer::singleShot(0, &offer, [&offer, &release, downloads, &log] {
                online::fetch_package(offer, release, platform::path_from_utf8(downloads.toStdString()), log);
            });
        }
        ui_hooks::exec_modal(offer);
        return;
    }
    namespace update = platform::self_update;
    if (update::installation() == update::Installation::portable && !update::can_replace(update::program_folder())) {
        // Nothing to download that could be put in place.
        offer.show_instructions(read_only_text(update::program_folder()));
        ui_hooks::exec_modal(offer);
        return;
    }
    QObject::connect(&offer, &UpdateDialog::apply_requested, &offer,
        [&offer, &release, &jobs_running, &log] { online::apply_update(offer, release, jobs_running, log); });
    if (online::unattended_update()) {
        QTimer::singleShot(0, &offer, [&offer] {
            emit offer.apply_requested();
            // Still here: the update did not go ahead, and the program carries on without it.
            offer.done(QDialog::Rejected);
        });
    }
    ui_hooks::exec_modal(offer);
}

constexpr const char *kUnattendedEnv = "PREKLADY_UNATTENDED_UPDATE";

} // namespace

namespace online {

bool unattended_update()
{
    return !qEnvironmentVariableIsEmpty(kUnattendedEnv);
}

void append_unattended(const QString &line)
{
    // Written as UTF-8 whatever the system's code page: Wine's console shows the Czech lines of
    // the program's own log as nothing, so the script reads them here.
    const QString name = qEnvironmentVariable(kUnattendedEnv);
    if (name.isEmpty())
        return;
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + u'\n').toUtf8());
}

const ReleaseFile *release_for_this_system(const ReleaseRecord &release)
{
    const auto &build = platform::self_update::system() == platform::self_update::System::windows
        ? release.windows
        : release.linux_archive;
    return build && build->size <= kLargestSignedSize ? &*build : nullptr;
}

bool offers_signed_update(const Catalogue &catalogue)
{
    const ReleaseRecord *release = vouched_release(catalogue, utc_now());
    return release && release_for_this_system(*release)
        && is_newer_version(release->version, app_settings::APP_VERSION);
}

void set_update_download_settings(const net::DownloadSettings &settings)
{
    download_settings() = settings;
}

std::optional<std::filesystem::path> update_download_path(const ReleaseRecord &release)
{
    const auto cache = update_folder();
    if (!cache)
        return std::nullopt;
    const std::string suffix = platform::self_update::system() == platform::self_update::System::windows
        ? "-setup.exe"
        : "-linux-x86_64.tar.gz";
    return *cache / platform::path_from_utf8("preklady-vortana-" + release.version + suffix);
}

UpdateTarget this_installation()
{
    return { platform::self_update::installation(), platform::self_update::program_folder() };
}

void apply_update(UpdateDialog &dialog, const ReleaseRecord &release, const std::function<bool()> &jobs_running,
    const std::function<void(const QString &)> &log)
{
    apply_update(dialog, release, jobs_running, log, this_installation());
}

void apply_update(UpdateDialog &dialog, const ReleaseRecord &release, const std::function<bool()> &jobs_running,
    const std::function<void(const QString &)> &log, const UpdateTarget &target)
{
    namespace update = platform::self_update;
    const auto say = [&dialog, &log](const QString &text) {
        dialog.show_status(text);
        log(text);
    };
    // A job's files are half in place until it ends; the program must not end under it.
    if (jobs_running && jobs_running()) {
        say(u"⏳ Nejdřív počkej, až doběhnou instalace."_s);
        return;
    }
    const ReleaseFile *file = release_for_this_system(release);
    const auto path = update_download_path(release);
    if (!file || !path) {
        say(u"❌ Aktualizaci pro tento systém nelze stáhnout."_s);
        return;
    }
    const std::filesystem::path &folder = target.folder;
    if (target.installation == update::Installation::portable && !update::can_replace(folder)) {
        say(read_only_text(folder));
        return;
    }

    dialog.set_busy(true);
    QPointer<UpdateDialog> alive(&dialog);
    dialog.show_status(u"⬇ Stahuji aktualizaci…"_s);
    const Fetched fetched = fetch_release_file(*file, *path, dialog, [alive](int percent) {
        if (alive)
            alive->show_status(u"⬇ Stahuji aktualizaci… %1\u00A0%"_s.arg(percent));
    });
    if (!alive || fetched.outcome == Fetched::Outcome::cancelled)
        return;
    dialog.set_busy(false);
    if (fetched.outcome == Fetched::Outcome::failed) {
        say(u"❌ Aktualizaci nelze stáhnout: "_s + fetched.error + u"."_s);
        return;
    }
    if (fetched.outcome == Fetched::Outcome::mismatch) {
        say(u"❌ Stažená aktualizace neodpovídá podpisu – nic jsem nespustil."_s);
        return;
    }
    log(u"Aktualizace "_s + utf8(release.version) + u" stažena a ověřena."_s);

    const QString archive = shown_path(*path);
    std::string error;
    std::error_code ignored;
    switch (target.installation) {
    case update::Installation::setup:
        switch (update::start_setup(*path, file->size, file->sha256, folder, error)) {
        case update::Launch::started:
            log(u"Spouštím instalaci verze "_s + utf8(release.version) + u"; program se ukončí."_s);
            QCoreApplication::quit();
            return;
        case update::Launch::declined:
            say(u"Aktualizace neproběhla: bez svolení správce ji do této složky nelze nainstalovat. "_s
                + u"Program běží dál."_s);
            return;
        case update::Launch::failed:
            say(u"❌ Instalátor aktualizace nelze spustit: "_s + utf8(error) + u"."_s);
            return;
        case update::Launch::mismatch:
            // Changed after the download was checked: not the file that was verified.
            std::filesystem::remove(*path, ignored);
            say(u"❌ Stažená aktualizace neodpovídá podpisu – nic jsem nespustil."_s);
            return;
        }
        return;
    case update::Installation::portable: {
        using Outcome = update::Replacement::Outcome;
        const update::Replacement replaced = update::replace_portable(folder, *path, release.version);
        const QString reason = utf8(replaced.reason);
        switch (replaced.outcome) {
        case Outcome::swapped:
            update::start_at_exit(folder / std::string(update::kPortableExecutable));
            log(u"Verze "_s + utf8(release.version) + u" je na místě; program se spouští znovu."_s);
            QCoreApplication::quit();
            return;
        case Outcome::not_own_folder:
            say(u"ℹ Složka %1 %2, proto ji aktualizace nepřepíše a aktualizuji jen archivem: ověřený archiv "
                u"nové verze je v %3. Rozbal ho do prázdné složky a spouštěj program odtud. Program běží dál."_s.arg(
                    shown_path(folder), reason, archive));
            return;
        case Outcome::cannot_exchange:
            say(u"❌ Aktualizaci nelze dokončit samočinně: %1 (%2). Ověřený archiv nové verze je v %3. Dokonči ji "
                u"ručně: zavři program, archiv rozbal vedle složky %2, tu pak smaž a rozbalenou složku přejmenuj "
                u"na %4. Stará verze zůstala, jak byla."_s.arg(
                    reason, shown_path(folder), archive, shown_path(folder.filename())));
            return;
        case Outcome::no_space:
            say(u"❌ Aktualizaci nelze použít: %1. Uvolni místo a zkus to znovu; stará verze zůstala, jak byla."_s.arg(
                reason));
            return;
        case Outcome::failed:
            say(u"❌ Aktualizaci nelze použít: "_s + reason + u". Stará verze zůstala, jak byla."_s);
            return;
        }
        return;
    }
    case update::Installation::package:
    case update::Installation::unknown:
        say(u"❌ Tuto kopii programu nelze aktualizovat: není nainstalovaná instalátorem ani rozbalená "_s
            + u"z přenosného archivu. Ověřená aktualizace je v "_s + archive + u"."_s);
        return;
    }
}

std::filesystem::path package_file_name(const ReleaseRecord &release)
{
    return platform::path_from_utf8("preklady-vortana_" + release.version + "_amd64.deb");
}

void fetch_package(UpdateDialog &dialog, const ReleaseRecord &release, const std::filesystem::path &folder,
    const std::function<void(const QString &)> &log)
{
    if (!release.deb)
        return;
    const auto say = [&dialog, &log](const QString &text) {
        dialog.show_status(text);
        log(text);
    };
    const auto cache = update_folder();
    if (!cache || release.deb->size > kLargestSignedSize) {
        say(u"❌ Balíček nové verze nelze stáhnout."_s);
        return;
    }
    // Downloaded into the update's own folder: nothing in the download folder is touched until
    // the package is known to be the signed one.
    const std::filesystem::path download = *cache / package_file_name(release);
    QPointer<UpdateDialog> alive(&dialog);
    dialog.show_status(u"⬇ Stahuji balíček nové verze…"_s);
    const Fetched fetched = fetch_release_file(*release.deb, download, dialog, [alive](int percent) {
        if (alive)
            alive->show_status(u"⬇ Stahuji balíček nové verze… %1\u00A0%"_s.arg(percent));
    });
    if (!alive || fetched.outcome == Fetched::Outcome::cancelled)
        return;
    if (fetched.outcome == Fetched::Outcome::failed) {
        say(u"❌ Balíček nové verze nelze stáhnout: "_s + fetched.error + u"."_s);
        return;
    }
    if (fetched.outcome == Fetched::Outcome::mismatch) {
        say(u"❌ Stažený balíček neodpovídá podpisu – smazal jsem ho."_s);
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    QString error;
    const std::string stem = "preklady-vortana_" + release.version + "_amd64";
    const auto placed = place_under_free_name(download, folder, stem, ".deb", error);
    std::filesystem::remove(download, ignored);
    if (!placed) {
        say(u"❌ Ověřený balíček nelze uložit do složky %1: %2."_s.arg(shown_path(folder), error));
        return;
    }
    const QString name = shown_path(placed->filename());
    log(u"Balíček verze "_s + utf8(release.version) + u" stažen a ověřen: "_s + shown_path(*placed));
    // Quoted: a name of the form "… (2).deb" holds a space and brackets.
    dialog.show_instructions(u"Program je nainstalovaný balíčkem .deb, ten aktualizuje správce balíčků. "_s
        + u"Ověřený balíček nové verze je ve složce "_s + shown_path(folder) + u". Nainstaluj ho v ní příkazem:"_s
        + u"\nsudo apt install './"_s + name + u"'"_s);
    dialog.show_status(u"✅ Balíček odpovídá podpisu."_s);
}

void finish_update_at_start(const std::function<void(const QString &)> &log)
{
    namespace update = platform::self_update;
    const std::string done = update::recover_portable(update::program_folder());
    if (!done.empty())
        log(utf8(done));
    // Downloads of this version or older have served: the program that runs is at least as new.
    const auto cache = platform::cache_folder();
    std::error_code error;
    if (!cache || !std::filesystem::is_directory(*cache / "update", error))
        return;
    for (const auto &entry : std::filesystem::directory_iterator(*cache / "update", error)) {
        const auto version = downloaded_version(platform::path_to_utf8(entry.path().filename()));
        if (version && parse_app_version(*version) && !is_newer_version(*version, app_settings::APP_VERSION)
            && entry.is_regular_file(error)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

void check_for_updates(QWidget *parent, const std::function<void(const QString &)> &log)
{
    check_for_updates(parent, UpdateContext {}, log);
}

void check_for_updates(QWidget *parent, const UpdateContext &context, const std::function<void(const QString &)> &log)
{
    const QString app_version = setting_text(app_settings::APP_VERSION);

    // The signed word comes first: it names a build that can be checked before it runs. The
    // unsigned version document can only send the player to a web page.
    if (context.release && release_for_this_system(*context.release)
        && is_newer_version(context.release->version, app_settings::APP_VERSION)) {
        show_signed_offer(parent, app_version, *context.release, context.jobs_running, log);
        return;
    }

    // The dialog is up before the request starts, and it is the request's context: the
    // request goes when the check returns, whatever way it ends.
    InfoDialog connecting(u"Kontrola aktualizací"_s, u"Připojuji se k serveru..."_s, parent);
    connecting.show();
    std::optional<DocumentAnswer> answer;
    QEventLoop wait;
    fetch_document(QUrl(setting_text(app_settings::VERSION_JSON_URL)), version_document_limit(), &connecting,
        [&answer, &wait](const DocumentAnswer &received) {
            answer = received;
            wait.quit();
        });
    wait.exec();

    auto fail = [&](const QString &description) {
        connecting.close();
        log(u"Chyba: "_s + description);
        InfoDialog error(u"Chyba při kontrole aktualizací"_s, description, parent);
        ui_hooks::exec_modal(error);
    };

    if (!answer) {
        // The application is ending: nobody is left to read an answer.
        connecting.close();
        return;
    }
    if (answer->outcome == DocumentAnswer::Outcome::Failed) {
        fail(answer->error);
        return;
    }

    if (answer->content_type.contains(u"text/html"_s)) {
        connecting.close();
        const QString message = u"Server vrátil HTML místo JSON."_s;
        log(u"Chyba: "_s + message);
        InfoDialog error(u"Chyba"_s, message, parent);
        ui_hooks::exec_modal(error);
        return;
    }

    const ParsedJson parsed = parse_json(answer->body);
    if (!parsed.value) {
        fail(parsed.error);
        return;
    }
    const online::VersionDocument document = online::read_version_document(*parsed.value, app_version);
    if (!document.error.isEmpty()) {
        fail(document.error);
        return;
    }
    const QString &latest = document.latest;
    const QString &download_url = document.download_url;
    // Only a later version is an update: a mirror that still serves an older document must not
    // talk the player into going back.
    const bool newer = !document.same && is_newer_version(latest.toStdString(), app_settings::APP_VERSION);
    if (!document.same && !newer && !parse_app_version(latest.toStdString()))
        log(u"Verze „"_s + latest + u"“ na serveru nemá podobu čísla verze."_s);

    connecting.close();

    if (newer) {
        log(u"Dostupná nová verze "_s + latest);
        UpdateDialog offer(app_version, latest, download_url, parent);
        ui_hooks::exec_modal(offer);
        return;
    }
    log(u"Používáš nejnovější verzi ("_s + app_version + u")."_s);
    InfoDialog current(u"Žádná aktualizace"_s, u"Používáš nejnovější verzi ("_s + app_version + u")."_s, parent);
    ui_hooks::exec_modal(current);
}

} // namespace online
