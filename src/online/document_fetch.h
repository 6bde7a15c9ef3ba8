#pragma once

#include "online/documents.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QObject;

// Fetching the two small JSON documents (the version document and the changelog) whole from the
// file host, with the stall time-out that both share.
namespace online {

struct DocumentAnswer {
    enum class Outcome {
        Received, // an answer arrived, whatever its status code
        Failed, // no answer: connection, TLS, time-out, redirect failure
    };
    Outcome outcome = Outcome::Failed;
    QString error; // Czech description of the failure
    QString content_type;
    QByteArray body;
    // The HTTP status, and the validators a later conditional request sends back.
    int status = 0;
    QByteArray etag;
    QByteArray last_modified;
    // The document passed its limit and was cut off (Failed, with the limit's own message).
    bool too_large = false;
};

// The most a document may hold, and what the player reads when one holds more. The limit holds
// while the document arrives: reading stops at it, whatever the host goes on sending.
struct DocumentLimit {
    qint64 max_bytes = 0;
    QString too_large; // Czech, without a status sign
};
// The three documents' limits.
DocumentLimit catalogue_limit();
DocumentLimit version_document_limit();
DocumentLimit news_limit();

// Extra request headers (the conditional ones).
using RequestHeaders = QList<std::pair<QByteArray, QByteArray>>;

// How long a fetch waits for the connection and for each further piece of data.
std::chrono::milliseconds document_timeout();
void set_document_timeout(std::chrono::milliseconds timeout);

// GETs the address (routed through the file host override) and calls `callback` with the whole
// answer on the context's thread, once control is back in its event loop. The request belongs
// to `context`: destroying the context abandons the request, and the callback is never called.
// An answer past `limit` (its announced length or its bytes) ends the request as Failed.
void fetch_document(const QUrl &url, const DocumentLimit &limit, QObject *context,
    std::function<void(const DocumentAnswer &)> callback);
// The same, sending `headers` too, and fetching `url` as it is: the caller has routed it.
void fetch_document(const QUrl &url, const RequestHeaders &headers, const DocumentLimit &limit, QObject *context,
    std::function<void(const DocumentAnswer &)> callback);

} // namespace online
