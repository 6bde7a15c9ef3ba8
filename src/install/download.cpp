#include "install/download.h"

#include "install/core/download_digest.h"
#include "install/core/job.h"
#include "install/drive_page.h"
#include "install/http_response.h"
#include "install/network.h"
#include "install/partial_file.h"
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

// A page longer than this is no page of Drive's: what is kept of it is enough to read it.
constexpr qsizetype kLongestPage = qsizetype { 256 } * 1024;
// A rate limit is waited out within the job only when the host asks for less than this.
constexpr qint64 kLongestRateLimitWait = 59;

// Where Drive sends a file that is not shared publicly.
bool is_sign_in(const QUrl &url)
{
    const QString host = url.host().toLower();
    return host == u"accounts.google.com"_s || host.endsWith(u".accounts.google.com"_s);
}

// What one attempt asks for: a GET of the address, or a form's POST.
struct Target {
    QUrl url;
    bool post = false;
    QByteArray body;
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
        page, // the host sent a web page: `page`, with its `http_status`
    };
    AttemptEnd() = default;
    AttemptEnd(Kind how, DownloadResult::Status end_status, std::string why = {},
        std::optional<qint64> wait = std::nullopt, QUrl target = {})
        : kind(how)
        , status(end_status)
        , error(std::move(why))
        , retry_after(wait)
        , location(std::move(target))
    { }

    Kind kind = Kind::final;
    // For `final`, and for `transient` what the download ends with when no attempt is left.
    DownloadResult::Status status = DownloadResult::Status::failed;
    std::string error;
    std::optional<qint64> retry_after;
    QUrl location;
    int http_status = 0;
    QByteArray page;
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

// One request and its answer on a connection of its own ("Connection: close"), the body
// streamed into the partial file in pieces of kPieceSize. The socket is read only from this
// thread, and each full piece is written before the next read: while the disk is behind, the
// socket's small buffer fills and the host waits.
class Attempt final
{
public:
    Attempt(Download &download, const DownloadSettings &settings, PartialFile &partial, DownloadState &state,
        qint64 from, const Target &target)
        : download_(download)
        , settings_(settings)
        , partial_(partial)
        , state_(state)
        , from_(from)
        , target_(target)
        , piece_(Download::kPieceSize, Qt::Uninitialized)
        , buffer_(kReadSize, Qt::Uninitialized)
    { }

    AttemptEnd run()
    {
        const QUrl &url = target_.url;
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
        QByteArray request = (target_.post ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " + host
            + "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
        if (target_.post)
            request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + QByteArray::number(target_.body.size()) + "\r\n";
        if (from_ > 0) {
            request += "Range: bytes=" + QByteArray::number(from_) + "-\r\n";
            if (!state_.validator.isEmpty())
                request += "If-Range: " + state_.validator + "\r\n";
        }
        socket_->write(request + "\r\n" + (target_.post ? target_.body : QByteArray()));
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
            // Never followed: the sign-in page is no file, and the address asks nobody's account.
            if (is_sign_in(target))
                return end({ AttemptEnd::Kind::final, DownloadResult::Status::not_shared, {}, {}, {} });
            if (url_.scheme() == u"https"_s && target.scheme() != u"https"_s)
                return end_final(czech(QNetworkReply::InsecureRedirectError));
            if (!target.isValid() || target.host().isEmpty())
                return end_final(czech(QNetworkReply::ProtocolFailure));
            AttemptEnd redirect { AttemptEnd::Kind::redirect, {}, {}, {}, target };
            redirect.http_status = status;
            return end(std::move(redirect));
        }
        retry_after_ = parse_retry_after(reader_.header("retry-after"));
        if (status == 429) {
            // Waited out only when the host says the wall is down within the minute.
            AttemptEnd limited { AttemptEnd::Kind::final, DownloadResult::Status::rate_limited, {}, retry_after_, {} };
            if (retry_after_ && *retry_after_ <= kLongestRateLimitWait)
                limited.kind = AttemptEnd::Kind::transient;
            return end(std::move(limited));
        }
        const bool html = reader_.header("content-type").toLower().contains("text/html");
        if (transient_status(status))
            return end({ AttemptEnd::Kind::transient, {}, http_error(status), retry_after_, {} });
        if (!html && (status >= 400 || status < 200))
            return end_final(http_error(status));
        if (html) {
            // The page is read whole (up to a bound) and judged once it has come.
            page_mode_ = true;
            return start_framing(false);
        }

        const QByteArray coding = reader_.header("content-encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            return end_final(
                "Server poslal soubor v kódování " + coding.left(40).toStdString() + ", o které nebylo požádáno.");
        start_framing(true);
    }

    // Reads the framing of the answer's body; a file's also checks a resume against what is
    // on the disk.
    void start_framing(bool file)
    {
        const int status = reader_.status();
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

        if (!file) {
            // A page is never resumed into the file.
        } else if (from_ > 0 && status == 206) {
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

    // The body's bytes, gathered into the piece (a page's into the page).
    bool take_body(const char *data, qint64 size)
    {
        if (page_mode_) {
            page_.append(data, qsizetype(std::min<qint64>(size, kLongestPage - page_.size())));
            if (page_.size() >= kLongestPage) {
                end_page();
                return false;
            }
            return true;
        }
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
            page_ = QByteArray(piece_.constData(), qsizetype(std::min<qint64>(filled_, kLongestPage)));
            end_page();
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
        // What came of a page is read as it is: a refusal says so in its first bytes.
        if (page_mode_)
            return end_page();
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
        if (page_mode_)
            return end_page();
        if (ended_ || !write_piece())
            return;
        end({ AttemptEnd::Kind::complete, {}, {}, {}, {} });
    }

    void stalled()
    {
        end({ AttemptEnd::Kind::transient, {},
            "Vypršel čas spojení: server " + std::to_string((settings_.stall_timeout.count() + 999) / 1000)
                + "\u00A0s neposlal žádná data.",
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
                    + "\u00A0s méně než " + std::to_string(settings_.minimum_rate / 1024) + "\u00A0KiB/s).",
                {}, {} });
    }

    void too_large()
    {
        if (reader_.framing() == ResponseReader::Framing::length || state_.total > 0)
            return end_final("Server poslal víc dat, než ohlásil ("
                + std::to_string(state_.total > 0 ? state_.total : partial_.size() + filled_) + "\u00A0B).");
        end_final("Soubor bez ohlášené velikosti přesáhl " + std::to_string(settings_.max_unannounced_size >> 20)
            + "\u00A0MiB, stahování bylo zastaveno.");
    }

    // The host's reason phrase is English and says nothing the number does not.
    std::string http_error(int status) const
    {
        return "Server souborů odpověděl chybou HTTP " + std::to_string(status) + ".";
    }

    void end_page()
    {
        AttemptEnd page { AttemptEnd::Kind::page, DownloadResult::Status::html_page, {}, retry_after_, {} };
        page.http_status = reader_.status();
        page.page = std::move(page_);
        end(std::move(page));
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
    const Target target_;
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
    bool page_mode_ = false;
    QByteArray page_;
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
    // Where each new attempt starts: the address, or the form that Drive's warning page holds
    // once it has been sent.
    Target origin { request_.address, false, {} };
    Target target = origin;
    int failures = 0;
    int hops = 0;
    int forms = 0;
    for (;;) {
        if (cancelled_)
            return with_status(DownloadResult::Status::cancelled);
        const qint64 from = state.ranges ? partial.size() : 0;
        if (from > 0 && hops == 0)
            emit resuming(from, state.total);
        Attempt attempt(*this, settings, partial, state, from, target);
        abort_attempt_ = [&attempt] { attempt.cancel(); };
        AttemptEnd end = attempt.run();
        abort_attempt_ = nullptr;
        if (cancelled_)
            return with_status(DownloadResult::Status::cancelled);
        if (end.kind == AttemptEnd::Kind::complete)
            break;
        if (end.kind == AttemptEnd::Kind::redirect) {
            if (++hops > settings.max_redirects)
                return failure(czech(QNetworkReply::TooManyRedirectsError));
            // As a browser: only 307 and 308 send a form's body on.
            const bool keeps = target.post && (end.http_status == 307 || end.http_status == 308);
            target = Target { end.location, keeps, keeps ? target.body : QByteArray() };
            continue;
        }
        if (end.kind == AttemptEnd::Kind::page) {
            switch (classify_drive_page(end.http_status, end.page)) {
            case DrivePage::warning: {
                const FormRequest form = form_request(*download_form(end.page), target.url);
                if (forms >= settings.max_form_follows) {
                    qCInfo(lcDownload) << "Drive's warning page came again after" << forms << "forms sent";
                    return with_status(DownloadResult::Status::html_page);
                }
                if (!is_file_host_address(form.url)) {
                    qCInfo(lcDownload) << "Drive's warning page sends its form elsewhere:"
                                       << form.url.toString(QUrl::RemoveQuery);
                    return with_status(DownloadResult::Status::html_page);
                }
                ++forms;
                origin = Target { form.url, form.post, form.body };
                target = origin;
                hops = 0;
                continue;
            }
            case DrivePage::rate_limited:
                end.status = DownloadResult::Status::rate_limited;
                end.kind = end.retry_after && *end.retry_after <= kLongestRateLimitWait ? AttemptEnd::Kind::transient
                                                                                        : AttemptEnd::Kind::final;
                break;
            case DrivePage::quota:
                return with_status(DownloadResult::Status::quota);
            case DrivePage::malware:
                return with_status(DownloadResult::Status::malware);
            case DrivePage::not_found:
                return with_status(DownloadResult::Status::not_found);
            case DrivePage::other:
                return with_status(DownloadResult::Status::html_page);
            }
        }
        target = origin;
        hops = 0;
        if (end.kind == AttemptEnd::Kind::final) {
            DownloadResult result = failure(end.error);
            result.status = end.status;
            result.retry_after = end.retry_after;
            return result;
        }
        if (end.kind == AttemptEnd::Kind::restart) {
            // No more ranges from this host for this file: the next request asks for all of it.
            qCInfo(lcDownload) << "Resume refused:" << QString::fromStdString(end.error);
            state.ranges = false;
            continue;
        }
        const bool limited = end.status == DownloadResult::Status::rate_limited;
        const qint64 longest = limited ? kLongestRateLimitWait : settings.longest_retry_after;
        if (failures == settings.retries || (end.retry_after && *end.retry_after > longest)) {
            DownloadResult result = failure(end.error);
            result.status = limited ? end.status : DownloadResult::Status::failed;
            result.retry_after = end.retry_after;
            result.host_fault = !limited;
            return result;
        }
        const qint64 seconds = end.retry_after ? *end.retry_after : qint64(1) << failures;
        ++failures;
        emit retrying(
            QString::fromStdString(limited ? std::string("Google Drive dočasně odmítá stahování.") : end.error),
            seconds);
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
