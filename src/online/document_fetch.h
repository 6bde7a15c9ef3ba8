#pragma once

#include "online/documents.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// Fetching the two small JSON documents (the version document and the changelog) whole from the
// file host, with the stall time-out that both share.
namespace online {

struct DocumentAnswer {
    enum class Outcome {
        Received, // an answer arrived, whatever its status code
        Failed, // no answer: connection, TLS, time-out, redirect failure
        Abandoned, // the waiting event loop was told to quit (application or thread ending)
    };
    Outcome outcome = Outcome::Failed;
    QString error; // Czech description of the failure
    QString content_type;
    QByteArray body;
};

// How long a fetch waits for the connection and for each further piece of data.
std::chrono::milliseconds document_timeout();
void set_document_timeout(std::chrono::milliseconds timeout);

// GETs the address (routed through the file host override) with a fresh network manager and
// waits for the whole answer in a local event loop on the calling thread.
DocumentAnswer fetch_document(const QUrl &url);

} // namespace online
