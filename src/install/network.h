#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

class QNetworkRequest;

namespace net {

// Prepares the process's network defaults. Call once at start, before any request:
// - adds the certificates of the PEM file named by PREKLADY_EXTRA_CA_FILE (if set) to the
//   trusted set of the default TLS configuration, beside the system's own authorities, so every
//   thread trusts them; verification and host-name checks stay on;
// - honours the system's proxy settings;
// - gives the threads started afterwards Qt's own event dispatcher (cheaper wake-ups).
// Returns false when the variable names a file without any usable certificate.
bool install_extra_ca_from_env();

// scheme://host[:port] of the direct-download service: PREKLADY_FILE_HOST when set, else the
// compiled-in host.
QString file_host();

// The direct-download address of a file id on the file host (or on PREKLADY_FILE_HOST).
QUrl direct_download_url(const QString &file_id);
// Any direct-download address of the file host with its scheme, host and port replaced by
// PREKLADY_FILE_HOST when that is set.
QUrl with_file_host(const QUrl &url);

// Whether an address is https on the file host's own download service or on PREKLADY_FILE_HOST:
// the only places a page's form is sent to.
bool is_file_host_address(const QUrl &url);

// A request as every part of the application sends it: no cookies or credentials, redirects
// followed (never https to http), TLS verified.
QNetworkRequest plain_get(const QUrl &url);

// Why a request failed, in Czech words for the user. `certificate_rejected` when the server's
// certificate failed verification. A cancellation (OperationCanceledError) means different
// things to different callers and is theirs to word.
QString describe_error(QNetworkReply::NetworkError error, bool certificate_rejected);

} // namespace net
