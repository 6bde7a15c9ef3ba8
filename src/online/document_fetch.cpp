#include "online/document_fetch.h"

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
        return QString::number(ms / 1000) + u" s"_s;
    return QString::number(ms) + u" ms"_s;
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

void fetch_document(const QUrl &url, QObject *context, std::function<void(const DocumentAnswer &)> callback)
{
    fetch_document(net::with_file_host(url), {}, context, std::move(callback));
}

void fetch_document(const QUrl &url, const RequestHeaders &headers, QObject *context,
    std::function<void(const DocumentAnswer &)> callback)
{
    // The manager is a child of the context, and the reply a child of the manager: whatever
    // becomes of the context, the request goes with it.
    auto *manager = new QNetworkAccessManager(context);
    QNetworkRequest request = net::plain_get(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // A stall timer: it covers connecting and every later wait for data, not the whole transfer.
    request.setTransferTimeout(int(g_timeout_ms.load()));

    QNetworkReply *reply = manager->get(request);
    auto certificate_rejected = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [certificate_rejected] { *certificate_rejected = true; });
    QObject::connect(reply, &QNetworkReply::finished, manager,
        [manager, reply, certificate_rejected, callback = std::move(callback)] {
            DocumentAnswer answer;
            const QNetworkReply::NetworkError error = reply->error();
            if (error != QNetworkReply::NoError && !is_http_status_error(error)) {
                answer.outcome = DocumentAnswer::Outcome::Failed;
                answer.error = describe(error, *certificate_rejected);
            } else {
                answer.outcome = DocumentAnswer::Outcome::Received;
                answer.content_type = QString::fromLatin1(reply->rawHeader("Content-Type"));
                answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer.etag = reply->rawHeader("ETag");
                answer.last_modified = reply->rawHeader("Last-Modified");
                answer.body = reply->readAll();
            }
            manager->deleteLater();
            // The callback may destroy the context, and with it this connection and its
            // captures: call a copy of its own.
            const std::function<void(const DocumentAnswer &)> deliver = callback;
            deliver(answer);
        });
}

} // namespace online
