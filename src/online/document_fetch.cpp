#include "online/document_fetch.h"

#include "catalogue/catalogue.h"
#include "install/network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace online {

namespace {

std::atomic<long long> g_timeout_ms { 10'000 };

QString timeout_text()
{
    const long long ms = g_timeout_ms.load();
    if (ms % 1000 == 0)
        return QString::number(ms / 1000) + u"\u00A0s"_s;
    return QString::number(ms) + u"\u00A0ms"_s;
}

// Errors of the HTTP layer (4xx and 5xx answers) still carry an answer, which the callers read
// whatever its status; everything else means no usable answer arrived.
bool is_http_status_error(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

QString describe(QNetworkReply::NetworkError error, bool certificate_rejected)
{
    // Only the transfer time-out cancels a request; abandoning one is never reported.
    if (error == QNetworkReply::OperationCanceledError)
        return u"Server neodpověděl včas (bez odezvy déle než "_s + timeout_text() + u")."_s;
    return net::describe_error(error, certificate_rejected);
}

} // namespace

std::chrono::milliseconds document_timeout()
{
    return std::chrono::milliseconds(g_timeout_ms.load());
}

void set_document_timeout(std::chrono::milliseconds timeout)
{
    g_timeout_ms.store(timeout.count());
}

DocumentLimit catalogue_limit()
{
    return { qint64(kCatalogueMaxBytes), u"Katalog je větší než 4\u00A0MiB."_s };
}

DocumentLimit version_document_limit()
{
    return { qint64 { 64 } * 1024, u"Dokument s verzí je větší než 64\u00A0KiB."_s };
}

DocumentLimit news_limit()
{
    return { qint64 { 1024 } * 1024, u"Novinky jsou větší než 1\u00A0MiB."_s };
}

void fetch_document(
    const QUrl &url, const DocumentLimit &limit, QObject *context, std::function<void(const DocumentAnswer &)> callback)
{
    fetch_document(net::with_file_host(url), {}, limit, context, std::move(callback));
}

void fetch_document(const QUrl &url, const RequestHeaders &headers, const DocumentLimit &limit, QObject *context,
    std::function<void(const DocumentAnswer &)> callback)
{
    // The manager is a child of the context, and the reply a child of the manager: whatever
    // becomes of the context, the request goes with it.
    auto *manager = new QNetworkAccessManager(context);
    // HTTP/1.1: over HTTP/2 Qt grants the host more window whatever has been read, and the
    // read-buffer cap below would not hold.
    QNetworkRequest request = net::plain_get(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // A stall timer: it covers connecting and every later wait for data, not the whole transfer.
    request.setTransferTimeout(int(g_timeout_ms.load()));

    QNetworkReply *reply = manager->get(request);
    // What Qt holds for us between reads; the body itself is gathered below, up to the limit.
    reply->setReadBufferSize(qint64 { 64 } * 1024);
    struct State {
        bool certificate_rejected = false;
        bool too_large = false;
        QByteArray body;
    };
    auto state = std::make_shared<State>();
    const qint64 max_bytes = limit.max_bytes;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [state] { state->certificate_rejected = true; });
    const auto cut_off = [reply, state] {
        state->too_large = true;
        state->body.clear();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, max_bytes, cut_off] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > max_bytes && !state->too_large)
            cut_off();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, max_bytes, cut_off] {
        if (state->too_large)
            return;
        state->body += reply->read(max_bytes + 1 - state->body.size());
        if (state->body.size() > max_bytes)
            cut_off();
    });
    QObject::connect(reply, &QNetworkReply::finished, manager,
        [manager, reply, state, too_large = limit.too_large, max_bytes, callback = std::move(callback)] {
            DocumentAnswer answer;
            const QNetworkReply::NetworkError error = reply->error();
            if (!state->too_large) {
                state->body += reply->read(max_bytes + 1 - state->body.size());
                state->too_large = state->body.size() > max_bytes;
            }
            if (state->too_large) {
                answer.outcome = DocumentAnswer::Outcome::Failed;
                answer.too_large = true;
                answer.error = too_large;
            } else if (error != QNetworkReply::NoError && !is_http_status_error(error)) {
                answer.outcome = DocumentAnswer::Outcome::Failed;
                answer.error = describe(error, state->certificate_rejected);
            } else {
                answer.outcome = DocumentAnswer::Outcome::Received;
                answer.content_type = QString::fromLatin1(reply->rawHeader("Content-Type"));
                answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer.etag = reply->rawHeader("ETag");
                answer.last_modified = reply->rawHeader("Last-Modified");
                answer.body = std::move(state->body);
            }
            manager->deleteLater();
            // The callback may destroy the context, and with it this connection and its
            // captures: call a copy of its own.
            const std::function<void(const DocumentAnswer &)> deliver = callback;
            deliver(answer);
        });
}

} // namespace online
