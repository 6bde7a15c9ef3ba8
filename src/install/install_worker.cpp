#include "install/install_worker.h"

#include "install/core/download_digest.h"
#include "install/core/file_host.h"
#include "install/network.h"
#include "platform/file_ops.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslError>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using install_job::DownloadResult;

Q_LOGGING_CATEGORY(lcInstall, "preklady.install")

namespace {

std::atomic<qint64> stall_timeout_ms { 30000 };
std::atomic<qint64> retry_second_ms { 1000 };
std::atomic<qint64> rate_window_ms { 60000 };
std::atomic<qint64> max_unannounced_bytes { InstallWorker::kMaxUnannouncedSize };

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

long long percent(qint64 done, qint64 total)
{
    return static_cast<long long>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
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
        final, // the download fails
    };
    Kind kind = Kind::final;
    DownloadResult result;
    std::optional<qint64> retry_after;
};

// The body of one response streamed into the partial file in pieces of kPieceSize.
class Attempt final
{
public:
    Attempt(QNetworkReply &reply, PartialFile &partial, DownloadState &state, qint64 from, std::string label,
        const std::function<void(const std::string &)> &send)
        : reply_(reply)
        , partial_(partial)
        , state_(state)
        , from_(from)
        , label_(std::move(label))
        , send_(send)
        , piece_(InstallWorker::kPieceSize, Qt::Uninitialized)
    { }

    // metaDataChanged: once per redirect hop, then for the final answer, always before its body.
    // `final` when the transfer has ended, so that no further hop can follow.
    void headers_arrived(bool final = false)
    {
        if (started_ || stopped())
            return;
        const int status = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            if (!final)
                return; // a hop; the client follows it
            // A redirect the client did not follow (one without a usable target): its body is
            // no file.
            abort_on_stop_ = false;
            return stop(AttemptEnd::Kind::final,
                DownloadResult::failure(
                    "Server odpověděl přesměrováním (HTTP " + std::to_string(status) + "), které nelze následovat."));
        }
        // An error answer is already on its way to failing inside the client; aborting it as
        // well would report a second error. Its body is read and dropped instead.
        abort_on_stop_ = status < 400;
        if (transient_status(status)) {
            retry_after_ = parse_retry_after(reply_.rawHeader("Retry-After"));
            return stop(AttemptEnd::Kind::transient, DownloadResult::failure(http_error(status)));
        }
        if (reply_.rawHeader("Content-Type").toLower().contains("text/html"))
            return html_page();
        if (status >= 400)
            return stop(AttemptEnd::Kind::final, DownloadResult::failure(http_error(status)));

        if (from_ > 0 && status == 206) {
            // The rest of the file, but only when it is the rest of this very file.
            const auto range = parse_content_range(reply_.rawHeader("Content-Range"));
            if (!range || range->first != from_ || range->total != state_.total || range->last != state_.total - 1)
                return stop(AttemptEnd::Kind::restart,
                    DownloadResult::failure("Server navázal na přerušené stahování jinde, než skončilo."));
            started_ = true;
            return;
        }
        if (status == 206)
            return stop(AttemptEnd::Kind::final,
                DownloadResult::failure("Server poslal jen část souboru, o kterou nebylo požádáno."));
        // The whole file, also when a resume was asked for and the host ignored it.
        if (partial_.size() > 0 && !partial_.restart())
            return stop(AttemptEnd::Kind::final, DownloadResult::failure(partial_.error()));
        state_ = DownloadState {};
        if (reply_.hasRawHeader("Content-Length")) {
            const QByteArray announced = reply_.rawHeader("Content-Length").trimmed();
            const auto value = whole_number(announced);
            if (!value)
                return stop(AttemptEnd::Kind::final,
                    DownloadResult::failure("Server ohlásil neplatnou velikost souboru (Content-Length: "
                        + announced.left(40).toStdString() + ")."));
            state_.total = *value;
        }
        // Ranges count in the bytes as sent; a coded (compressed) body has no usable ones.
        state_.ranges = state_.total > 0 && !reply_.hasRawHeader("Content-Encoding")
            && reply_.rawHeader("Accept-Ranges").toLower().contains("bytes");
        const QByteArray etag = reply_.rawHeader("ETag").trimmed();
        state_.validator = etag.startsWith("W/") ? reply_.rawHeader("Last-Modified").trimmed() : etag;
        if (state_.validator.isEmpty())
            state_.validator = reply_.rawHeader("Last-Modified").trimmed();
        started_ = true;
    }

    // readyRead: gathers what arrived into the current piece, writing each full one.
    void data_arrived()
    {
        if (!started_)
            headers_arrived();
        // After a failure, and in a redirect's own body, the bytes are dropped as they come.
        if (stopped() || !started_) {
            received_ += reply_.bytesAvailable();
            reply_.skip(reply_.bytesAvailable());
            return;
        }
        const qint64 limit = state_.total > 0 ? state_.total : InstallWorker::max_unannounced_size();
        while (reply_.bytesAvailable() > 0) {
            const qint64 n = reply_.read(piece_.data() + filled_, InstallWorker::kPieceSize - filled_);
            if (n <= 0)
                break;
            received_ += n;
            filled_ += n;
            if (partial_.size() + filled_ > limit)
                return too_large();
            if (filled_ == InstallWorker::kPieceSize && !write_piece())
                return;
        }
    }

    // The rate check, every quarter of the rate window: the bytes of the last whole window must
    // reach kMinimumRate on average.
    void tick()
    {
        if (stopped())
            return;
        samples_.push_back(received_);
        if (samples_.size() > 5)
            samples_.pop_front();
        if (samples_.size() < 5)
            return;
        const qint64 window_ms = InstallWorker::rate_window().count();
        if ((samples_.back() - samples_.front()) * 1000 < InstallWorker::kMinimumRate * window_ms) {
            too_slow_ = true;
            reply_.abort();
        }
    }

    // After finished: the outcome.
    AttemptEnd finish(bool cancelled, bool certificate_rejected)
    {
        if (stopped())
            return end_;
        if (reply_.error() != QNetworkReply::NoError) {
            if (!started_ && reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
                headers_arrived(true);
                if (stopped())
                    return end_;
            }
            // What did arrive stays, for a resume.
            if (started_ && filled_ > 0 && !write_piece())
                return end_;
            if (reply_.error() == QNetworkReply::OperationCanceledError) {
                // abort() and the transfer time-out report the same code.
                if (cancelled)
                    return { AttemptEnd::Kind::final, DownloadResult::failure({}), {} };
                if (too_slow_)
                    return { AttemptEnd::Kind::transient,
                        DownloadResult::failure("Přenos byl příliš pomalý (za posledních "
                            + std::to_string(InstallWorker::rate_window().count() / 1000) + " s méně než "
                            + std::to_string(InstallWorker::kMinimumRate / 1024) + " KiB/s)."),
                        {} };
                return { AttemptEnd::Kind::transient,
                    DownloadResult::failure(
                        "Vypršel čas spojení: server " + std::to_string(stall_seconds()) + " s neposlal žádná data."),
                    {} };
            }
            return { transient_error(reply_.error()) ? AttemptEnd::Kind::transient : AttemptEnd::Kind::final,
                DownloadResult::failure(net::describe_error(reply_.error(), certificate_rejected).toStdString()), {} };
        }
        headers_arrived(true);
        data_arrived();
        if (stopped())
            return end_;
        if (filled_ > 0 && !write_piece())
            return end_;
        if (state_.total > 0 && partial_.size() < state_.total)
            return { AttemptEnd::Kind::transient,
                DownloadResult::failure(net::describe_error(QNetworkReply::RemoteHostClosedError, false).toStdString()),
                {} };
        return { AttemptEnd::Kind::complete, DownloadResult::success(), {} };
    }

private:
    static qint64 stall_seconds() { return (InstallWorker::stall_timeout().count() + 999) / 1000; }

    static std::string http_error_text(int status, const QByteArray &reason)
    {
        std::string why = "Server souborů odpověděl chybou HTTP " + std::to_string(status);
        if (!reason.isEmpty())
            why += " (" + reason.toStdString() + ")";
        return why + ".";
    }

    std::string http_error(int status) const
    {
        return http_error_text(status, reply_.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    }

    bool stopped() const { return stopped_; }

    void stop(AttemptEnd::Kind kind, DownloadResult result)
    {
        stopped_ = true;
        end_ = AttemptEnd { kind, std::move(result), retry_after_ };
        if (abort_on_stop_)
            reply_.abort();
    }

    void html_page()
    {
        send_("❌ Google Drive vrátil HTML místo souboru (" + label_ + ").");
        stop(AttemptEnd::Kind::final, DownloadResult::reported_failure());
    }

    void too_large()
    {
        if (state_.total > 0)
            return stop(AttemptEnd::Kind::final,
                DownloadResult::failure(
                    "Server poslal víc dat, než ohlásil (" + std::to_string(state_.total) + " B)."));
        stop(AttemptEnd::Kind::final,
            DownloadResult::failure("Soubor bez ohlášené velikosti přesáhl "
                + std::to_string(InstallWorker::max_unannounced_size() >> 20) + " MiB, stahování bylo zastaveno."));
    }

    bool write_piece()
    {
        if (partial_.size() == 0 && looks_like_html(QByteArrayView(piece_.constData(), filled_))) {
            html_page();
            return false;
        }
        if (!partial_.append(piece_.constData(), filled_)) {
            stop(AttemptEnd::Kind::final, DownloadResult::failure(partial_.error()));
            return false;
        }
        filled_ = 0;
        // JobManager::is_percent_message knows this form: while the window is busy, one job's
        // percentages in a row are relayed as the last of them.
        if (state_.total != 0)
            send_("⬇ Stahování " + label_ + "... " + std::to_string(percent(partial_.size(), state_.total)) + "%");
        return true;
    }

    QNetworkReply &reply_;
    PartialFile &partial_;
    DownloadState &state_;
    const qint64 from_;
    const std::string label_;
    const std::function<void(const std::string &)> &send_;
    QByteArray piece_;
    qint64 filled_ = 0;
    qint64 received_ = 0;
    std::deque<qint64> samples_ { 0 };
    bool started_ = false;
    bool abort_on_stop_ = true;
    bool too_slow_ = false;
    bool stopped_ = false;
    std::optional<qint64> retry_after_;
    AttemptEnd end_;
};

} // namespace

InstallWorker::InstallWorker(GameEntry game_, JobAction action_, QObject *parent)
    : QThread(parent)
    , game(std::move(game_))
    , action(action_)
{
    // The last thing that touches this object on the job's thread is the `finished` emission;
    // the destructor's acquire pairs with this, after wait().
    connect(
        this, &QThread::finished, this, [this] { finished_run_.store(true, std::memory_order_release); },
        Qt::DirectConnection);
}

InstallWorker::~InstallWorker()
{
    cancel();
    wait();
    finished_run_.load(std::memory_order_acquire);
}

void InstallWorker::cancel()
{
    cancelled_ = true;
    const std::lock_guard lock(reply_mutex_);
    cancel_wake_.notify_all();
    if (active_reply_ != nullptr)
        // By name: nothing allocated here is then freed on the job's thread, which keeps
        // ThreadSanitizer (blind to Qt's event queue) quiet.
        QMetaObject::invokeMethod(active_reply_, "abort", Qt::QueuedConnection);
}

void InstallWorker::set_stall_timeout(std::chrono::milliseconds timeout)
{
    stall_timeout_ms = timeout.count();
}

std::chrono::milliseconds InstallWorker::stall_timeout()
{
    return std::chrono::milliseconds(stall_timeout_ms.load());
}

void InstallWorker::set_retry_second(std::chrono::milliseconds second)
{
    retry_second_ms = second.count();
}

std::chrono::milliseconds InstallWorker::retry_second()
{
    return std::chrono::milliseconds(retry_second_ms.load());
}

void InstallWorker::set_rate_window(std::chrono::milliseconds window)
{
    rate_window_ms = std::max<qint64>(4, window.count());
}

std::chrono::milliseconds InstallWorker::rate_window()
{
    return std::chrono::milliseconds(rate_window_ms.load());
}

void InstallWorker::set_max_unannounced_size(qint64 bytes)
{
    max_unannounced_bytes = bytes;
}

qint64 InstallWorker::max_unannounced_size()
{
    return max_unannounced_bytes.load();
}

void InstallWorker::send(const std::string &message)
{
    emit progress(QString::fromStdString(message));
}

install_job::Hooks InstallWorker::hooks()
{
    install_job::Hooks hooks;
    hooks.send = [this](const std::string &message) { send(message); };
    hooks.download = [this](const std::string &url, const std::filesystem::path &dest, const std::string &label) {
        return _download_file(url, dest, label);
    };
    hooks.stop_requested = [this] { return cancelled_.load(); };
    return hooks;
}

void InstallWorker::run()
{
    bool ok = false;
    try {
        if (action == JobAction::recover)
            ok = install_job::recover_unfinished_job(game, [this](const std::string &message) { send(message); });
        else if (action == JobAction::uninstall)
            ok = do_uninstall();
        else if (action == JobAction::repair)
            ok = do_repair();
        else if (action == JobAction::update)
            ok = install_job::run_update(game, hooks());
        else
            ok = do_install();
    } catch (...) {
        send("❌ Chyba: Neočekávaná chyba úlohy.");
        ok = false;
    }
    emit done(ok);
}

bool InstallWorker::do_install()
{
    return install_job::run_install(game, hooks());
}

bool InstallWorker::do_repair()
{
    return install_job::run_repair(game, hooks());
}

bool InstallWorker::do_uninstall()
{
    return install_job::run_uninstall(game, hooks());
}

DownloadResult InstallWorker::cancelled_result()
{
    send("❌ Instalace byla zrušena.");
    return DownloadResult::reported_failure();
}

bool InstallWorker::wait_before_retry(std::chrono::milliseconds pause)
{
    std::unique_lock lock(reply_mutex_);
    return !cancel_wake_.wait_for(lock, pause, [this] { return cancelled_.load(); });
}

void InstallWorker::await_reply(QNetworkReply &reply, QEventLoop &loop)
{
    {
        const std::lock_guard lock(reply_mutex_);
        active_reply_ = &reply;
    }
    if (cancelled_)
        reply.abort();
    if (!reply.isFinished())
        loop.exec();
    const std::lock_guard lock(reply_mutex_);
    active_reply_ = nullptr;
}

DownloadResult InstallWorker::_download_file(
    const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label)
{
    const auto file_id = file_host::file_id_from_link(download_url);
    if (!file_id)
        return DownloadResult::failure("Odkaz na soubor " + label + " neobsahuje jeho identifikátor (id=).");
    if (cancelled_)
        return cancelled_result();

    PartialFile partial(dest_path);
    if (!partial.create())
        return DownloadResult::failure(partial.error());

    // A client of its own: no connection, cookie or cache shared with any other download.
    QNetworkAccessManager manager;
    const QUrl address = net::direct_download_url(QString::fromStdString(*file_id));
    const std::function<void(const std::string &)> sink = [this](const std::string &message) { send(message); };
    DownloadState state;
    int failures = 0;
    for (;;) {
        const qint64 from = state.ranges ? partial.size() : 0;
        QNetworkRequest request = net::file_get(address);
        request.setTransferTimeout(int(stall_timeout().count()));
        if (from > 0) {
            send("⏩ Navazuji na přerušené stahování " + label + " od " + std::to_string(percent(from, state.total))
                + "%...");
            request.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
            // Offsets count the bytes as sent: no content coding on the rest.
            request.setRawHeader("Accept-Encoding", "identity");
            if (!state.validator.isEmpty())
                request.setRawHeader("If-Range", state.validator);
        }
        const std::unique_ptr<QNetworkReply> reply(manager.get(request));
        // Right after get(): the client then reads no further ahead of us than one piece.
        reply->setReadBufferSize(kPieceSize);

        Attempt attempt(*reply, partial, state, from, label, sink);
        bool certificate_rejected = false;
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] { attempt.headers_arrived(); });
        connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] { attempt.data_arrived(); });
        connect(reply.get(), &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
            certificate_rejected = true;
            qCInfo(lcInstall) << "TLS verification failed:" << errors;
        });
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer rate_check;
        rate_check.setInterval(int(rate_window().count() / 4));
        connect(&rate_check, &QTimer::timeout, &loop, [&] { attempt.tick(); });
        rate_check.start();
        await_reply(*reply, loop);
        rate_check.stop();

        const AttemptEnd end = attempt.finish(cancelled_, certificate_rejected);
        if (cancelled_)
            return cancelled_result();
        switch (end.kind) {
        case AttemptEnd::Kind::complete:
            break;
        case AttemptEnd::Kind::final:
            return end.result;
        case AttemptEnd::Kind::restart:
            // No more ranges from this host for this file: the next request asks for all of it.
            qCInfo(lcInstall) << "Resume refused:" << QString::fromStdString(end.result.error);
            state.ranges = false;
            continue;
        case AttemptEnd::Kind::transient: {
            if (failures == kRetries || (end.retry_after && *end.retry_after > kLongestRetryAfter))
                return end.result;
            const qint64 seconds = end.retry_after ? *end.retry_after : qint64(1) << failures;
            ++failures;
            send("🔄 " + end.result.error + " Další pokus o stažení " + label + " za " + std::to_string(seconds)
                + " s...");
            if (!wait_before_retry(retry_second() * seconds))
                return cancelled_result();
            continue;
        }
        }
        break;
    }

    if (partial.size() < kMinimumFileSize) {
        send("❌ Stažený soubor " + label + " je příliš malý (" + std::to_string(partial.size()) + " B).");
        return DownloadResult::reported_failure();
    }
    std::string digest = partial.digest();
    if (!partial.commit())
        return DownloadResult::failure(partial.error());
    return DownloadResult::success(std::move(digest));
}
