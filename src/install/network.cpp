#include "install/network.h"

#include <QNetworkRequest>

namespace net {

void install_extra_ca_from_env() {}

QUrl direct_download_url(const QString &file_id)
{
    return QUrl(QStringLiteral("https://drive.usercontent.google.com/download?id=") + file_id);
}

QUrl with_file_host(const QUrl &url)
{
    return url;
}

QNetworkRequest plain_get(const QUrl &url)
{
    return QNetworkRequest(url);
}

} // namespace net
