#include "online/update_check.h"

#include "catalogue/app_settings.h"
#include "catalogue/version.h"
#include "install/download.h"
#include "online/dialogs.h"
#include "online/document_fetch.h"
#include "online/documents.h"
#include "pages/ui_hooks.h"
#include "platform/paths.h"
#include "platform/self_update.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>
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

struct Fetched {
    enum class Outcome { verified, mismatch, failed, cancelled };
    Outcome outcome = Outcome::failed;
    // Why the transfer failed (Czech).
    QString error;
};

// The one place that downloads the program's own update: through the download unit (resume,
// limits, stall, cancel) on a thread of its own, since the unit waits between attempts without an
// event loop. The file is checked against the signed size and SHA-256; on anything but a match it
// is gone from `path`. A host that announces or sends more than the signed size is cut off at its
// first piece. Waits in a local event loop; "Zavřít" cancels; `progress` gets whole percents.
Fetched fetch_release_file(const ReleaseFile &file, const std::filesystem::path &path, QDialog &dialog,
    const std::function<void(int)> &progress)
{
    std::mutex mutex;
    net::Download *active = nullptr;
    bool cancel_requested = false;
    std::atomic<bool> oversize = false;
    net::DownloadResult result;
    const auto cancel = [&] {
        const std::lock_guard lock(mutex);
        cancel_requested = true;
        if (active)
            active->cancel();
    };

    QObject receiver;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        net::Download download({ QUrl(utf8(file.url)), path, download_settings() });
        QObject::connect(&download, &net::Download::progress, &download,
            [&download, &oversize, &file, &receiver, &progress](qint64 bytes, qint64 total) {
                if ((total > 0 && std::uint64_t(total) != file.size) || std::uint64_t(bytes) > file.size) {
                    oversize = true;
                    download.cancel();
                    return;
                }
                const int percent = file.size ? int(std::uint64_t(bytes) * 100 / file.size) : 100;
                QMetaObject::invokeMethod(&receiver, [&progress, percent] {
                    if (progress)
                        progress(std::min(percent, 100));
                });
            });
        {
            const std::lock_guard lock(mutex);
            active = &download;
            if (cancel_requested)
                download.cancel();
        }
        result = download.run();
        const std::lock_guard lock(mutex);
        active = nullptr;
    }));
    QEventLoop wait;
    QObject::connect(thread.get(), &QThread::finished, &wait, &QEventLoop::quit);
    const auto closed = QObject::connect(&dialog, &QDialog::finished, &dialog, cancel);
    thread->start();
    wait.exec();
    QObject::disconnect(closed);
    // The application is ending: nobody waits for the file any more.
    if (!thread->isFinished())
        cancel();
    thread->wait();
    // Percentages still queued would come after the verdict.
    QCoreApplication::removePostedEvents(&receiver);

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
    return build ? &*build : nullptr;
}

bool offers_signed_update(const Catalogue &catalogue)
{
    return catalogue.application && release_for_this_system(*catalogue.application)
        && is_newer_version(catalogue.application->version, app_settings::APP_VERSION);
}

void set_update_download_settings(const net::DownloadSettings &settings)
{
    download_settings() = settings;
}

std::optional<std::filesystem::path> update_download_path(const ReleaseRecord &release)
{
    const auto cache = platform::cache_folder();
    if (!cache)
        return std::nullopt;
    const std::string suffix = platform::self_update::system() == platform::self_update::System::windows
        ? "-setup.exe"
        : "-linux-x86_64.tar.gz";
    return *cache / platform::path_from_utf8("preklady-vortana-" + release.version + suffix);
}

void apply_update(UpdateDialog &dialog, const ReleaseRecord &release, const std::function<bool()> &jobs_running,
    const std::function<void(const QString &)> &log)
{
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
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);

    dialog.set_busy(true);
    QPointer<UpdateDialog> alive(&dialog);
    dialog.show_status(u"⬇ Stahuji aktualizaci…"_s);
    const Fetched fetched = fetch_release_file(*file, *path, dialog, [alive](int percent) {
        if (alive)
            alive->show_status(u"⬇ Stahuji aktualizaci… %1 %"_s.arg(percent));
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

    namespace update = platform::self_update;
    const std::filesystem::path folder = update::program_folder();
    std::string error;
    switch (update::installation()) {
    case update::Installation::setup:
        switch (update::start_setup(*path, folder, error)) {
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
        }
        return;
    case update::Installation::portable:
        error = update::replace_portable(folder, *path);
        if (!error.empty()) {
            say(u"❌ Aktualizaci nelze použít: "_s + utf8(error) + u". Stará verze zůstala, jak byla."_s);
            return;
        }
        update::start_at_exit(folder / std::string(update::kPortableExecutable));
        log(u"Verze "_s + utf8(release.version) + u" je na místě; program se spouští znovu."_s);
        QCoreApplication::quit();
        return;
    case update::Installation::package:
    case update::Installation::unknown:
        say(u"❌ Tuto kopii programu nelze aktualizovat: není nainstalovaná instalátorem ani rozbalená "_s
            + u"z přenosného archivu. Ověřená aktualizace je v "_s
            + QString::fromStdString(platform::path_to_utf8(*path)) + u"."_s);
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
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path path = folder / package_file_name(release);
    QPointer<UpdateDialog> alive(&dialog);
    dialog.show_status(u"⬇ Stahuji balíček nové verze…"_s);
    const Fetched fetched = fetch_release_file(*release.deb, path, dialog, [alive](int percent) {
        if (alive)
            alive->show_status(u"⬇ Stahuji balíček nové verze… %1 %"_s.arg(percent));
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
    const QString shown_folder = QString::fromStdString(platform::path_to_utf8(folder));
    const QString name = QString::fromStdString(platform::path_to_utf8(package_file_name(release)));
    log(u"Balíček verze "_s + utf8(release.version) + u" stažen a ověřen: "_s
        + QString::fromStdString(platform::path_to_utf8(path)));
    dialog.show_instructions(u"Program je nainstalovaný balíčkem .deb, ten aktualizuje správce balíčků. "_s
        + u"Ověřený balíček nové verze je ve složce "_s + shown_folder + u". Nainstaluj ho v ní příkazem:"_s
        + u"\nsudo apt install ./"_s + name);
    dialog.show_status(u"✅ Balíček odpovídá podpisu."_s);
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
