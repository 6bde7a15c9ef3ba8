/*
 * Fetches the catalogue document, has it checked and merged on a pool thread, and reports the
 * result through signals. check() makes a conditional request and settles failures and unchanged
 * answers itself; a new document goes on to verify(), which hands it to verify_and_merge() and
 * handles the Verdict back on the object's own thread. running_ spans the whole path, so each way
 * out of it has to clear the flag. The catalogue in use travels along as a shared pointer, which
 * keeps it alive until the last step is done.
 */
#include "online/catalogue_update.h"

#include "catalogue/app_settings.h"
#include "catalogue/envelope.h"
#include "install/network.h"
#include "install/run_then.h"
#include "library/core/game_state.h"
#include "online/document_fetch.h"
#include "platform/paths.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcCatalogue, "preklady.catalogue")

namespace {

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// What the pool thread hands back: the store's answer, and the merged catalogue, which stays null
// when the store returned none.
struct Verdict {
    catalogue_trust::CatalogueStore::Update update;
    std::shared_ptr<const Catalogue> merged;
};

// Pool thread: nothing here touches an object of the interface thread.
Verdict verify_and_merge(std::shared_ptr<const Catalogue> current, const QByteArray &envelope)
{
    Verdict verdict;
    const auto folder = platform::state_folder();
    // Without a state folder nothing is offered to the store and nothing merged; only the message
    // is filled in.
    if (!folder) {
        verdict.update.message = "Katalog nelze uložit: složka stavu není známá.";
        return verdict;
    }
    verdict.update = catalogue_trust::CatalogueStore(*folder).offer(
        std::string_view(envelope.constData(), std::size_t(envelope.size())), catalogue_trust::trusted_keys(),
        current->serial);
    if (verdict.update.catalogue) {
        // An installed translation keeps its card, and with it its uninstall; so does a game whose
        // job waits to be taken back.
        const library::StateReader reader;
        // The predicate decides which entries of the catalogue in use are to be kept: those the
        // reader finds marked as installed or with an unfinished job. The reader has to outlive
        // this call, as the lambda holds it by reference.
        verdict.merged = std::make_shared<const Catalogue>(with_kept_entries(std::move(*verdict.update.catalogue),
            *current, [&reader](const GameEntry &entry) { return reader.marked(entry) || reader.unfinished(entry); }));
        // Its content was moved into the merge above, so the emptied shell is dropped and merged
        // is the one catalogue left to use.
        verdict.update.catalogue.reset();
    }
    return verdict;
}

} // namespace

QString CatalogueUpdate::expiry_warning(const Catalogue &catalogue)
{
    if (!is_expired(catalogue, utc_now()))
        return {};
    return QString::fromStdString(::expiry_warning(catalogue));
}

CatalogueUpdate::CatalogueUpdate(QObject *parent)
    : QObject(parent)
{ }

QUrl CatalogueUpdate::address()
{
    // A variable that is set but empty counts as not set. An address given this way is used as it
    // stands, without with_file_host().
    if (const auto own = platform::env(app_settings::CATALOGUE_URL_ENV); own && !own->empty())
        return QUrl(QString::fromStdString(*own));
    return net::with_file_host(QUrl(text(app_settings::CATALOGUE_URL)));
}

void CatalogueUpdate::check(std::shared_ptr<const Catalogue> current)
{
    // A second check during a running one is dropped, not queued; its caller gets no signal of its
    // own.
    if (running_)
        return;
    running_ = true;
    online::RequestHeaders headers;
    // Both validators are empty until a document has been received in this run, so the first
    // request is unconditional and asks for the whole catalogue.
    if (!etag_.isEmpty())
        headers.append({ "If-None-Match", etag_ });
    if (!last_modified_.isEmpty())
        headers.append({ "If-Modified-Since", last_modified_ });
    online::fetch_document(
        address(), headers, online::catalogue_limit(), this, [this, current](const online::DocumentAnswer &answer) {
            if (answer.outcome == online::DocumentAnswer::Outcome::Failed) {
                running_ = false;
                emit log(answer.too_large ? u"❌ "_s + answer.error : u"Katalog nelze stáhnout: "_s + answer.error);
                warn_if_expired(*current);
                return;
            }
            // The host says the document has not changed since the stored validators. That counts
            // as a success with nothing to verify, yet the catalogue in use may have expired
            // meanwhile, so its date is still looked at.
            if (answer.status == 304) {
                running_ = false;
                last_success_ = QDateTime::currentDateTime();
                emit succeeded(last_success_);
                warn_if_expired(*current);
                return;
            }
            // An HTML page is turned down even with status 200, since a web page served in place
            // of the document is no catalogue.
            if (answer.status != 200 || answer.content_type.contains(u"text/html"_s)) {
                running_ = false;
                emit log(u"Katalog nelze stáhnout: server odpověděl kódem %1."_s.arg(answer.status));
                warn_if_expired(*current);
                return;
            }
            etag_ = answer.etag;
            last_modified_ = answer.last_modified;
            verify(current, answer.body);
        });
}

void CatalogueUpdate::verify(std::shared_ptr<const Catalogue> current, QByteArray envelope)
{
    // Verifying and merging run on a pool thread that touches no Qt object; the verdict comes
    // back to this object, and is dropped should the object go first.
    async::run_then(
        this, [current, envelope = std::move(envelope)] { return verify_and_merge(current, envelope); },
        [this, current](Verdict verdict) {
            running_ = false;
            // Dropped lines and the store's message are logged whatever the outcome, so a refusal
            // is explained in the log too.
            for (const std::string &line : verdict.update.dropped)
                emit log(QString::fromStdString(line));
            emit log(QString::fromStdString(verdict.update.message));
            qCInfo(lcCatalogue) << QString::fromStdString(verdict.update.message);
            if (!verdict.update.release_dropped.empty())
                emit log(QString::fromStdString(verdict.update.release_dropped));
            using Outcome = catalogue_trust::CatalogueStore::Outcome;
            if (verdict.update.outcome == Outcome::refused) {
                warn_if_expired(*current);
                return;
            }
            last_success_ = QDateTime::currentDateTime();
            if (verdict.update.outcome == Outcome::accepted) {
                // An empty save_error clears the one left by an earlier check. A catalogue that
                // could not be saved is still handed on below; the error affects keeping it, not
                // using it.
                save_error_ = QString::fromStdString(verdict.update.save_error);
                if (!save_error_.isEmpty()) {
                    emit log(u"❌ "_s + save_error_);
                    qCWarning(lcCatalogue) << save_error_;
                }
                emit save_result(save_error_);
            }
            if (verdict.merged)
                emit accepted(std::move(verdict.merged));
            emit succeeded(last_success_);
            if (!verdict.merged)
                warn_if_expired(*current);
        });
}

// Does nothing while the catalogue is within its date; otherwise the same text goes to the log and
// to the expired signal.
void CatalogueUpdate::warn_if_expired(const Catalogue &current)
{
    const QString warning = expiry_warning(current);
    if (warning.isEmpty())
        return;
    emit log(warning);
    emit expired(warning);
}
