/*
 * Exercises the net helpers in two ways: by comparing the addresses they build, and by fetching
 * documents from a TestFileHost over https. The host is started and activated once before the
 * tests, and they all share it. Requests go through fetch(), which blocks until the reply has
 * finished and hands back its error and body for comparison. The address test rewrites
 * PREKLADY_FILE_HOST, which direct_download_url() follows, so the value must be put back before a
 * later test fetches anything.
 */
#include "catalogue/app_settings.h"
#include "file_host.h"
#include "install/network.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

Fetched fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    // The reply is owned here and dies on return, after its error and body have been taken out;
    // the manager belongs to the caller and outlives it.
    std::unique_ptr<QNetworkReply> reply(manager.get(net::plain_get(url)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return { reply->error(), reply->readAll() };
}

// The length is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

} // namespace

class NetworkTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(host.start(), qPrintable(host.error()));
        // Read before activate(), so the trust test compares against the list as it stood before
        // the host was activated.
        system_authorities = QSslConfiguration::systemCaCertificates();
        host.activate();
    }

    void addressFormAndHostOverride()
    {
        const QByteArray saved = qgetenv("PREKLADY_FILE_HOST");
        qunsetenv("PREKLADY_FILE_HOST");
        QCOMPARE(net::direct_download_url(u"1AbC-x_9"_s).toString(),
            text(app_settings::FILE_HOST) + u"/download?id=1AbC-x_9&export=download&confirm=t"_s);
        QCOMPARE(net::with_file_host(QUrl(text(app_settings::VERSION_JSON_URL))).toString(),
            text(app_settings::VERSION_JSON_URL));

        qputenv("PREKLADY_FILE_HOST", "https://mirror.example:8080");
        QCOMPARE(net::direct_download_url(u"abc"_s).toString(),
            u"https://mirror.example:8080/download?id=abc&export=download&confirm=t"_s);
        // The override replaces scheme, host and port together, while the document's own query
        // must survive.
        const QUrl changelog = net::with_file_host(QUrl(text(app_settings::CHANGELOG_URL)));
        QCOMPARE(changelog.host(), u"mirror.example"_s);
        QCOMPARE(changelog.port(), 8080);
        QCOMPARE(changelog.scheme(), u"https"_s);
        QCOMPARE(changelog.query(), QUrl(text(app_settings::CHANGELOG_URL)).query());

        // A host that is not https is no host to take documents from: the override is ignored.
        for (const char *plain : { "http://mirror.example:8080", "ftp://mirror.example" }) {
            qputenv("PREKLADY_FILE_HOST", plain);
            QCOMPARE(net::direct_download_url(u"abc"_s).toString(),
                text(app_settings::FILE_HOST) + u"/download?id=abc&export=download&confirm=t"_s);
            QCOMPARE(net::with_file_host(QUrl(text(app_settings::CHANGELOG_URL))).toString(),
                text(app_settings::CHANGELOG_URL));
        }

        qputenv("PREKLADY_FILE_HOST", "https://127.0.0.1");
        // QUrl::port() gives -1 when the address names no port, so an override without one must
        // not gain an explicit 443.
        QCOMPARE(net::direct_download_url(u"abc"_s).port(), -1);
        qputenv("PREKLADY_FILE_HOST", saved);
    }

    void trustsTheExtraAuthorityBesideTheSystemOnes()
    {
        const auto trusted = QSslConfiguration::defaultConfiguration().caCertificates();
        // With an empty list the loop below would pass without checking anything.
        QVERIFY(!system_authorities.isEmpty());
        for (const QSslCertificate &authority : std::as_const(system_authorities))
            QVERIFY(trusted.contains(authority));
        const auto extra = QSslCertificate::fromPath(host.ca_file(), QSsl::Pem);
        QCOMPARE(extra.size(), 1);
        QVERIFY(trusted.contains(extra.first()));

        host.serve(u"doc"_s, TestFileHost::Response::pattern(7, 70000));
        QNetworkAccessManager manager;
        const Fetched got = fetch(manager, net::direct_download_url(u"doc"_s));
        QCOMPARE(got.error, QNetworkReply::NoError);
        QCOMPARE(got.body, TestFileHost::pattern(7, 70000));
    }

    void refusesHostsItCannotVerify_data()
    {
        QTest::addColumn<QString>("base");
        // initTestCase() runs before Qt Test asks for these rows, so the host has already started
        // when its addresses are read.
        QTest::newRow("untrusted certificate") << host.untrusted_base_url();
        QTest::newRow("certificate for another name") << host.wrong_name_base_url();
    }

    void refusesHostsItCannotVerify()
    {
        QFETCH(QString, base);
        host.serve(u"doc"_s, TestFileHost::Response::pattern(7, 1000));
        QNetworkAccessManager manager;
        // Built from the row's base by hand, since direct_download_url() would point at the
        // overriding host instead. The document is served, so the expected failure comes from the
        // handshake and not from a missing id.
        const Fetched got = fetch(manager, QUrl(base + u"/download?id=doc"_s));
        QCOMPARE(got.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(got.body.isEmpty());
    }

    void sendsNoCookiesOrCredentials()
    {
        host.serve(
            u"cookie"_s, TestFileHost::Response::bytes("{}").with_header(u"Set-Cookie"_s, u"session=1; Path=/"_s));
        // The host's request list also holds those of earlier tests; mid(before) keeps just the
        // ones made from here on.
        const qsizetype before = host.requests().size();
        // One manager makes both requests on purpose: its cookie jar lasts as long as it does, so
        // a cookie stored from the first response could show up in the second request.
        QNetworkAccessManager manager;
        QCOMPARE(fetch(manager, net::direct_download_url(u"cookie"_s)).error, QNetworkReply::NoError);
        QCOMPARE(fetch(manager, net::direct_download_url(u"cookie"_s)).error, QNetworkReply::NoError);
        const auto seen = host.requests().mid(before);
        QCOMPARE(seen.size(), 2);
        for (const auto &request : seen) {
            QVERIFY(!request.has_header(u"Cookie"_s));
            QVERIFY(!request.has_header(u"Authorization"_s));
            // The three pairs are id, export and confirm, in that order, so positions 1 and 2 are
            // the fixed ones.
            QCOMPARE(request.query.size(), 3);
            QCOMPARE(request.query.at(1), (QPair<QString, QString> { u"export"_s, u"download"_s }));
            QCOMPARE(request.query.at(2), (QPair<QString, QString> { u"confirm"_s, u"t"_s }));
        }
    }

private:
    TestFileHost host;
    QList<QSslCertificate> system_authorities;
};

QTEST_GUILESS_MAIN(NetworkTest)
#include "network_test.moc"
