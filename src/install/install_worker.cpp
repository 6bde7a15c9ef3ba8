#include "install/install_worker.h"

#include "install/core/file_host.h"
#include "install/network.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using install_job::DownloadResult;

Q_LOGGING_CATEGORY(lcInstall, "preklady.install")

namespace {

std::atomic<qint64> stall_timeout_ms { 30000 };

QString path_text(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(text.data()), qsizetype(text.size()));
}

// The body of one response streamed into a file in pieces of kPieceSize.
class Transfer final
{
public:
    Transfer(QNetworkReply &reply, const std::filesystem::path &dest, std::string label,
        const std::function<void(const std::string &)> &send)
        : reply_(reply)
        , dest_(dest)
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
            // no file, and what is in the cache from before must not pass for one.
            abort_on_stop_ = false;
            return stop(DownloadResult::failure(
                "Server odpověděl přesměrováním (HTTP " + std::to_string(status) + "), které nelze následovat."));
        }
        // An error answer is already on its way to failing inside the client; aborting it as
        // well would report a second error. Its body is read and dropped instead.
        abort_on_stop_ = status < 400;

        const QByteArray type = reply_.rawHeader("Content-Type");
        if (type.contains("text/html")) {
            send_("❌ Google Drive vrátil HTML místo souboru (" + label_ + ").");
            return stop(DownloadResult::reported_failure());
        }
        if (status >= 400) {
            const QByteArray reason = reply_.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            std::string why = "Server souborů odpověděl chybou HTTP " + std::to_string(status);
            if (!reason.isEmpty())
                why += " (" + reason.toStdString() + ")";
            return stop(DownloadResult::failure(why + "."));
        }
        if (reply_.hasRawHeader("Content-Length")) {
            const QByteArray announced = reply_.rawHeader("Content-Length").trimmed();
            bool whole = !announced.isEmpty();
            for (const char c : announced)
                whole = whole && c >= '0' && c <= '9';
            const qint64 value = whole ? announced.toLongLong(&whole) : 0;
            if (!whole)
                return stop(DownloadResult::failure("Server ohlásil neplatnou velikost souboru (Content-Length: "
                    + announced.left(40).toStdString() + ")."));
            total_ = value;
        }

        file_.setFileName(path_text(dest_));
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return stop(DownloadResult::failure("Nelze zapsat soubor " + path_text(dest_).toStdString() + " ("
                + file_.errorString().toStdString() + ")."));
        started_ = true;
    }

    // readyRead: gathers what arrived into the current piece, writing each full one.
    void data_arrived()
    {
        if (!started_)
            headers_arrived();
        // After a failure, and in a redirect's own body, the bytes are dropped as they come.
        if (stopped() || !started_) {
            reply_.skip(reply_.bytesAvailable());
            return;
        }
        while (reply_.bytesAvailable() > 0) {
            const qint64 n = reply_.read(piece_.data() + filled_, InstallWorker::kPieceSize - filled_);
            if (n <= 0)
                break;
            filled_ += n;
            if (filled_ == InstallWorker::kPieceSize && !write_piece())
                return;
        }
    }

    // After finished: the outcome.
    DownloadResult finish(bool cancelled, bool certificate_rejected)
    {
        if (stopped())
            return *outcome_;
        if (reply_.error() != QNetworkReply::NoError) {
            if (reply_.error() == QNetworkReply::OperationCanceledError) {
                // abort() and the transfer time-out report the same code; only cancel() aborts.
                if (cancelled)
                    return DownloadResult::failure("Stahování bylo zrušeno.");
                return DownloadResult::failure(
                    "Vypršel čas spojení: server " + std::to_string(stall_seconds()) + " s neposlal žádná data.");
            }
            return DownloadResult::failure(net::describe_error(reply_.error(), certificate_rejected).toStdString());
        }
        headers_arrived(true);
        data_arrived();
        if (stopped())
            return *outcome_;
        if (filled_ > 0 && !write_piece())
            return *outcome_;
        file_.close();
        const qint64 size = QFile(path_text(dest_)).size();
        if (size < InstallWorker::kMinimumFileSize) {
            send_("❌ Stažený soubor " + label_ + " je příliš malý (" + std::to_string(size) + " B).");
            return DownloadResult::reported_failure();
        }
        return DownloadResult::success();
    }

private:
    static qint64 stall_seconds() { return (InstallWorker::stall_timeout().count() + 999) / 1000; }

    bool stopped() const { return outcome_.has_value(); }

    void stop(DownloadResult outcome)
    {
        outcome_ = std::move(outcome);
        file_.close();
        if (abort_on_stop_)
            reply_.abort();
    }

    bool write_piece()
    {
        // A piece goes to the file in a few smaller writes: measured here, the kernel copies a
        // single 1 MiB write several times slower than the same bytes in 256 KiB writes.
        constexpr qint64 kWriteSize = 256 * 1024;
        for (qint64 done = 0; done < filled_;) {
            const qint64 n = std::min(kWriteSize, filled_ - done);
            if (file_.write(piece_.constData() + done, n) != n) {
                stop(DownloadResult::failure("Nelze zapsat soubor " + path_text(dest_).toStdString() + " ("
                    + file_.errorString().toStdString() + ")."));
                return false;
            }
            done += n;
        }
        downloaded_ += filled_;
        filled_ = 0;
        if (total_ != 0) {
            const auto pct
                = static_cast<long long>(static_cast<double>(downloaded_) / static_cast<double>(total_) * 100.0);
            send_("⬇ Stahování " + label_ + "... " + std::to_string(pct) + "%");
        }
        return true;
    }

    QNetworkReply &reply_;
    const std::filesystem::path dest_;
    const std::string label_;
    const std::function<void(const std::string &)> &send_;
    QByteArray piece_;
    qint64 filled_ = 0;
    qint64 downloaded_ = 0;
    qint64 total_ = 0;
    QFile file_;
    bool started_ = false;
    bool abort_on_stop_ = true;
    std::optional<DownloadResult> outcome_;
};

} // namespace

InstallWorker::InstallWorker(GameEntry game_, QString action_, QObject *parent)
    : QThread(parent)
    , game(std::move(game_))
    , action(std::move(action_))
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
        ok = action == u"uninstall"_s ? do_uninstall() : do_install();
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

bool InstallWorker::do_uninstall()
{
    return install_job::run_uninstall(game, hooks());
}

DownloadResult InstallWorker::_download_file(
    const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label)
{
    const auto file_id = file_host::file_id_from_link(download_url);
    if (!file_id)
        return DownloadResult::failure("Odkaz na soubor " + label + " neobsahuje jeho identifikátor (id=).");
    if (cancelled_)
        return DownloadResult::failure("Stahování bylo zrušeno.");

    // A client of its own: no connection, cookie or cache shared with any other download.
    QNetworkAccessManager manager;
    QNetworkRequest request = net::file_get(net::direct_download_url(QString::fromStdString(*file_id)));
    request.setTransferTimeout(int(stall_timeout().count()));
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Right after get(): the client then reads no further ahead of us than one piece.
    reply->setReadBufferSize(kPieceSize);

    const std::function<void(const std::string &)> sink = [this](const std::string &message) { send(message); };
    Transfer transfer(*reply, dest_path, label, sink);
    bool certificate_rejected = false;
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] { transfer.headers_arrived(); });
    connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] { transfer.data_arrived(); });
    connect(reply.get(), &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
        certificate_rejected = true;
        qCInfo(lcInstall) << "TLS verification failed:" << errors;
    });
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    {
        const std::lock_guard lock(reply_mutex_);
        active_reply_ = reply.get();
    }
    if (cancelled_)
        reply->abort();
    if (!reply->isFinished())
        loop.exec();
    {
        const std::lock_guard lock(reply_mutex_);
        active_reply_ = nullptr;
    }
    return transfer.finish(cancelled_, certificate_rejected);
}
