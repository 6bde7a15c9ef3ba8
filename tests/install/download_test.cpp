/*
 * Drives net::Download against a local test host and judges it by its result, the events it sends,
 * the requests the host saw and the files left in the folder. A case serves a prepared response
 * under a file id, runs the download through fetch() and compares the record that comes back. The
 * host and the base settings are shared by the whole class, while init() gives a fresh folder and
 * destination to every row. Since the host lives on between cases, requests are counted as the
 * difference from a number taken before the download. Expected texts and event lists depend on the
 * short times and limits set in initTestCase(), so those values and the tables have to change
 * together.
 */
#include "child_process.h"
#include "file_host.h"
#include "install/download.h"
#include "small_disk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using Response = TestFileHost::Response;
using Status = net::DownloadResult::Status;

namespace {

// What one download did: its result, and its signals in order, as text:
// "progress {bytes}/{total}", "retry {seconds} s: {reason}", "resume {from}/{total}".
struct DownloadRecord {
    net::DownloadResult result;
    QStringList events;

    // Used with "retry " to count the retries; a prefix is enough because the rest of the event
    // holds the seconds and the reason.
    QStringList starting_with(const QString &prefix) const
    {
        QStringList list;
        for (const QString &e : events) {
            if (e.startsWith(prefix))
                list << e;
        }
        return list;
    }
};

// Runs one download on a thread of its own, as the job does. When `cancel_on` is given, the
// test's thread cancels the download as soon as an event starting with it was sent.
DownloadRecord fetch(
    const QString &address, const QString &dest, const net::DownloadSettings &settings, const QString &cancel_on = {})
{
    // The worker thread captures all of these locals by reference, so fetch() may not return
    // before thread->wait(). Everything down to `finished` is guarded by `mutex`.
    DownloadRecord record;
    std::mutex mutex;
    std::condition_variable changed;
    // Points to the worker's Download only between its construction and the end of run(); null
    // before and after, so that the test's thread never reaches a destroyed object.
    net::Download *running = nullptr;
    bool trigger = false;
    bool finished = false;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        // Built inside the thread's function, so the object belongs to the worker thread. Signals
        // it emits there reach the lambdas below as direct calls, which keeps the events in the
        // order they were sent.
        net::Download download({ QUrl(address), std::filesystem::path(dest.toStdU16String()), settings });
        const auto note = [&](const QString &event) {
            const std::lock_guard lock(mutex);
            record.events << event;
            // Once set, the trigger stays set, so it does not matter if more events arrive before
            // the test's thread wakes up.
            if (!cancel_on.isEmpty() && event.startsWith(cancel_on))
                trigger = true;
            changed.notify_all();
        };
        QObject::connect(&download, &net::Download::progress, &download,
            [&](qint64 bytes, qint64 total) { note(u"progress %1/%2"_s.arg(bytes).arg(total)); });
        QObject::connect(&download, &net::Download::retrying, &download,
            [&](const QString &reason, qint64 seconds) { note(u"retry %1 s: %2"_s.arg(seconds).arg(reason)); });
        QObject::connect(&download, &net::Download::resuming, &download,
            [&](qint64 from, qint64 total) { note(u"resume %1/%2"_s.arg(from).arg(total)); });
        {
            // Published before run(): the first event may already set the trigger, and the test's
            // thread then needs the pointer to cancel.
            const std::lock_guard lock(mutex);
            running = &download;
        }
        // run() is called without the lock, because note() takes the same non-recursive mutex for
        // every event and would otherwise deadlock.
        net::DownloadResult result = download.run();
        // This lock is declared after `download`, so it is released before `download` is
        // destroyed. The pointer is therefore cleared while the object still exists, and a
        // cancel() made under the lock on the other thread has returned by then.
        const std::lock_guard lock(mutex);
        running = nullptr;
        record.result = std::move(result);
        finished = true;
        changed.notify_all();
    }));
    thread->start();
    {
        std::unique_lock lock(mutex);
        // The predicate looks at state and not at the wake-up itself, so a notification sent
        // before the wait began is not lost. With an empty `cancel_on` the trigger is never set
        // and the wait ends only with `finished`.
        changed.wait(lock, [&] { return finished || trigger; });
        // Both flags can be true if the download ended right after the triggering event; there is
        // nothing left to cancel then.
        if (!finished && running != nullptr)
            running->cancel();
    }
    // Outside the block above on purpose: the worker needs the mutex for its last events and its
    // result, so waiting for it with the lock held would hang.
    thread->wait();
    // Under the lock: ThreadSanitizer cannot see the ordering of Qt's wait().
    const std::lock_guard lock(mutex);
    return record;
}

// A missing or unreadable file reads as empty. The callers compare with content that is not empty,
// so the comparison also proves that the file is there.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check returns from this helper only: the test is marked as failed, but the caller's
// next lines still run.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Where the download is pointed for one case.
enum class Host { test, refused, untrusted, wrong_name, silent };

} // namespace

// The data tables hold these two types as columns, so addColumn and QFETCH have to know them as Qt
// metatypes.
Q_DECLARE_METATYPE(TestFileHost::Response)
Q_DECLARE_METATYPE(Host)

// Rows whose outcome turns on seeing the host end the connection. Wine's schannel reports no
// end of a TLS connection, neither close_notify nor the close itself, so under Wine these end
// by the stall time-out instead (still a failure, never a file); they are judged natively.
static bool end_cannot_be_seen()
{
#ifdef Q_OS_WIN
    // These must match the row names letter for letter, and they come from three tables: succeeds,
    // the faults and the transient faults. A row renamed there but not here is no longer skipped
    // on Windows.
    static const QStringList kEndsByClose { u"no Content-Length, ended by close_notify: no total"_s,
        u"<HTML> after blank lines, no length"_s, u"fewer bytes than announced, every time"_s,
        u"chunked, cut short with close_notify, every time"_s, u"no length, cut without close_notify, then whole"_s };
    return kEndsByClose.contains(QString::fromUtf8(QTest::currentDataTag()));
#else
    return false;
#endif
}

// Qt Test runs the private slots as tests. A slot named like another plus `_data` fills that one's
// table, and the test then runs once for each row; initTestCase() runs once before them all,
// init() before every row.
class DownloadTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
        // The 2 s here are part of the expected time-out message, and each row that stalls on
        // every attempt waits this long once per request.
        settings.stall_timeout = std::chrono::milliseconds(2000);
        // The length of one "second" of a retry wait. Events still name the nominal seconds, so
        // "retry 4 s" stands for a real wait of about 40 ms.
        settings.retry_second = std::chrono::milliseconds(10);
        // 16 MiB, the figure in the expected message of the endless body. Rows that succeed
        // without a Content-Length have to stay below it; the largest is the 4 MiB resume file.
        settings.max_unannounced_size = 16 << 20;
    }

    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder, so
        // listing() starts out empty for every row.
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        dest = folder->path() + u"/resources.assets"_s;
    }

    void succeeds_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("progress");
        // The smallest size accepted: the fault table has 511 bytes ending as too_small.
        const QByteArray bytes512 = TestFileHost::pattern(3, 512);
        QTest::newRow("exactly 512 bytes")
            << Response::bytes(bytes512) << bytes512 << QStringList { u"progress 512/512"_s };
        // With neither a length nor chunks, only the end of the connection tells that the body is
        // complete. 600000 bytes are less than 1 MiB, so the one progress event is the final one,
        // with 0 for the unknown total.
        QTest::newRow("no Content-Length, ended by close_notify: no total")
            << Response::pattern(4, 600000).without_content_length() << TestFileHost::pattern(4, 600000)
            << QStringList { u"progress 600000/0"_s };
        // Progress goes by whole MiB and not by the host's chunks: these end at 700000, 1400000
        // and 1500000, yet the events come at 1048576 and at the end.
        QTest::newRow("chunked: no total")
            << Response::pattern(5, 1500000).chunked().with_chunk_size(700000) << TestFileHost::pattern(5, 1500000)
            << QStringList { u"progress 1048576/0"_s, u"progress 1500000/0"_s };
        QTest::newRow("203 is no failure")
            << Response::bytes(bytes512).with_status(203) << bytes512 << QStringList { u"progress 512/512"_s };
    }

    void succeeds()
    {
        if (end_cannot_be_seen())
            QSKIP("Wine's schannel reports no end of a TLS connection");
        QFETCH(Response, response);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, progress);
        host.serve(u"ok"_s, response);

        const DownloadRecord record = fetch(host.download_url(u"ok"_s), dest, settings);
        QCOMPARE(int(record.result.status), int(Status::ok));
        // The whole list is compared, so an unexpected retry or resume fails the row even if the
        // file is right.
        QCOMPARE(record.events, progress);
        QCOMPARE(read_file(dest), expected);
        // The digest covers the bytes as written.
        QCOMPARE(QByteArray::fromStdString(record.result.sha256),
            QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex());
        QCOMPARE(listing(), QStringList { u"resources.assets"_s });
    }

    void redirectChainIsFollowed()
    {
        host.serve(u"hop1"_s, Response::redirect_to(u"hop2"_s, 302));
        // The HTML type on a redirect must not count as an HTML page: only the final response is
        // judged as the file.
        host.serve(u"hop2"_s, Response::redirect_to(u"hop3"_s, 303).with_content_type(u"text/html; charset=UTF-8"_s));
        host.serve(u"hop3"_s, Response::redirect_to(u"final"_s, 307));
        host.serve(u"final"_s, Response::pattern(9, 2621440));

        const DownloadRecord record = fetch(host.download_url(u"hop1"_s), dest, settings);
        QCOMPARE(int(record.result.status), int(Status::ok));
        // 2621440 bytes are 2.5 MiB, hence events at 1 MiB, at 2 MiB and at the end. None of them
        // comes from the hops.
        QCOMPARE(record.events,
            (QStringList {
                u"progress 1048576/2621440"_s, u"progress 2097152/2621440"_s, u"progress 2621440/2621440"_s }));
        QCOMPARE(TestFileHost::file_sha256(dest), TestFileHost::pattern_sha256(9, 2621440));
    }

    void faultsFailAndLeaveTheDestination_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<Host>("where");
        QTest::addColumn<int>("status");
        // The error; several allowed ones are given one a line.
        QTest::addColumn<QString>("error");
        // Requests the host sees: the first, plus one for each retry; -1 for another host.
        QTest::addColumn<int>("requests");

        // The messages are compared character for character, including the no-break space between
        // number and unit.
        const QString timed_out = u"Vypršel čas spojení: server 2\u00A0s neposlal žádná data."_s;
        const QString closed = u"Server nečekaně ukončil spojení."_s;
#ifdef Q_OS_WIN
        // Wine's sockets pass a reset in the middle of a TLS record on as silence now and then,
        // and then the stall timer is what ends the attempt: either answer (one per line) is right.
        const QString reset = closed + u'\n' + timed_out;
#else
        const QString reset = closed;
#endif
        const QString untrusted = u"Certifikát serveru není důvěryhodný, spojení bylo odmítnuto."_s;
        // Both this page and the plain body below are well over 512 bytes, so a row using them
        // cannot end as too_small instead of for its own reason.
        const QByteArray page = "<!DOCTYPE html><html>" + QByteArray(3000, ' ') + "</html>";
        const QByteArray plain(2048, 'e');
        // The requests the host sees when every attempt fails in a way worth repeating: the first
        // one plus the configured retries. Rows with 1 here are faults that another attempt is not
        // expected to mend.
        const int retried = 1 + settings.retries;
        const int html = int(Status::html_page);
        const int failed = int(Status::failed);
        const int small = int(Status::too_small);

        QTest::newRow("HTML page") << Response::bytes(page).with_content_type(u"text/html; charset=utf-8"_s)
                                   << Host::test << html << QString() << 1;
        // The body is plain letters, so the header alone has to give the page away, here as the
        // second of two types in one value.
        QTest::newRow("text/html inside another type")
            << Response::bytes(plain).with_content_type(u"application/octet-stream, text/html"_s) << Host::test << html
            << QString() << 1;
        QTest::newRow("TEXT/HTML") << Response::bytes(plain).with_content_type(u"TEXT/HTML"_s) << Host::test << html
                                   << QString() << 1;
        // The opposite case: the header claims a binary file and only the start of the body shows
        // that it is a page.
        QTest::newRow("HTML body labelled as binary")
            << Response::bytes(page).with_content_type(u"application/octet-stream"_s) << Host::test << html << QString()
            << 1;
        QTest::newRow("<HTML> after blank lines, no length")
            << Response::bytes("\r\n \t\n<HTML lang=\"cs\">" + QByteArray(5000, 'x')).without_content_length()
            << Host::test << html << QString() << 1;
        // For the too_small rows the error column holds the received size as text and not a
        // message.
        QTest::newRow("511 bytes") << Response::pattern(1, 511) << Host::test << small << u"511"_s << 1;
        QTest::newRow("empty body") << Response::bytes({}) << Host::test << small << u"0"_s << 1;
        QTest::newRow("404 asked once") << Response::bytes(plain).with_status(404).with_content_type(u"text/plain"_s)
                                        << Host::test << failed << u"Server souborů odpověděl chybou HTTP 404."_s << 1;
        QTest::newRow("403 asked once") << Response::bytes(plain).with_status(403) << Host::test << failed
                                        << u"Server souborů odpověděl chybou HTTP 403."_s << 1;
        QTest::newRow("500 every time, with a binary body")
            << Response::bytes(plain).with_status(500) << Host::test << failed
            << u"Server souborů odpověděl chybou HTTP 500."_s << retried;
        // One second over the longest wait accepted, so the download gives up after one request.
        // The cancel test uses 30, which is still waited for.
        QTest::newRow("503 asking for more than 30 s")
            << Response::bytes(plain).with_status(503).with_header(u"Retry-After"_s, u"31"_s) << Host::test << failed
            << u"Server souborů odpověděl chybou HTTP 503."_s << 1;
        QTest::newRow("redirect without a target")
            << Response::bytes(plain).with_status(300) << Host::test << failed
            << u"Server odpověděl přesměrováním (HTTP 300), které nelze následovat."_s << 1;
        QTest::newRow("redirect to plain http")
            << Response::bytes({}).with_status(302).with_header(u"Location"_s, u"http://127.0.0.1:9/download?id=x"_s)
            << Host::test << failed << u"Server přesměroval na nezabezpečenou adresu."_s << 1;
        QTest::newRow("Content-Length not a number")
            << Response::pattern(2, 4000).with_content_length(u"12abc"_s) << Host::test << failed
            << u"Server ohlásil neplatnou velikost souboru (Content-Length: 12abc)."_s << 1;
        // Asked for the bytes as stored, a host that codes them anyway sends no file of ours.
        QTest::newRow("gzip although not asked for")
            << Response::pattern(5, 3 * 1024 * 1024).gzipped() << Host::test << failed
            << u"Server poslal soubor v kódování gzip, o které nebylo požádáno."_s << 1;
        // Not retried, unlike the row with fewer bytes than announced: a body of 3000 bytes under
        // a length of 1000 fails at the first attempt.
        QTest::newRow("more bytes than announced")
            << Response::pattern(6, 3000).with_content_length(u"1000"_s) << Host::test << failed
            << u"Server poslal víc dat, než ohlásil (1000\u00A0B)."_s << 1;
        // A body of 1 TiB stands in for an endless one; the limit on unannounced sizes has to stop
        // it at 16 MiB.
        QTest::newRow("endless body without a length")
            << Response::pattern(2, qint64(1) << 40).without_content_length() << Host::test << failed
            << u"Soubor bez ohlášené velikosti přesáhl 16\u00A0MiB, stahování bylo zastaveno."_s << 1;
        QTest::newRow("fewer bytes than announced, every time")
            << Response::pattern(2, 4000).with_content_length(u"9000"_s) << Host::test << failed << closed << retried;
        // Without close_notify the end of the connection may be anyone's: the body is cut.
        QTest::newRow("no length, ended without close_notify, every time")
            << Response::pattern(2, 4096).without_content_length().without_close_notify() << Host::test << failed
            << closed << retried;
        // Chunked bodies mark their own end, so a clean close after 1.5 of 3 MiB is still a cut,
        // even with close_notify.
        QTest::newRow("chunked, cut short with close_notify, every time")
            << Response::pattern(2, 3 << 20).chunked().close_after(1536 * 1024) << Host::test << failed << closed
            << retried;
        QTest::newRow("connection dropped mid-body, every time")
            << Response::pattern(2, 5 << 20).drop_after(1572864) << Host::test << failed << reset << retried;
        QTest::newRow("stall mid-body, every time")
            << Response::pattern(2, 5 << 20).stall_after(1572864) << Host::test << failed << timed_out << retried;
        QTest::newRow("request never answered") << Response::hang() << Host::test << failed << timed_out << retried;
        // From here on another port answers, so the response of the row is never sent, and -1
        // turns off the counting of requests and retries.
        QTest::newRow("host silent after connecting")
            << Response::pattern(2, 4000) << Host::silent << failed << timed_out << -1;
        QTest::newRow("connection refused")
            << Response::pattern(2, 4000) << Host::refused << failed << u"Server odmítl spojení."_s << -1;
        QTest::newRow("untrusted certificate")
            << Response::pattern(2, 4000) << Host::untrusted << failed << untrusted << -1;
        QTest::newRow("certificate for another host name")
            << Response::pattern(2, 4000) << Host::wrong_name << failed << untrusted << -1;
    }

    // Whatever went wrong: a file from before at the destination stays as it was, and no
    // partial file is left behind.
    void faultsFailAndLeaveTheDestination()
    {
        if (end_cannot_be_seen())
            QSKIP("Wine's schannel reports no end of a TLS connection");
        QFETCH(Response, response);
        QFETCH(Host, where);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(int, requests);

        // Not empty, so read_file() below can tell the untouched file from a missing one.
        const QByteArray stale = "an earlier download " + QByteArray(1000, '-');
        write_file(dest, stale);
        host.serve(u"fault"_s, response);
        QString base = host.base_url();
        switch (where) {
        case Host::test:
            break;
        case Host::refused:
            base = TestFileHost::refused_base_url();
            break;
        case Host::untrusted:
            base = host.untrusted_base_url();
            break;
        case Host::wrong_name:
            base = host.wrong_name_base_url();
            break;
        case Host::silent:
            base = host.silent_base_url();
            break;
        }
        QUrl address(host.download_url(u"fault"_s));
        const QUrl other(base);
        // Only the port is taken from the other address; host name, path and query stay those of
        // the test host. What differs between the cases is thus just who answers on that port.
        address.setPort(other.port());

        // The rows share the id "fault" on one host, so only the requests added by this row may be
        // counted.
        const qsizetype before = requests_for(u"fault"_s);
        const DownloadRecord record = fetch(address.toString(), dest, settings);
        QCOMPARE(int(record.result.status), status);
        if (status == int(Status::too_small))
            QCOMPARE(QString::number(record.result.size), error);
        else
            QVERIFY2(
                error.split(u'\n').contains(QString::fromStdString(record.result.error)), record.result.error.c_str());
        if (requests >= 0) {
            QCOMPARE(requests_for(u"fault"_s) - before, requests);
            // Each retry event goes with exactly one more request: 1 request means no retry event.
            QCOMPARE(record.starting_with(u"retry "_s).size(), requests - 1);
        }
        QCOMPARE(read_file(dest), stale);
        QCOMPARE(listing(), QStringList { u"resources.assets"_s });
    }

    // A destination on a full disk: the download fails in Czech words, not the toolkit's
    // English ("Unknown error").
    void aFullDiskFailsInCzech()
    {
        const QString full = folder->path() + u"/full"_s;
        QVERIFY(QDir().mkpath(full));
        // 64 KiB of room for a body of 1 MiB: the write has to fail part of the way through.
        const SmallDisk disk(full.toStdString(), 64 * 1024);
        if (!disk.unavailable_reason().empty())
            QSKIP(disk.unavailable_reason().c_str());
        host.serve(u"full"_s, Response::pattern(7, 1 << 20));

        const QString target = full + u"/resources.assets"_s;
        const DownloadRecord record = fetch(host.download_url(u"full"_s), target, settings);
        QCOMPARE(int(record.result.status), int(Status::failed));
        QCOMPARE(QString::fromStdString(record.result.error),
            u"Nelze zapsat soubor "_s + QDir::toNativeSeparators(target) + u" (na disku není dost místa)."_s);
        // Lists the small disk and not the usual folder, since a partial file would be left next
        // to the target.
        QCOMPARE(QDir(full).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList {});
    }

    void transientFaultsAreRetriedAndResumed_data()
    {
        QTest::addColumn<Response>("response");
        // The Range header of each request in turn ("" for none).
        QTest::addColumn<QStringList>("ranges");
        // Events that must be among the download's, in this order; one ending in a blank names
        // the start of the event only.
        QTest::addColumn<QStringList>("events");

        // For 4 MiB the half is 2097152, so the second request is expected to ask for
        // "bytes=2097152-".
        const qint64 half = kResumeSize / 2;
        const QString range = u"bytes=%1-"_s.arg(half);
        // The offset is left open: see the comparison of the ranges below.
        const QString resumed = u"resume "_s;
#ifdef Q_OS_WIN
        // Wine's schannel reports no end of a TLS connection: the stall timer notices it instead,
        // and the download is retried and resumed all the same.
        const QString closed_retry = u"retry "_s;
#else
        const QString closed_retry = u"retry 1 s: Server nečekaně ukončil spojení."_s;
#endif
        const QString whole = u"progress %1/%1"_s.arg(kResumeSize);
        // The event "progress 1048576/4194304". Found after a resume event, it proves that
        // counting began again from zero, because a download that really went on from the half has
        // passed this point already.
        const QString quarter = u"progress %1/%2"_s.arg(kResumeSize / 4).arg(kResumeSize);
        const auto file = [] { return Response::pattern(kResumeSeed, kResumeSize); };
        using Ranges = Response::Ranges;

        // The host offers ranges and closes after 2 of the 4 announced MiB; the second request
        // then asks for the rest only.
        QTest::newRow("drop at half resumes from the half")
            << Response::sequence(
                   { file().with_ranges(Ranges::honour).close_after(half), file().with_ranges(Ranges::honour) })
            << QStringList { QString(), range } << QStringList { closed_retry, resumed, whole };
#ifdef Q_OS_WIN
        // Wine's sockets pass a reset in the middle of a TLS record on as silence now and then,
        // and then the stall timer notices it; either way the download is retried and resumes.
        const QString reset_retry = u"retry "_s;
#else
        const QString reset_retry = closed_retry;
#endif
        // An empty list of ranges selects the looser check in the test, as the place where a reset
        // cuts the data is not fixed.
        QTest::newRow("reset mid-body resumes") << Response::sequence(
            { file().with_ranges(Ranges::honour).drop_after(half), file().with_ranges(Ranges::honour) })
                                                << QStringList() << QStringList { reset_retry };
        // The resume is announced and the Range sent, but the host answers with the whole file, so
        // the progress starts over without a third request.
        QTest::newRow("host ignoring Range: whole file again")
            << Response::sequence(
                   { file().with_ranges(Ranges::ignore).close_after(half), file().with_ranges(Ranges::ignore) })
            << QStringList { QString(), range } << QStringList { closed_retry, resumed, quarter };
        // A 206 that does not fit the bytes on disk may not be appended. It costs one more
        // request, this time without a Range, and the last response of the sequence answers that
        // one as well.
        QTest::newRow("206 from another start: whole file again") << Response::sequence(
            { file().with_ranges(Ranges::wrong_start).close_after(half), file().with_ranges(Ranges::wrong_start) })
                                                                  << QStringList { QString(), range, QString() }
                                                                  << QStringList { resumed, quarter };
        QTest::newRow("206 naming another total: whole file again") << Response::sequence(
            { file().with_ranges(Ranges::wrong_total).close_after(half), file().with_ranges(Ranges::wrong_total) })
                                                                    << QStringList { QString(), range, QString() }
                                                                    << QStringList { resumed, quarter };
        // The host did not offer ranges the first time, so the second request carries no Range
        // even though half of the file had arrived.
        QTest::newRow("drop without ranges offered: whole file again")
            << Response::sequence({ file().close_after(half), file() }) << QStringList { QString(), QString() }
            << QStringList { closed_retry };
        QTest::newRow("no length, cut without close_notify, then whole")
            << Response::sequence({ file().without_content_length().without_close_notify().close_after(half),
                   file().without_content_length() })
            << QStringList { QString(), QString() } << QStringList { closed_retry };
        QTest::newRow("chunked, cut short, then whole")
            << Response::sequence({ file().chunked().close_after(half), file().chunked() })
            << QStringList { QString(), QString() } << QStringList { closed_retry };
        // Retry-After replaces the usual first wait: 2 s here, where the row below starts with 1
        // s.
        QTest::newRow("503 with Retry-After, then the file")
            << Response::sequence(
                   { Response::bytes("busy").with_status(503).with_header(u"Retry-After"_s, u"2"_s), file() })
            << QStringList { QString(), QString() }
            << QStringList { u"retry 2 s: Server souborů odpověděl chybou HTTP 503."_s };
        QTest::newRow("408, 502, 504, then the file: waits of 1, 2 and 4 s")
            << Response::sequence(
                   { Response::bytes("slow down").with_status(408), Response::bytes("bad gateway").with_status(502),
                       Response::bytes("timeout").with_status(504), file() })
            << QStringList { QString(), QString(), QString(), QString() }
            << QStringList { u"retry 1 s: Server souborů odpověděl chybou HTTP 408."_s,
                   u"retry 2 s: Server souborů odpověděl chybou HTTP 502."_s,
                   u"retry 4 s: Server souborů odpověděl chybou HTTP 504."_s };
        QTest::newRow("stall, then the file") << Response::sequence(
            { file().with_ranges(Ranges::honour).stall_after(half), file().with_ranges(Ranges::honour) })
                                              << QStringList { QString(), range } << QStringList { resumed };
    }

    void transientFaultsAreRetriedAndResumed()
    {
        if (end_cannot_be_seen())
            QSKIP("Wine's schannel reports no end of a TLS connection");
        QFETCH(Response, response);
        QFETCH(QStringList, ranges);
        QFETCH(QStringList, events);
        host.serve(u"flaky"_s, response);
        const qsizetype before = host.requests().size();

        const DownloadRecord record = fetch(host.download_url(u"flaky"_s), dest, settings);
        QVERIFY2(record.result.status == Status::ok, record.result.error.c_str());
        QCOMPARE(TestFileHost::file_sha256(dest), TestFileHost::pattern_sha256(kResumeSeed, kResumeSize));
        // The digest covers the whole file, over resumed parts and fresh starts alike.
        QCOMPARE(QByteArray::fromStdString(record.result.sha256),
            TestFileHost::pattern_sha256(kResumeSeed, kResumeSize).toHex());
        QCOMPARE(listing(), QStringList { u"resources.assets"_s });
        // The Range header of each request made by this row, in order; an empty string where there
        // was none, which is how the tables write it too.
        QStringList seen;
        for (const auto &request : host.requests().mid(before))
            seen << request.header(u"Range"_s);
        if (!ranges.isEmpty()) {
            // On a loaded machine the last bytes before the host's end of the connection can be
            // lost on their way: the resume must then start where the bytes on disk end, a little
            // before the half, and never past it.
            QCOMPARE(seen.size(), ranges.size());
            for (qsizetype i = 0; i < seen.size(); ++i) {
                if (ranges[i] == seen[i])
                    continue;
                // Takes the number out of "bytes=2097152-": mid(6) drops "bytes=" and chopped(1)
                // the final dash.
                const qint64 expected_from = ranges[i].mid(6).chopped(1).toLongLong();
                QVERIFY2(seen[i].startsWith(u"bytes="_s) && seen[i].endsWith(u'-') && expected_from > 0,
                    qPrintable(seen.join(u", "_s)));
                const qint64 from = seen[i].mid(6).chopped(1).toLongLong();
                // The start may be less than an eighth of the file, 524288 bytes, before the half:
                // above 1572864 and up to 2097152. A start past the half would leave a hole in the
                // file.
                QVERIFY2(
                    from > expected_from - kResumeSize / 8 && from <= expected_from, qPrintable(seen.join(u", "_s)));
            }
        } else {
            // A reset may lose what was on its way: the resume starts where the bytes ended.
            QCOMPARE(seen.size(), 2);
            // Either the file is asked for afresh without a Range, or from the first byte still
            // missing; "bytes=0-" would be a resume with nothing to resume.
            QVERIFY2(seen[1].isEmpty() || (seen[1].startsWith(u"bytes="_s) && seen[1] != u"bytes=0-"_s),
                qPrintable(seen[1]));
        }
        qsizetype at = 0;
        // Other events may lie between the expected ones; only their order counts, because every
        // search starts where the last match was found. An entry ending in a blank is matched by
        // its start.
        for (const QString &expected : events) {
            if (expected.endsWith(u' ')) {
                while (at < record.events.size() && !record.events[at].startsWith(expected))
                    ++at;
                if (at == record.events.size())
                    at = -1;
            } else {
                at = record.events.indexOf(expected, at);
            }
            QVERIFY2(at >= 0, qPrintable(expected + u"\n in: "_s + record.events.join(u'\n')));
        }
    }

    void trickleBelowTheMinimumRateCountsAsStalled()
    {
        net::DownloadSettings trickle = settings;
        // The window is the "1 s" of the expected message. The stall timer cannot be what ends
        // these attempts, since the gaps of 200 ms are far below its 2 s.
        trickle.rate_window = std::chrono::milliseconds(1000);
        // 100 bytes every 200 ms: data keeps coming, at half the minimum rate.
        host.serve(u"trickle"_s, Response::pattern(3, 1 << 20).with_chunk_size(100).with_chunk_delay(200));
        const qsizetype before = requests_for(u"trickle"_s);
        const DownloadRecord record = fetch(host.download_url(u"trickle"_s), dest, trickle);
        QCOMPARE(int(record.result.status), int(Status::failed));
        QCOMPARE(QString::fromStdString(record.result.error),
            u"Přenos byl příliš pomalý (za posledních 1\u00A0s méně než 1\u00A0KiB/s)."_s);
        QCOMPARE(requests_for(u"trickle"_s) - before, 1 + trickle.retries);
        // There was no earlier file here, so an empty folder means that neither the destination
        // nor a partial file was left.
        QVERIFY(listing().isEmpty());
    }

    void cancelStopsTheTransferAndTheWait_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("cancel_on");
        // 64 MiB with a pause after each chunk, so that the transfer is still under way when the
        // first progress event causes the cancel.
        QTest::newRow("during the transfer") << Response::pattern(4, 64 << 20).with_chunk_delay(200) << u"progress "_s;
        QTest::newRow("while waiting to try again")
            << Response::bytes("busy").with_status(503).with_header(u"Retry-After"_s, u"30"_s) << u"retry "_s;
    }

    void cancelStopsTheTransferAndTheWait()
    {
        QFETCH(Response, response);
        QFETCH(QString, cancel_on);
        net::DownloadSettings real_seconds = settings;
        // Waits in real time: with the shared 10 ms the 30 s would pass in 0.3 s, and a second
        // request could go out before the cancel, which the count below forbids.
        real_seconds.retry_second = std::chrono::milliseconds(1000);
        host.serve(u"cancel"_s, response);
        const qsizetype before = requests_for(u"cancel"_s);

        const DownloadRecord record = fetch(host.download_url(u"cancel"_s), dest, real_seconds, cancel_on);
        QCOMPARE(int(record.result.status), int(Status::cancelled));
        QCOMPARE(requests_for(u"cancel"_s) - before, 1);
        QVERIFY(listing().isEmpty());
    }

    // A link planted at the destination is replaced, never written through.
    void linkAtTheDestinationIsNotFollowed()
    {
        const QString victim = folder->path() + u"/victim.txt"_s;
        write_file(victim, "not yours");
        QVERIFY(QFile::link(victim, dest));
        host.serve(u"linked"_s, Response::pattern(12, 300000));

        QCOMPARE(int(fetch(host.download_url(u"linked"_s), dest, settings).result.status), int(Status::ok));
        // Three things show that the link was replaced: its target kept its bytes, the name is no
        // longer a link, and it holds the downloaded file.
        QCOMPARE(read_file(victim), QByteArray("not yours"));
        QVERIFY(!QFileInfo(dest).isSymLink());
        QCOMPARE(read_file(dest), TestFileHost::pattern(12, 300000));
    }

    // Two processes download one file to one destination at once: each writes a file of its
    // own, and the name ends up holding a whole one.
    void twoProcessesDownloadingToTheSameDestination()
    {
        const qint64 size = 12 << 20;
        // The delay stretches both transfers so that they overlap instead of one finishing before
        // the other has begun.
        host.serve(u"same-name"_s, Response::pattern(15, size).with_chunk_delay(60));
        std::vector<std::unique_ptr<ChildProcess>> children;
        // Both children are started before either is waited for; waiting inside this loop would
        // run them one after the other.
        for (int i = 0; i < 2; ++i) {
            auto child = std::make_unique<ChildProcess>();
            QVERIFY(child->start({ PREKLADY_DOWNLOAD_CHILD, "--file", "same-name", dest.toStdString() }, {}));
            children.push_back(std::move(child));
        }
        for (auto &child : children) {
            int code = -1;
            QVERIFY(child->wait(60000, code));
            QCOMPARE(code, 0);
        }
        QCOMPARE(TestFileHost::file_sha256(dest), TestFileHost::pattern_sha256(15, size));
        // One name in the folder: neither process left its partial file behind.
        QCOMPARE(listing(), QStringList { u"resources.assets"_s });
    }

    // No cookies go out, whatever the host set before, and the bytes are asked for as stored.
    void requestsCarryNoCookiesAndNoCoding()
    {
        host.serve(u"cookie"_s, Response::pattern(31, 4096).with_header(u"Set-Cookie"_s, u"NID=1; Path=/"_s));
        const qsizetype before = host.requests().size();
        QCOMPARE(int(fetch(host.download_url(u"cookie"_s), dest, settings).result.status), int(Status::ok));
        // The second download is the one that matters for cookies: the host has set one in its
        // first response by now.
        QCOMPARE(int(fetch(host.download_url(u"cookie"_s), dest, settings).result.status), int(Status::ok));
        const auto seen = host.requests().mid(before);
        QCOMPARE(seen.size(), 2);
        for (const auto &request : seen) {
            QVERIFY(!request.has_header(u"Cookie"_s));
            QCOMPARE(request.header(u"Accept-Encoding"_s), u"identity"_s);
        }
    }

private:
    // 4 MiB makes the quarter used in the resume table exactly 1 MiB, a point at which progress is
    // reported. A size whose quarter is not a whole number of MiB would never produce that event.
    static constexpr qint64 kResumeSize = 4 << 20;
    static constexpr quint32 kResumeSeed = 40;

    // Counts since the host was started, so callers subtract the number they took before their
    // download.
    qsizetype requests_for(const QString &file_id) const
    {
        const auto all = host.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto &r) { return r.file_id == file_id; });
    }

    // The files in the destination's folder, partial ones included.
    QStringList listing() const
    {
        // Hidden and system files are included so that a partial file shows up whatever its name
        // or attributes; sorting by name makes the result fit for a direct comparison.
        return QDir(folder->path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    TestFileHost host;
    net::DownloadSettings settings;
    std::unique_ptr<QTemporaryDir> folder;
    QString dest;
};

// A main with a QCoreApplication but no GUI, so the tests run without a display. The class with
// Q_OBJECT is defined in this .cpp, hence the moc output is included below.
QTEST_GUILESS_MAIN(DownloadTest)
#include "download_test.moc"
