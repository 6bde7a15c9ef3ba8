#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class ChildProcess;
class QTemporaryDir;

// A real HTTPS file host on 127.0.0.1 for tests and benchmarks: a small script
// (tests/support/file_host.py) started as a child process with certificates made for this run.
// It answers the direct-download form /download?id={file_id}&... as serve() says, and can
// misbehave in every way a file host can. With PREKLADY_TEST_SHARED_FILE_HOST naming the folder
// of a host that is already running (its ports in ports.json), that one is used instead. Use from one thread (the
// test's own).
class TestFileHost final
{
public:
    // What the host answers for one file id. Build with the static makers and the with_/
    // modifiers, e.g. Response::pattern(1, 4096).with_status(500).
    class Response final
    {
    public:
        // `size` bytes of the seed's pattern, generated as they are sent (any size, 1 GiB too).
        static Response pattern(quint32 seed, qint64 size);
        // Exactly these bytes.
        static Response bytes(const QByteArray &body);
        // A redirect to another file id of this host (302 unless said otherwise).
        static Response redirect_to(const QString &file_id, int status = 302);
        // Accepts the request and never sends a byte back.
        static Response hang();
        // The n-th request of the file id gets the n-th of these; the last one repeats.
        // Serving the id again starts over.
        static Response sequence(const QList<Response> &steps);

        // Drive's answers, as Drive gives them today.
        // The "can't scan this file for viruses" page, whose form (id, export, confirm and a
        // uuid) gets `file`. With `require_uuid` only a request with the page's uuid does; without,
        // any request with confirm=t does (so the direct-download address gets the file at once).
        struct Warning {
            bool require_uuid = true;
            // "get" or "post".
            QString method = QStringLiteral("get");
            // Where the form is sent, instead of this host's /download.
            QString action;
            // The page comes whatever the request holds.
            bool page_always = false;
        };
        static Response drive_warning(const Response &file, const Warning &warning);
        static Response drive_warning(const Response &file) { return drive_warning(file, Warning {}); }
        enum class DriveRefusal {
            quota, // "Too many users have viewed or downloaded this file recently" (200)
            sign_in, // 302 to Google's sign-in page: sharing is off
            not_found, // 404, "Sorry, the file you have requested does not exist."
            rate_limit, // "We're sorry... automated queries" (429)
            malware, // "identified as malware or spam" (200)
        };
        // with_status() changes the page's status; with_header() adds to its headers.
        static Response drive(DriveRefusal refusal);

        Response &with_status(int status);
        Response &with_header(const QString &name, const QString &value);
        Response &with_content_type(const QString &value);
        // No Content-Length: the body ends when the connection closes.
        Response &without_content_length();
        // Sent in chunks (one per piece sent), ended by the last chunk unless cut short.
        Response &chunked();
        // Every orderly end of the connection sends TLS close_notify first, unless this says
        // not to: the TCP end alone then follows the bytes sent.
        Response &without_close_notify();
        // Announces this text as the length (a wrong number, or not a number at all); the
        // connection closes after the body.
        Response &with_content_length(const QString &value);
        // Sent with gzip content coding.
        Response &gzipped();
        // Sends the headers and the first `bytes` of the body, then nothing more while the
        // client stays.
        Response &stall_after(qint64 bytes);
        // Sends the headers and the first `bytes` of the body, then resets the connection (what
        // was still on its way may be lost).
        Response &drop_after(qint64 bytes);
        // Sends the headers and the first `bytes` of the body, then closes the connection in
        // order (close_notify included, see without_close_notify()): all of them arrive.
        Response &close_after(qint64 bytes);
        // Sleeps this long between pieces of 1 MiB (a slow host).
        Response &with_chunk_delay(int milliseconds);
        // Sends the body in pieces of this size instead of 1 MiB (with a delay: a trickle).
        Response &with_chunk_size(qint64 bytes);

        // How a request with "Range: bytes=n-" is answered; every mode announces
        // "Accept-Ranges: bytes". Without with_ranges() neither is offered and Range is ignored.
        enum class Ranges {
            honour, // 206 from n, Content-Range "bytes n-{last}/{size}"
            ignore, // 200 with the whole body
            wrong_start, // 206 from n - 1, saying so in its Content-Range
            wrong_total, // 206 from n, Content-Range naming a total one byte larger
        };
        Response &with_ranges(Ranges mode);

        QJsonObject json() const { return spec_; }

    private:
        QJsonObject spec_;
    };

    // One request as the host saw it.
    struct Request {
        QString path;
        QString method;
        QString file_id;
        // The query's fields, and a POST's form fields after them.
        QList<QPair<QString, QString>> query;
        QString field(const QString &name) const;
        QList<QPair<QString, QString>> headers;
        // The value of a header, matched without regard to case; empty when absent.
        QString header(const QString &name) const;
        bool has_header(const QString &name) const;
    };

    TestFileHost();
    ~TestFileHost();
    TestFileHost(const TestFileHost &) = delete;
    TestFileHost &operator=(const TestFileHost &) = delete;

    // Starts the host; false (with error()) when it could not.
    bool start();
    QString error() const { return error_; }

    // https://127.0.0.1:{port}: trusted once activate() ran.
    QString base_url() const;
    // The run's test authority (PEM).
    QString ca_file() const;
    // The same host with a certificate nobody trusts (self-signed).
    QString untrusted_base_url() const;
    // The same host with a certificate of the test authority made for another host name.
    QString wrong_name_base_url() const;
    // Accepts TCP connections and never answers (not even the TLS handshake).
    QString silent_base_url() const;
    // A loopback port on which nothing listens: connections are refused.
    static QString refused_base_url();

    // The address that the application sends for a file id, on this host.
    QString download_url(const QString &file_id) const;
    // A catalogue-style link naming the file id (what GameFile::download_url holds).
    static QString catalogue_link(const QString &file_id);

    void serve(const QString &file_id, const Response &response);

    // Points the application at this host: PREKLADY_FILE_HOST = base_url(),
    // PREKLADY_EXTRA_CA_FILE = ca_file(), then the application's own start-up step that trusts
    // the extra authority. Call before any job runs.
    void activate();

    // Every request seen so far, oldest first.
    QList<Request> requests() const;

    // The bytes that Response::pattern(seed, size) sends, and their SHA-256.
    static QByteArray pattern(quint32 seed, qint64 size);
    static QByteArray pattern_sha256(quint32 seed, qint64 size);
    // SHA-256 of a file's contents (empty when it cannot be read).
    static QByteArray file_sha256(const QString &path);

private:
    bool attach(const QString &folder);
    bool read_ports(const QByteArray &line, const QString &ca_file);

    std::unique_ptr<QTemporaryDir> folder_;
    QString root_;
    qint64 requests_offset_ = 0;
    std::unique_ptr<ChildProcess> process_;
    QString error_;
    int port_ = 0;
    int untrusted_port_ = 0;
    int wrong_name_port_ = 0;
    int silent_port_ = 0;
    QString ca_file_;
};
