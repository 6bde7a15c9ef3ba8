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
};

// Extra request headers (the conditional ones).
using RequestHeaders = QList<std::pair<QByteArray, QByteArray>>;

// How long a fetch waits for the connection and for each further piece of data.
std::chrono::milliseconds document_timeout();
void set_document_timeout(std::chrono::milliseconds timeout);

// GETs the address (routed through the file host override) and calls `callback` with the whole
// answer on the context's thread, once control is back in its event loop. The request belongs
// to `context`: destroying the context abandons the request, and the callback is never called.
void fetch_document(const QUrl &url, QObject *context, std::function<void(const DocumentAnswer &)> callback);
// The same, sending `headers` too, and fetching `url` as it is: the caller has routed it.
void fetch_document(const QUrl &url, const RequestHeaders &headers, QObject *context,
    std::function<void(const DocumentAnswer &)> callback);

} // namespace online
