#include "install/network.h"

#include "catalogue/app_settings.h"
#include "install/core/file_host.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcNet, "preklady.net")

namespace net {

namespace {

QString env_text(std::string_view name)
{
    // A string_view need not end in a null character, which the Qt call needs, so the name is
    // copied first. The copy lives until the end of the statement.
    return qEnvironmentVariable(QByteArray(name.data(), static_cast<qsizetype>(name.size())).constData());
}

// The PREKLADY_FILE_HOST value as a URL, or an invalid one when unset or unusable.
QUrl file_host_override()
{
    const QString value = env_text(app_settings::FILE_HOST_ENV).trimmed();
    if (value.isEmpty())
        return {};
    QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        qCWarning(lcNet) << "Ignoring unusable" << QLatin1StringView(app_settings::FILE_HOST_ENV) << value;
        return {};
    }
    // Everything the host serves is taken on its word before a digest can check it (documents,
    // the news, files without one): never over a connection that anyone on the way can rewrite.
    if (url.scheme() != u"https"_s) {
        qCWarning(lcNet) << "Ignoring" << QLatin1StringView(app_settings::FILE_HOST_ENV) << value << "- not https";
        return {};
    }
    return url;
}

} // namespace

bool install_extra_ca_from_env()
{
    // Comes before the early returns below, so the system's proxy settings apply even when no
    // extra certificate is configured.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    // Threads started from now on (the client's network threads, the jobs) get Qt's own event
    // dispatcher instead of GLib's: GLib's wakes the receiving thread with a system call for
    // every event posted to it, which a download posts tens of thousands of times per GiB
    // (measured: ten times fewer system calls). The interface thread keeps GLib's.
    if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
        qputenv("QT_NO_THREADED_GLIB", "1");

    // An unset path is a normal start and returns true. False means that a path was given but no
    // PEM certificate could be read from it; the defaults set above stay in force even then.
    const QString path = env_text(app_settings::EXTRA_CA_ENV);
    if (path.isEmpty())
        return true;
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(path, QSsl::Pem);
    if (extra.isEmpty()) {
        qCWarning(lcNet) << "No certificate found in" << path;
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Adding to a configuration that loads the system's authorities on demand would replace
    // them with the extra ones, so name the system's set explicitly first.
    QList<QSslCertificate> trusted = config.caCertificates();
    if (trusted.isEmpty())
        trusted = QSslConfiguration::systemCaCertificates();
    // The extra certificates are added to the system's set, skipping those already in it, so
    // servers trusted before are still accepted.
    for (const QSslCertificate &certificate : extra) {
        if (!trusted.contains(certificate))
            trusted.append(certificate);
    }
    config.setCaCertificates(trusted);
    // Becomes the default for connections set up from now on; sockets that already exist keep
    // their old configuration.
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

QString file_host()
{
    const QUrl override = file_host_override();
    // Reduces the override to scheme, host and port: a path, query, fragment or user name in the
    // variable is dropped.
    if (override.isValid())
        return override.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo
            | QUrl::StripTrailingSlash);
    return QString::fromUtf8(
        file_host::default_host().data(), static_cast<qsizetype>(file_host::default_host().size()));
}

QUrl direct_download_url(const QString &file_id)
{
    const std::string id = file_id.toStdString();
    const std::string address = file_host::direct_download_address(id);
    // The usual address is built first and its host swapped afterwards, so an override receives
    // the same path and query as the default host would.
    return with_file_host(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

QUrl with_file_host(const QUrl &url)
{
    const QUrl override = file_host_override();
    if (!override.isValid())
        return url;
    QUrl replaced = url;
    // Only scheme, host and port change; the path and the query stay as they were. With an
    // override of http, localhost and 8080, an https address keeps everything after its host but
    // goes to localhost over plain http.
    replaced.setScheme(override.scheme());
    replaced.setHost(override.host());
    // An override without a port gives -1, which clears the port, so one left from the original
    // address does not carry over.
    replaced.setPort(override.port());
    return replaced;
}

bool is_file_host_address(const QUrl &url)
{
    if (url.scheme() != u"https"_s || url.host().isEmpty())
        return false;
    const auto same_place = [&url](const QUrl &host) {
        return host.scheme() == u"https"_s && host.host().compare(url.host(), Qt::CaseInsensitive) == 0
            && host.port(443) == url.port(443);
    };
    const std::string_view builtin = file_host::default_host();
    if (same_place(QUrl(QString::fromUtf8(builtin.data(), static_cast<qsizetype>(builtin.size())))))
        return true;
    const QUrl override = file_host_override();
    return override.isValid() && same_place(override);
}

QNetworkRequest plain_get(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed except from https down to http; such a step ends in
    // InsecureRedirectError, which describe_error() words.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Manual here means that stored cookies are not sent, cookies from the answer are not kept,
    // and cached credentials are not reused. Each request therefore stands on its own.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // The answer comes from the network even if a cache holds a copy, and it is not stored in one
    // afterwards.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

QString describe_error(QNetworkReply::NetworkError error, bool certificate_rejected)
{
    using namespace Qt::StringLiterals;
    // Related codes share one sentence, chosen by what the user can act on: their own network, the
    // proxy or the server.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return u"Server odmítl spojení."_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"Server nečekaně ukončil spojení."_s;
    case QNetworkReply::HostNotFoundError:
        return u"Server se nepodařilo najít (zkontroluj připojení k internetu)."_s;
    case QNetworkReply::TimeoutError:
        return u"Vypršel čas pro spojení se serverem."_s;
    case QNetworkReply::SslHandshakeFailedError:
        // Qt reports the same code for a rejected certificate and for any other failed handshake,
        // so the caller has to tell them apart. The flag has no effect on other errors.
        return certificate_rejected ? u"Certifikát serveru není důvěryhodný, spojení bylo odmítnuto."_s
                                    : u"Zabezpečené spojení (TLS) se serverem se nepodařilo navázat."_s;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return u"Síť není dostupná."_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"Server přesměrovával příliš mnohokrát."_s;
    case QNetworkReply::InsecureRedirectError:
        return u"Server přesměroval na nezabezpečenou adresu."_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return u"Spojení přes proxy server selhalo."_s;
    // Kept apart from the other proxy errors, since here the proxy answered and asks for a login.
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return u"Proxy server vyžaduje přihlášení."_s;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return u"Server odpověděl v nesrozumitelném tvaru."_s;
    default:
        // Codes without a sentence of their own still show their number, so a report can be
        // traced: ContentNotFoundError appears as 203.
        return u"Chyba sítě (kód %1)."_s.arg(int(error));
    }
}

} // namespace net
