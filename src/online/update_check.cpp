#include "online/update_check.h"

#include "catalogue/app_settings.h"
#include "catalogue/version.h"
#include "online/dialogs.h"
#include "online/document_fetch.h"
#include "online/documents.h"
#include "pages/ui_hooks.h"

#include <QEventLoop>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString setting_text(std::string_view value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

} // namespace

namespace online {

void check_for_updates(QWidget *parent, const std::function<void(const QString &)> &log)
{
    const QString app_version = setting_text(app_settings::APP_VERSION);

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
