#include "install/download.h"

#include "install/core/download_digest.h"
#include "install/core/job.h"
#include "install/network.h"
#include "platform/file_ops.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcDownload, "preklady.download")

namespace net {

namespace {

QString path_text(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(text.data()), qsizetype(text.size()));
}

std::string path_utf8(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A header value that is a whole number of decimal digits, nothing else.
std::optional<qint64> whole_number(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "bytes {first}-{last}/{total}"
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = 0;
};

std::optional<ContentRange> parse_content_range(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (!text.toLower().startsWith("bytes "))
        return std::nullopt;
    const QByteArray rest = text.mid(6).trimmed();
    const qsizetype dash = rest.indexOf('-');
    const qsizetype slash = rest.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return std::nullopt;
    const auto first = whole_number(QByteArrayView(rest).first(dash));
    const auto last = whole_number(QByteArrayView(rest).sliced(dash + 1, slash - dash - 1));
    const auto total = whole_number(QByteArrayView(rest).sliced(slash + 1));
    if (!first || !last || !total)
        return std::nullopt;
    return ContentRange { *first, *last, *total };
}

// Seconds from a Retry-After value (a number of seconds or an HTTP date).
std::optional<qint64> parse_retry_after(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const auto seconds = whole_number(text))
        return seconds;
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(text), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    if (!when.isValid())
        return std::nullopt;
    when.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when));
}

// The statuses after which the same request may well succeed a little later.
bool transient_status(int status)
{
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Connection failures that a new attempt may get past: the host or the network dropped the
// transfer. Refused connections, unknown hosts and TLS failures are not among them.
bool transient_error(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// A body that is the host's web page whatever its label says: its first non-blank bytes are
// "<!DOCTYPE html" or "<html", in any case.
bool looks_like_html(QByteArrayView start)
{
    qsizetype i = 0;
    while (i < start.size() && (start[i] == ' ' || start[i] == '\t' || start[i] == '\r' || start[i] == '\n'))
        ++i;
    const QByteArray head = start.sliced(i, std::min<qsizetype>(start.size() - i, 14)).toByteArray().toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html");
}

// Why a file of the download failed, in Czech: the toolkit's own texts are English ("Unknown
// error" among them). A full disk is the toolkit's resource error.
std::string file_error_text(const QFileDevice &file)
{
    switch (file.error()) {
    case QFileDevice::ResourceError:
        return "na disku není dost místa";
    case QFileDevice::PermissionsError:
        return "přístup odepřen";
    case QFileDevice::OpenError:
        return "soubor nelze vytvořit";
    case QFileDevice::WriteError:
        return "zápis na disk selhal";
    case QFileDevice::ResizeError:
        return "velikost souboru nelze změnit";
    case QFileDevice::PositionError:
        return "v souboru nelze přejít na začátek";
    default:
        return "neznámá chyba souboru";
    }
}

// The file a download writes: a new one of its own beside the cache name, made exclusively (an
// existing name, a link included, is never opened), renamed to the cache name once complete
// and removed otherwise. Every byte of the download reaches the disk through append(), which
// also feeds the file's SHA-256 for the install record: the digest follows the file across
// resumed parts and starts again with it.
class PartialFile final
{
public:
    explicit PartialFile(std::filesystem::path dest)
        : dest_(std::move(dest))
    { }
    ~PartialFile() { discard(); }
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    bool create()
    {
        for (int tries = 0; tries < 16; ++tries) {
            path_ = install_job::partial_download_path(dest_, QRandomGenerator::system()->generate64());
            file_.setFileName(path_text(path_));
            if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return true;
            std::error_code ignored;
            if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ignored)))
                break; // not a name clash
        }
        error_ = "Nelze vytvořit soubor " + path_utf8(path_) + " (" + file_error_text(file_) + ").";
        path_.clear();
        return false;
    }

    bool append(const char *data, qint64 length)
    {
        // A piece goes to the file in a few smaller writes: measured here, the kernel copies a
        // single 1 MiB write several times slower than the same bytes in 256 KiB writes.
        constexpr qint64 kWriteSize = 256 * 1024;
        for (qint64 done = 0; done < length;) {
            const qint64 n = std::min(kWriteSize, length - done);
            if (file_.write(data + done, n) != n)
                return write_failed();
            done += n;
        }
        size_ += length;
        digest_.add(data, static_cast<std::size_t>(length));
        return true;
    }

    // Back to an empty file, for a download that starts again from its first byte.
    bool restart()
    {
        if (!file_.resize(0) || !file_.seek(0))
            return write_failed();
        size_ = 0;
        digest_.restart();
        return true;
    }

    qint64 size() const { return size_; }
    const std::string &error() const { return error_; }
    // The SHA-256 of the whole file as written.
    std::string digest() { return digest_.finish(); }

    // The file reaches the disk before its name does: the job may place this very file in the
    // game.
    bool commit()
    {
        file_.close();
        std::error_code error;
        if (!platform::sync_file(path_, error)) {
            error_ = "Nelze uložit stažený soubor " + path_utf8(dest_) + ": " + platform::describe_error(error) + ".";
            return false;
        }
        platform::rename_durably(path_, dest_, error);
        if (error) {
            error_ = "Nelze uložit stažený soubor " + path_utf8(dest_) + ": " + platform::describe_error(error) + ".";
            return false;
        }
        path_.clear();
        return true;
    }

    void discard()
    {
        file_.close();
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        path_.clear();
    }

private:
    bool write_failed()
    {
        // The toolkit often names no cause at all for a full disk; the disk itself tells.
        std::error_code unknown;
        const auto space = std::filesystem::space(dest_.parent_path(), unknown);
        const std::string cause = !unknown && space.available < std::uintmax_t(256 * 1024) ? "na disku není dost místa"
                                                                                           : file_error_text(file_);
        error_ = "Nelze zapsat soubor " + path_utf8(dest_) + " (" + cause + ").";
        return false;
    }

    const std::filesystem::path dest_;
    std::filesystem::path path_;
    QFile file_;
    qint64 size_ = 0;
    install_job::DownloadDigest digest_;
    std::string error_;
};

// What the attempts of one download learn from the host and keep.
struct DownloadState {
    qint64 total = 0; // the whole file's announced length; 0 when unknown
    bool ranges = false; // the host offers byte ranges of it
    QByteArray validator; // its ETag or Last-Modified, for If-Range
};

// How one attempt ended.
struct AttemptEnd {
    enum class Kind {
        complete, // the whole body is in the partial file
        transient, // worth another attempt after a wait
        restart, // the host answered a resume wrongly: at once again, from the first byte
        redirect, // the host sent us to `location`
        final, // the download fails with `status`
    };
    Kind kind = Kind::final;
    // For `final`.
    DownloadResult::Status status = DownloadResult::Status::failed;
    std::string error;
    std::optional<qint64> retry_after;
    QUrl location;
};

std::string czech(QNetworkReply::NetworkError error, bool certificate_rejected = false)
{
    return describe_error(error, certificate_rejected).toStdString();
}

// The socket's failures in the words (and transience) of the network client's.
QNetworkReply::NetworkError reply_error(QAbstractSocket::SocketError error, bool encrypted)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        // Once the connection is up, a TLS failure is a broken transfer like any other.
        return encrypted ? QNetworkReply::RemoteHostClosedError : QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The system's proxy for an address, as the network client would pick it. A tunnel through an
// HTTP proxy carries TLS end to end.
QNetworkProxy proxy_for(const QUrl &url)
{
    if (QHostAddress(url.host()).isLoopback() || url.host() == u"localhost"_s)
        return QNetworkProxy::NoProxy;
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpCachingProxy:
            return QNetworkProxy(
                QNetworkProxy::HttpProxy, proxy.hostName(), proxy.port(), proxy.user(), proxy.password());
        default:
            break;
        }
    }
    return QNetworkProxy::NoProxy;
}

// One HTTP/1.1 response read as it arrives: the status line and headers, then the body as its
// framing says. The network client cannot be used for this: it takes the end of the connection
// as the end of a body without a length whether or not TLS close_notify came, and drops bytes
// beyond a Content-Length without a word.
class ResponseReader final
{
public:
    enum class Framing {
        length, // Content-Length bytes
        chunked, // up to the last chunk and its trailer
        until_close, // up to the end of the connection
    };
    enum class BodyState { open, complete, excess, malformed };

    // Takes header bytes; returns how many of `size` it used, or -1 for a malformed or
    // oversized header block. Informational (1xx) answers are skipped.
    qint64 read_head(const char *data, qint64 size)
    {
        qint64 used = 0;
        while (used < size && !head_done_) {
            const char c = data[used++];
            if (++head_size_ > kLongestHead)
                return -1;
            if (c != '\n') {
                line_ += c;
                continue;
            }
            if (line_.endsWith('\r'))
                line_.chop(1);
            if (!take_head_line(line_))
                return -1;
            line_.clear();
        }
        return used;
    }

    bool head_done() const { return head_done_; }
    int status() const { return status_; }
    const QByteArray &reason() const { return reason_; }
    // The first value of a header (names without regard to case); empty when absent.
    QByteArray header(QByteArrayView name) const
    {
        for (const auto &[key, value] : headers_) {
            if (key == name)
                return value;
        }
        return {};
    }
    bool has_header(QByteArrayView name) const
    {
        return std::any_of(headers_.begin(), headers_.end(), [&](const auto &h) { return h.first == name; });
    }
    // Every value of a header, for one that must not differ between copies.
    QList<QByteArray> headers(QByteArrayView name) const
    {
        QList<QByteArray> values;
        for (const auto &[key, value] : headers_) {
            if (key == name)
                values << value;
        }
        return values;
    }

    void start_body(Framing framing, qint64 length = 0)
    {
        framing_ = framing;
        remaining_ = length;
        if (framing == Framing::length && length == 0)
            state_ = BodyState::complete;
    }
    Framing framing() const { return framing_; }
    BodyState state() const { return state_; }

    // Passes the body's bytes among `data` to `sink`, which answers false to stop.
    template <typename Sink> void read_body(const char *data, qint64 size, Sink &&sink)
    {
        qint64 at = 0;
        while (at < size && state_ == BodyState::open) {
            if (framing_ == Framing::until_close) {
                sink(data + at, size - at);
                return;
            }
            if (framing_ == Framing::length || chunk_ == Chunk::data) {
                const qint64 n = std::min(remaining_, size - at);
                const bool go_on = sink(data + at, n);
                at += n;
                remaining_ -= n;
                if (remaining_ == 0) {
                    if (framing_ == Framing::length)
                        state_ = BodyState::complete;
                    else
                        chunk_ = Chunk::data_end;
                }
                if (!go_on)
                    return;
                continue;
            }
            const char c = data[at++];
            if (c != '\n') {
                if (line_.size() >= kLongestChunkLine)
                    state_ = BodyState::malformed;
                line_ += c;
                continue;
            }
            if (line_.endsWith('\r'))
                line_.chop(1);
            take_chunk_line(line_);
            line_.clear();
        }
        // Anything after a complete body is more than the response said it holds.
        if (at < size && state_ == BodyState::complete)
            state_ = BodyState::excess;
    }

private:
    static constexpr qint64 kLongestHead = 64 * 1024;
    static constexpr qsizetype kLongestChunkLine = 4096;
    enum class Chunk { size_line, data, data_end, trailer };

    bool take_head_line(const QByteArray &line)
    {
        if (status_ == 0) {
            // "HTTP/1.1 200 OK"
            if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
                return false;
            const auto code = whole_number(QByteArrayView(line).sliced(9, 3));
            if (!code || *code < 100 || *code > 999 || (line.size() > 12 && line[12] != ' '))
                return false;
            status_ = int(*code);
            reason_ = line.mid(13).trimmed();
            return true;
        }
        if (!line.isEmpty()) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            headers_.append({ line.first(colon).trimmed().toLower(), line.mid(colon + 1).trimmed() });
            return true;
        }
        if (status_ >= 100 && status_ < 200) {
            // "100 Continue" and the like come before the real answer.
            status_ = 0;
            headers_.clear();
            return true;
        }
        head_done_ = true;
        return true;
    }

    void take_chunk_line(const QByteArray &line)
    {
        switch (chunk_) {
        case Chunk::size_line: {
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.first(extension)).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0) {
                state_ = BodyState::malformed;
            } else if (size == 0) {
                chunk_ = Chunk::trailer;
            } else {
                remaining_ = size;
                chunk_ = Chunk::data;
            }
            return;
        }
        case Chunk::data_end:
            if (!line.isEmpty())
                state_ = BodyState::malformed;
            chunk_ = Chunk::size_line;
            return;
        case Chunk::trailer:
            if (line.isEmpty())
                state_ = BodyState::complete;
            else if ((trailer_size_ += line.size()) > kLongestHead)
                state_ = BodyState::malformed;
            return;
        case Chunk::data:
            return;
        }
    }

    QByteArray line_;
    qint64 head_size_ = 0;
    bool head_done_ = false;
    int status_ = 0;
    QByteArray reason_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    Framing framing_ = Framing::until_close;
    BodyState state_ = BodyState::open;
    Chunk chunk_ = Chunk::size_line;
    qint64 remaining_ = 0;
    qint64 trailer_size_ = 0;
};

// One request and its answer on a connection of its own ("Connection: close"), the body
// streamed into the partial file in pieces of kPieceSize. The socket is read only from this
// thread, and each full piece is written before the next read: while the disk is behind, the
// socket's small buffer fills and the host waits.
class Attempt final
{
public:
    Attempt(
        Download &download, const DownloadSettings &settings, PartialFile &partial, DownloadState &state, qint64 from)
        : download_(download)
        , settings_(settings)
        , partial_(partial)
        , state_(state)
        , from_(from)
        , piece_(Download::kPieceSize, Qt::Uninitialized)
        , buffer_(kReadSize, Qt::Uninitialized)
    { }

    AttemptEnd run(const QUrl &url)
    {
        url_ = url;
        const bool tls = url.scheme() == u"https"_s;
        if (!tls && url.scheme() != u"http"_s)
            return { AttemptEnd::Kind::final, DownloadResult::Status::failed,
                czech(QNetworkReply::ProtocolUnknownError), {}, {} };

        QSslSocket socket;
        socket_ = &socket;
        // Read ahead of the writer by no more than this: the rest waits in the kernel, and TCP
        // holds the host back.
        socket.setReadBufferSize(kReadSize);
        socket.setProxy(proxy_for(url));
        QObject::connect(&socket, &QSslSocket::connected, &loop_, [this, tls] {
            stall_.start();
            if (!tls)
                send_request();
        });
        QObject::connect(&socket, &QSslSocket::encrypted, &loop_, [this] {
            encrypted_ = true;
            send_request();
        });
        QObject::connect(&socket, &QSslSocket::bytesWritten, &loop_, [this] { stall_.start(); });
        QObject::connect(&socket, &QSslSocket::readyRead, &loop_, [this] { read_available(); });
        QObject::connect(&socket, &QSslSocket::sslErrors, &loop_, [this](const QList<QSslError> &errors) {
            certificate_rejected_ = true;
            qCInfo(lcDownload) << "TLS verification failed:" << errors;
        });
        QObject::connect(&socket, &QSslSocket::errorOccurred, &loop_,
            [this](QAbstractSocket::SocketError error) { socket_error(error); });
        QObject::connect(&socket, &QSslSocket::disconnected, &loop_, [this] { connection_ended(); });

        stall_.setSingleShot(true);
        stall_.setInterval(int(settings_.stall_timeout.count()));
        QObject::connect(&stall_, &QTimer::timeout, &loop_, [this] { stalled(); });
        stall_.start();
        // The end of a framed body, while the host is given a moment to close the connection
        // (bytes arriving meanwhile would be more than the response held).
        grace_.setSingleShot(true);
        grace_.setInterval(int(std::min<qint64>(settings_.stall_timeout.count(), 1000)));
        QObject::connect(&grace_, &QTimer::timeout, &loop_, [this] { body_ended(); });
        rate_check_.setInterval(int(settings_.rate_window.count() / 4));
        QObject::connect(&rate_check_, &QTimer::timeout, &loop_, [this] { tick(); });
        rate_check_.start();

        const quint16 default_port = tls ? 443 : 80;
        if (tls)
            socket.connectToHostEncrypted(url.host(), quint16(url.port(default_port)));
        else
            socket.connectToHost(url.host(), quint16(url.port(default_port)));
        if (!ended_)
            loop_.exec();
        stall_.stop();
        grace_.stop();
        rate_check_.stop();
        socket.disconnect();
        socket.abort();
        socket_ = nullptr;
        return end_;
    }

    // Ends the attempt at once, for a cancel.
    void cancel() { end({ AttemptEnd::Kind::final, DownloadResult::Status::cancelled, {}, {}, {} }); }

private:
    static constexpr qint64 kReadSize = 256 * 1024;

    void send_request()
    {
        QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url_.hasQuery())
            target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (url_.port() != -1)
            host += ':' + QByteArray::number(url_.port());
        // No cookies and no credentials; the bytes as stored, so that offsets and lengths count
        // the file's own bytes.
        QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host
            + "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
        if (from_ > 0) {
            request += "Range: bytes=" + QByteArray::number(from_) + "-\r\n";
            if (!state_.validator.isEmpty())
                request += "If-Range: " + state_.validator + "\r\n";
        }
        socket_->write(request + "\r\n");
    }

    void read_available()
    {
        while (!ended_ && socket_->bytesAvailable() > 0) {
            const qint64 n = socket_->read(buffer_.data(), buffer_.size());
            if (n <= 0)
                break;
            stall_.start();
            received_ += n;
            take(buffer_.constData(), n);
        }
    }

    void take(const char *data, qint64 size)
    {
        qint64 at = 0;
        if (!reader_.head_done()) {
            at = reader_.read_head(data, size);
            if (at < 0)
                return end_final(czech(QNetworkReply::ProtocolFailure));
            if (!reader_.head_done())
                return;
            head_arrived();
            if (ended_)
                return;
        }
        if (at < size)
            reader_.read_body(data + at, size - at, [this](const char *p, qint64 n) { return take_body(p, n); });
        body_state_changed();
    }

    void body_state_changed()
    {
        if (ended_)
            return;
        switch (reader_.state()) {
        case ResponseReader::BodyState::open:
            return;
        case ResponseReader::BodyState::malformed:
            return end_final(czech(QNetworkReply::ProtocolFailure));
        case ResponseReader::BodyState::excess:
            return too_large();
        case ResponseReader::BodyState::complete:
            if (!grace_.isActive())
                grace_.start();
            return;
        }
    }

    // The answer's status and headers: what the body is, and whether it is wanted at all.
    void head_arrived()
    {
        const int status = reader_.status();
        if (status >= 300 && status < 400) {
            const QByteArray location = reader_.header("location");
            const bool follows = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
            if (!follows || location.isEmpty())
                return end_final(
                    "Server odpověděl přesměrováním (HTTP " + std::to_string(status) + "), které nelze následovat.");
            const QUrl target = url_.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
            if (url_.scheme() == u"https"_s && target.scheme() != u"https"_s)
                return end_final(czech(QNetworkReply::InsecureRedirectError));
            if (!target.isValid() || target.host().isEmpty())
                return end_final(czech(QNetworkReply::ProtocolFailure));
            return end({ AttemptEnd::Kind::redirect, {}, {}, {}, target });
        }
        if (transient_status(status)) {
            retry_after_ = parse_retry_after(reader_.header("retry-after"));
            return end({ AttemptEnd::Kind::transient, {}, http_error(status), retry_after_, {} });
        }
        if (reader_.header("content-type").toLower().contains("text/html"))
            return end({ AttemptEnd::Kind::final, DownloadResult::Status::html_page, {}, {}, {} });
        if (status >= 400 || status < 200)
            return end_final(http_error(status));

        const QByteArray coding = reader_.header("content-encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            return end_final(
                "Server poslal soubor v kódování " + coding.left(40).toStdString() + ", o které nebylo požádáno.");
        bool chunked = false;
        if (reader_.has_header("transfer-encoding")) {
            const QByteArray codings = reader_.header("transfer-encoding").toLower();
            if (codings.split(',').last().trimmed() != "chunked")
                return end_final(czech(QNetworkReply::ProtocolFailure));
            chunked = true;
        }
        std::optional<qint64> length;
        if (!chunked && reader_.has_header("content-length")) {
            const QList<QByteArray> values = reader_.headers("content-length");
            length = whole_number(values.front());
            if (!length
                || std::any_of(values.begin(), values.end(), [&](const QByteArray &v) { return v != values.front(); }))
                return end_final("Server ohlásil neplatnou velikost souboru (Content-Length: "
                    + values.front().left(40).toStdString() + ").");
        }

        if (from_ > 0 && status == 206) {
            // The rest of the file, but only when it is the rest of this very file.
            const auto range = parse_content_range(reader_.header("content-range"));
            if (!range || range->first != from_ || range->total != state_.total || range->last != state_.total - 1
                || (length && *length != state_.total - from_))
                return end({ AttemptEnd::Kind::restart, {},
                    "Server navázal na přerušené stahování jinde, než skončilo.", {}, {} });
        } else if (status == 206) {
            return end_final("Server poslal jen část souboru, o kterou nebylo požádáno.");
        } else {
            // The whole file, also when a resume was asked for and the host ignored it.
            if (partial_.size() > 0 && !partial_.restart())
                return end_final(partial_.error());
            state_ = DownloadState {};
            state_.total = length.value_or(0);
            state_.ranges = state_.total > 0 && reader_.header("accept-ranges").toLower().contains("bytes");
            const QByteArray etag = reader_.header("etag").trimmed();
            state_.validator = etag.startsWith("W/") ? reader_.header("last-modified").trimmed() : etag;
            if (state_.validator.isEmpty())
                state_.validator = reader_.header("last-modified").trimmed();
        }
        if (chunked)
            reader_.start_body(ResponseReader::Framing::chunked);
        else if (length)
            reader_.start_body(ResponseReader::Framing::length, *length);
        else
            reader_.start_body(ResponseReader::Framing::until_close);
        body_started_ = true;
    }

    // The body's bytes, gathered into the piece.
    bool take_body(const char *data, qint64 size)
    {
        const qint64 limit = state_.total > 0 ? state_.total : settings_.max_unannounced_size;
        while (size > 0 && !ended_) {
            const qint64 n = std::min(size, Download::kPieceSize - filled_);
            std::memcpy(piece_.data() + filled_, data, size_t(n));
            filled_ += n;
            data += n;
            size -= n;
            if (partial_.size() + filled_ > limit) {
                too_large();
                return false;
            }
            if (filled_ == Download::kPieceSize && !write_piece())
                return false;
        }
        return !ended_;
    }

    bool write_piece()
    {
        if (filled_ == 0)
            return true;
        if (partial_.size() == 0 && looks_like_html(QByteArrayView(piece_.constData(), filled_))) {
            end({ AttemptEnd::Kind::final, DownloadResult::Status::html_page, {}, {}, {} });
            return false;
        }
        if (!partial_.append(piece_.constData(), filled_)) {
            end_final(partial_.error());
            return false;
        }
        filled_ = 0;
        emit download_.progress(partial_.size(), state_.total);
        return true;
    }

    void socket_error(QAbstractSocket::SocketError error)
    {
        if (ended_)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // The peer's TLS close_notify is reported only as this error with this text; the
            // same code comes again when the connection itself ends, which the host may delay.
            // Nothing can follow close_notify, so the body is judged at once.
            if (socket_->errorString() == QSslSocket::tr("The TLS/SSL connection has been closed"))
                close_notify_ = true;
            return connection_ended();
        }
        const QNetworkReply::NetworkError code = reply_error(error, encrypted_);
        if (code == QNetworkReply::RemoteHostClosedError)
            return connection_ended();
        end({ transient_error(code) ? AttemptEnd::Kind::transient : AttemptEnd::Kind::final,
            DownloadResult::Status::failed, czech(code, certificate_rejected_), {}, {} });
    }

    // The connection is gone: the body is whole only when it ended as its framing says.
    void connection_ended()
    {
        if (ended_)
            return;
        read_available();
        if (ended_)
            return;
        const bool whole = reader_.head_done()
            && (reader_.framing() == ResponseReader::Framing::until_close
                    ? close_notify_ || url_.scheme() == u"http"_s
                    : reader_.state() == ResponseReader::BodyState::complete);
        if (!whole) {
            // What did arrive stays, for a resume.
            if (body_started_ && !write_piece())
                return;
            return end({ AttemptEnd::Kind::transient, {}, czech(QNetworkReply::RemoteHostClosedError), {}, {} });
        }
        body_ended();
    }

    void body_ended()
    {
        if (ended_ || !write_piece())
            return;
        end({ AttemptEnd::Kind::complete, {}, {}, {}, {} });
    }

    void stalled()
    {
        end({ AttemptEnd::Kind::transient, {},
            "Vypršel čas spojení: server " + std::to_string((settings_.stall_timeout.count() + 999) / 1000)
                + " s neposlal žádná data.",
            {}, {} });
    }

    // The rate check, every quarter of the rate window: the bytes of the last whole window must
    // reach the minimum rate on average.
    void tick()
    {
        samples_.push_back(received_);
        if (samples_.size() > 5)
            samples_.pop_front();
        if (samples_.size() < 5)
            return;
        if ((samples_.back() - samples_.front()) * 1000 < settings_.minimum_rate * settings_.rate_window.count())
            end({ AttemptEnd::Kind::transient, {},
                "Přenos byl příliš pomalý (za posledních " + std::to_string(settings_.rate_window.count() / 1000)
                    + " s méně než " + std::to_string(settings_.minimum_rate / 1024) + " KiB/s).",
                {}, {} });
    }

    void too_large()
    {
        if (reader_.framing() == ResponseReader::Framing::length || state_.total > 0)
            return end_final("Server poslal víc dat, než ohlásil ("
                + std::to_string(state_.total > 0 ? state_.total : partial_.size() + filled_) + " B).");
        end_final("Soubor bez ohlášené velikosti přesáhl " + std::to_string(settings_.max_unannounced_size >> 20)
            + " MiB, stahování bylo zastaveno.");
    }

    std::string http_error(int status) const
    {
        std::string why = "Server souborů odpověděl chybou HTTP " + std::to_string(status);
        if (!reader_.reason().isEmpty())
            why += " (" + reader_.reason().toStdString() + ")";
        return why + ".";
    }

    void end_final(std::string error)
    {
        end({ AttemptEnd::Kind::final, DownloadResult::Status::failed, std::move(error), {}, {} });
    }

    void end(AttemptEnd how)
    {
        if (ended_)
            return;
        ended_ = true;
        end_ = std::move(how);
        loop_.quit();
    }

    Download &download_;
    const DownloadSettings &settings_;
    PartialFile &partial_;
    DownloadState &state_;
    const qint64 from_;
    QUrl url_;
    QSslSocket *socket_ = nullptr;
    QEventLoop loop_;
    QTimer stall_;
    QTimer grace_;
    QTimer rate_check_;
    ResponseReader reader_;
    QByteArray piece_;
    QByteArray buffer_;
    qint64 filled_ = 0;
    qint64 received_ = 0;
    std::deque<qint64> samples_ { 0 };
    bool encrypted_ = false;
    bool certificate_rejected_ = false;
    bool close_notify_ = false;
    bool body_started_ = false;
    bool ended_ = false;
    std::optional<qint64> retry_after_;
    AttemptEnd end_;
};

DownloadResult failure(std::string why)
{
    DownloadResult result;
    result.error = std::move(why);
    return result;
}

DownloadResult with_status(DownloadResult::Status status)
{
    DownloadResult result;
    result.status = status;
    return result;
}

} // namespace

Download::Download(DownloadRequest request, QObject *parent)
    : QObject(parent)
    , request_(std::move(request))
{ }

Download::~Download() = default;

void Download::cancel()
{
    cancelled_ = true;
    {
        const std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    // By name: nothing allocated here is then freed on the download's thread, which keeps
    // ThreadSanitizer (blind to Qt's event queue) quiet.
    QMetaObject::invokeMethod(this, "abort_transfer", Qt::QueuedConnection);
}

void Download::abort_transfer()
{
    if (abort_attempt_)
        abort_attempt_();
}

bool Download::wait_before_retry(std::chrono::milliseconds pause)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, pause, [this] { return cancelled_.load(); });
}

DownloadResult Download::run()
{
    const DownloadSettings &settings = request_.settings;
    if (cancelled_)
        return with_status(DownloadResult::Status::cancelled);
    PartialFile partial(request_.destination);
    if (!partial.create())
        return failure(partial.error());

    DownloadState state;
    QUrl url = request_.address;
    int failures = 0;
    int hops = 0;
    for (;;) {
        if (cancelled_)
            return with_status(DownloadResult::Status::cancelled);
        const qint64 from = state.ranges ? partial.size() : 0;
        if (from > 0 && hops == 0)
            emit resuming(from, state.total);
        Attempt attempt(*this, settings, partial, state, from);
        abort_attempt_ = [&attempt] { attempt.cancel(); };
        const AttemptEnd end = attempt.run(url);
        abort_attempt_ = nullptr;
        if (cancelled_)
            return with_status(DownloadResult::Status::cancelled);
        if (end.kind == AttemptEnd::Kind::complete)
            break;
        if (end.kind == AttemptEnd::Kind::redirect) {
            if (++hops > settings.max_redirects)
                return failure(czech(QNetworkReply::TooManyRedirectsError));
            url = end.location;
            continue;
        }
        url = request_.address;
        hops = 0;
        if (end.kind == AttemptEnd::Kind::final) {
            DownloadResult result = failure(end.error);
            result.status = end.status;
            return result;
        }
        if (end.kind == AttemptEnd::Kind::restart) {
            // No more ranges from this host for this file: the next request asks for all of it.
            qCInfo(lcDownload) << "Resume refused:" << QString::fromStdString(end.error);
            state.ranges = false;
            continue;
        }
        if (failures == settings.retries || (end.retry_after && *end.retry_after > settings.longest_retry_after))
            return failure(end.error);
        const qint64 seconds = end.retry_after ? *end.retry_after : qint64(1) << failures;
        ++failures;
        emit retrying(QString::fromStdString(end.error), seconds);
        if (!wait_before_retry(settings.retry_second * seconds))
            return with_status(DownloadResult::Status::cancelled);
    }

    DownloadResult result;
    result.size = partial.size();
    if (partial.size() < settings.minimum_size) {
        result.status = DownloadResult::Status::too_small;
        return result;
    }
    result.sha256 = partial.digest();
    if (!partial.commit())
        return failure(partial.error());
    result.status = DownloadResult::Status::ok;
    return result;
}

} // namespace net
