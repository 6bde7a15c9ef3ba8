#pragma once

#include <QString>
#include <QUrl>

class QNetworkRequest;

namespace net {

// Adds the certificates of PREKLADY_EXTRA_CA_FILE (if set) to the default TLS configuration,
// so every thread trusts them. Verification stays on. Call once at start, before any request.
void install_extra_ca_from_env();

// The direct-download address of a file id on the file host (or on PREKLADY_FILE_HOST).
QUrl direct_download_url(const QString &file_id);
// Any direct-download address of the file host with its scheme, host and port replaced by
// PREKLADY_FILE_HOST when that is set.
QUrl with_file_host(const QUrl &url);

// A request as every part of the application sends it: no cookies or credentials, redirects
// followed (never https to http), TLS verified.
QNetworkRequest plain_get(const QUrl &url);

} // namespace net
