#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace net {

// The limits of one download. The defaults are the application's; tests shorten the waits.
struct DownloadSettings {
    // How long a transfer may go without any progress (connecting, the TLS handshake, waiting
    // for headers or for the next bytes) before the attempt fails.
    std::chrono::milliseconds stall_timeout { 30000 };
    // Bytes per second that a transfer must average over rate_window, or it counts as stalled.
    qint64 minimum_rate = 1024;
    std::chrono::milliseconds rate_window { 60000 };
    // Further attempts after a transient failure, waiting 1, 2, 4 (or the host's Retry-After)
    // times retry_second before them.
    int retries = 3;
    std::chrono::milliseconds retry_second { 1000 };
    // The longest Retry-After honoured, in seconds; a host that asks for more fails at once.
    int longest_retry_after = 30;
    // The largest body taken when the host announces no length.
    qint64 max_unannounced_size = qint64(8) << 30;
    // A complete file smaller than this is no translation file.
    qint64 minimum_size = 512;
    // Redirects followed within one attempt.
    int max_redirects = 20;
    // Drive's warning page sent back as a browser sends it, at most this often for one file.
    int max_form_follows = 2;
};

struct DownloadRequest {
    // https (or http) address of the file.
    QUrl address;
    // Where the file goes once complete. Nothing is written there before: the body goes to a
    // partial file of its own beside it.
    std::filesystem::path destination;
    DownloadSettings settings;
};

struct DownloadResult {
    enum class Status {
        ok, // the file is complete at its destination
        failed, // `error` (Czech) says why
        html_page, // the host sent a web page instead of the file
        too_small, // complete, but `size` is below the settings' minimum_size
        cancelled,
        // Drive's refusals, each from its page or its answer:
        quota, // too many downloads of the file lately
        not_shared, // sent to the sign-in page: the file is not shared publicly
        not_found, // deleted, or a wrong id
        rate_limited, // Drive refuses the network for a while; `retry_after` when it said
        malware, // flagged and never handed over
    };
    Status status = Status::failed;
    std::string error;
    // For rate_limited: the seconds the host asked to wait, when it did.
    std::optional<qint64> retry_after;
    // For failed: the host (not this computer) kept failing: 5xx answers, broken or stalled
    // transfers, every attempt. Another source may serve the file.
    bool host_fault = false;
    // On success: the SHA-256 of the file's bytes as written (64 lower-case hex digits).
    std::string sha256;
    // The file's size: on success, and for too_small.
    qint64 size = 0;
};

// One file fetched over HTTPS into its destination: Drive's warning page followed by sending its
// form (only to the file host, at most max_form_follows times) and its refusals named, attempts with waits between
// them, a resume with Range where the host offers it, a stall time-out and a minimum rate. A body counts as complete
// only when it ends as the response framed it (its Content-Length met, a chunked body's last chunk, or TLS close_notify
// after a body with neither); anything else is a broken transfer and is retried. The socket is read no faster than the
// file is written, so memory stays flat whatever the host's speed.
//
// Construct and run() on the thread that does the download (the job's thread); it needs no
// event loop of its own. cancel() is safe from any thread.
class Download final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Download)

public:
    explicit Download(DownloadRequest request, QObject *parent = nullptr);
    ~Download() override;

    // Runs the whole download and returns once it is complete, has failed or was cancelled.
    // A failed or cancelled download leaves the destination as it was.
    DownloadResult run();

    // Abandons the transfer under way or the wait before the next attempt.
    void cancel();

    // The body is gathered into pieces of this size before each write and progress signal.
    static constexpr qint64 kPieceSize = 1024 * 1024;

signals:
    // After each piece reached the file: bytes of the whole file written so far, and the
    // file's announced size (0 when the host announced none).
    void progress(qint64 bytes, qint64 total);
    // A transient failure; the next attempt follows after a wait of `seconds` (in units of
    // the settings' retry_second).
    void retrying(const QString &reason, qint64 seconds);
    // The next attempt asks for the rest of the file from byte `from`.
    void resuming(qint64 from, qint64 total);

private:
    Q_INVOKABLE void abort_transfer();
    bool wait_before_retry(std::chrono::milliseconds pause);

    const DownloadRequest request_;
    std::atomic<bool> cancelled_ { false };
    std::mutex mutex_;
    std::condition_variable wake_;
    // Ends the attempt under way at once; set and called on the download's own thread only.
    std::function<void()> abort_attempt_;
};

} // namespace net
