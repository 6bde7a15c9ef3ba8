#include "online/update_check.h"

#include "catalogue/app_settings.h"
#include "catalogue/version.h"
#include "install/network.h"
#include "online/dialogs.h"
#include "online/document_fetch.h"
#include "online/documents.h"
#include "pages/ui_hooks.h"
#include "platform/paths.h"
#include "platform/self_update.h"
#include "platform/sha256.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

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

struct Fetched {
    // Set when the transfer failed (Czech).
    QString error;
    std::uint64_t size = 0;
    std::string sha256;
};

// The one place that downloads the program's own update: streamed into `path`, hashed on the
// way, never more than `expected` + 1 bytes kept (one more is enough to tell a mismatch). Waits in
// a local event loop; `progress` gets whole percents.
Fetched fetch_release_file(const ReleaseFile &file, const std::filesystem::path &path, QDialog &dialog,
    const std::function<void(int)> &progress)
{
    Fetched fetched;
    QFile out(QString::fromStdString(platform::path_to_utf8(path)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fetched.error = u"soubor "_s + out.fileName() + u" nelze zapsat"_s;
        return fetched;
    }
    QNetworkAccessManager network;
    QNetworkRequest request = net::file_get(QUrl(utf8(file.url)));
    request.setTransferTimeout(30000);
    QNetworkReply *reply = network.get(request);
    platform::Sha256 sha;
    bool too_long = false;
    bool write_failed = false;
    int shown = -1;
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::readyRead, &wait, [&] {
        const QByteArray piece = reply->readAll();
        if (fetched.size + std::uint64_t(piece.size()) > file.size + 1) {
            too_long = true;
            reply->abort();
            return;
        }
        sha.update(piece.constData(), std::size_t(piece.size()));
        fetched.size += std::uint64_t(piece.size());
        write_failed = write_failed || out.write(piece) != piece.size();
        const int percent = file.size ? int(fetched.size * 100 / std::max<std::uint64_t>(file.size, 1)) : 100;
        if (percent != shown && progress)
            progress(shown = std::min(percent, 100));
    });
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    // "Zavřít" during the download ends it; nothing is run.
    QObject::connect(&dialog, &QDialog::finished, reply, &QNetworkReply::abort);
    wait.exec();
    reply->deleteLater();
    out.close();
    if (write_failed)
        fetched.error = u"soubor "_s + out.fileName() + u" nelze zapsat"_s;
    else if (!too_long && reply->error() != QNetworkReply::NoError)
        fetched.error = net::describe_error(reply->error(), false);
    if (!too_long && fetched.error.isEmpty()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            fetched.error = u"server odpověděl kódem %1"_s.arg(status);
    }
    fetched.sha256 = sha.final_hex();
    return fetched;
}

void show_signed_offer(QWidget *parent, const QString &app_version, const ReleaseRecord &release,
    const std::function<bool()> &jobs_running, const std::function<void(const QString &)> &log)
{
    log(u"Dostupná nová verze "_s + utf8(release.version) + u" (podepsaná v katalogu)"_s);
    UpdateDialog offer(app_version, release, parent);
    if (platform::self_update::installation() == platform::self_update::Installation::package) {
        // The package manager owns the program's files: the user updates with it.
        const QString name = u"preklady-vortana_"_s + utf8(release.version) + u"_amd64.deb"_s;
        offer.show_instructions(u"Program je nainstalovaný balíčkem .deb, ten aktualizuje správce balíčků. "_s
            + u"Stáhni balíček nové verze a spusť: sudo apt install ./"_s + name);
    }
    QObject::connect(&offer, &UpdateDialog::apply_requested, &offer,
        [&offer, &release, &jobs_running, &log] { online::apply_update(offer, release, jobs_running, log); });
    ui_hooks::exec_modal(offer);
}

} // namespace

namespace online {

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
    bool closed = false;
    const auto watch = QObject::connect(&dialog, &QDialog::finished, &dialog, [&closed] { closed = true; });
    const Fetched fetched = fetch_release_file(*file, *path, dialog, [alive](int percent) {
        if (alive)
            alive->show_status(u"⬇ Stahuji aktualizaci… %1 %"_s.arg(percent));
    });
    if (alive)
        QObject::disconnect(watch);
    if (!alive || closed) {
        std::filesystem::remove(*path, ignored);
        return;
    }
    dialog.set_busy(false);
    if (!fetched.error.isEmpty()) {
        std::filesystem::remove(*path, ignored);
        say(u"❌ Aktualizaci nelze stáhnout: "_s + fetched.error + u"."_s);
        return;
    }
    if (fetched.size != file->size || fetched.sha256 != file->sha256) {
        std::filesystem::remove(*path, ignored);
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
    fetch_document(QUrl(setting_text(app_settings::VERSION_JSON_URL)), &connecting,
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
