#include "app/mainwindow.h"
#include "app/ui_hooks.h"
#include "catalogue/app_settings.h"
#include "online/dialogs.h"
#include "online/document_fetch.h"
#include "online/documents.h"

#include <QCoreApplication>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

QString setting_text(std::string_view value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

} // namespace

void MainWindow::check_for_updates()
{
    // The check waits in a nested event loop; a second press meanwhile must not start another.
    if (update_check_running_)
        return;
    update_check_running_ = true;
    const auto done = qScopeGuard([this] { update_check_running_ = false; });

    const QString app_version = setting_text(app_settings::APP_VERSION);

    InfoDialog connecting(u"Kontrola aktualizací"_s, u"Připojuji se k serveru..."_s, this);
    connecting.show();
    QCoreApplication::processEvents();

    auto fail = [&](const QString &description) {
        connecting.close();
        add_log(u"Aktualizace"_s, u"Chyba: "_s + description);
        InfoDialog error(u"Chyba při kontrole aktualizací"_s, description, this);
        ui_hooks::exec_modal(error);
    };

    const online::DocumentAnswer answer = online::fetch_document(QUrl(setting_text(app_settings::VERSION_JSON_URL)));
    if (answer.outcome == online::DocumentAnswer::Outcome::Abandoned) {
        // The application is ending: nobody is left to read an answer.
        connecting.close();
        return;
    }
    if (answer.outcome == online::DocumentAnswer::Outcome::Failed) {
        fail(answer.error);
        return;
    }

    if (answer.content_type.contains(u"text/html"_s)) {
        connecting.close();
        const QString message = u"Server vrátil HTML místo JSON."_s;
        add_log(u"Aktualizace"_s, u"Chyba: "_s + message);
        InfoDialog error(u"Chyba"_s, message, this);
        ui_hooks::exec_modal(error);
        return;
    }

    const online::ParsedJson parsed = online::parse_json(answer.body);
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
    const bool same = document.same;
    const QString &download_url = document.download_url;

    connecting.close();

    if (!same) {
        add_log(u"Aktualizace"_s, u"Dostupná nová verze "_s + latest);
        UpdateDialog offer(app_version, latest, download_url, this);
        ui_hooks::exec_modal(offer);
        return;
    }
    add_log(u"Aktualizace"_s, u"Používáš nejnovější verzi ("_s + app_version + u")."_s);
    InfoDialog current(u"Žádná aktualizace"_s, u"Používáš nejnovější verzi ("_s + app_version + u")."_s, this);
    ui_hooks::exec_modal(current);
}
