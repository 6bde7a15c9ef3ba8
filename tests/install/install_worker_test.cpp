#include "catalogue_files.h"
#include "child_process.h"
#include "file_host.h"
#include "game_tree.h"
#include "install/core/file_host.h"
#include "install/install_worker.h"
#include "job_runner.h"
#include "small_disk.h"
#include "steam/discovery.h"
#include "steam/install_record.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using Response = TestFileHost::Response;

namespace {

// One-file replace-mode entry whose file the test host serves under `id`.
GameEntry single_file_entry(const QString &id)
{
    GameEntry entry = catalogue_entry("cafe_business_manager");
    entry.download_url = TestFileHost::catalogue_link(id).toStdString();
    return entry;
}

QString msg(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Where the job is pointed for one case.
enum class Host { test, refused, untrusted, wrong_name, silent };

} // namespace

Q_DECLARE_METATYPE(TestFileHost::Response)
Q_DECLARE_METATYPE(Host)

class InstallWorkerTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
        InstallWorker::set_stall_timeout(std::chrono::milliseconds(2000));
        InstallWorker::set_retry_second(kRetrySecond);
        InstallWorker::set_max_unannounced_size(16 << 20);
    }

    void init()
    {
        tree = std::make_unique<GameTree>();
        QVERIFY(tree->is_valid());
    }

    void cleanup()
    {
        tree.reset();
        qputenv("PREKLADY_FILE_HOST", host.base_url().toUtf8());
    }

    void installsAndUninstallsCatalogueEntries_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("action");
        QTest::newRow("unity, three files in a tree") << u"coffie_simulator"_s << int(JobAction::install);
        QTest::newRow("copy_file") << u"memoriapolis"_s << int(JobAction::install);
        QTest::newRow("unreal_pak") << u"the_roast"_s << int(JobAction::install);
        QTest::newRow("repair where nothing was installed") << u"memoriapolis"_s << int(JobAction::repair);
    }

    void installsAndUninstallsCatalogueEntries()
    {
        QFETCH(QString, id);
        QFETCH(int, action);
        const GameEntry entry = catalogue_entry(id.toStdString());
        const auto files = get_game_files(entry);
        tree->add_game(entry);
        const bool pak = is_pak_mode(entry);
        if (!pak)
            tree->add_original_files(entry);
        quint32 seed = 100;
        for (const GameFile &file : files)
            host.serve(file_id(file), Response::pattern(seed++, 1536 * 1024 + 7));

        const JobRecord installed = run_job(entry, JobAction(action));
        QVERIFY(!installed.timed_out);
        QCOMPARE(installed.done, QList<bool> { true });
        QVERIFY(!installed.message_after_done);
        QCOMPARE(installed.last(), msg("🎉 Čeština úspěšně nainstalována!"));
        QCOMPARE(installed.messages.at(0), msg("🔍 Hledám hru v Steam knihovně..."));
        QCOMPARE(installed.messages.at(1), msg("✅ Hra nalezena."));
        QCOMPARE(installed.starting_with(msg("💾")).size(), pak ? 0 : files.size());
        // 1.5 MiB: one message for the full piece, one for the rest.
        QCOMPARE(installed.starting_with(msg("⬇ Stahování ")).size(), 2 * files.size());
        QCOMPARE(installed.starting_with(msg("⬇ Stahování ")).at(1),
            msg("⬇ Stahování ") + QString::fromStdString(files[0].file) + u"... 100%"_s);
        QVERIFY(tree->marker_exists(entry));
        // The record's digests were worked out while the bytes streamed in.
        const auto record = read_install_record(entry, find_steam_game(entry.steam_id).value_or(""));
        QVERIFY(record);
        for (std::size_t i = 0; i < files.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(record->files[i].sha256),
                TestFileHost::pattern_sha256(100 + quint32(i), 1536 * 1024 + 7).toHex());
        seed = 100;
        for (const GameFile &file : files) {
            const QString placed = pak ? tree->pak_file(entry, file) : tree->target(entry, file);
            QCOMPARE(TestFileHost::file_sha256(placed), TestFileHost::pattern_sha256(seed++, 1536 * 1024 + 7));
            if (!pak)
                QCOMPARE(read_file(placed + u".backup"_s), GameTree::original_bytes(file));
        }

        const JobRecord removed = run_job(entry, JobAction::uninstall);
        QCOMPARE(removed.done, QList<bool> { true });
        QCOMPARE(removed.last(), msg("✅ Čeština odinstalována."));
        QVERIFY(!tree->marker_exists(entry));
        for (const GameFile &file : files) {
            if (pak) {
                QVERIFY(!QFileInfo::exists(tree->pak_file(entry, file)));
            } else {
                QCOMPARE(read_file(tree->target(entry, file)), GameTree::original_bytes(file));
                QVERIFY(!QFileInfo::exists(tree->target(entry, file) + u".backup"_s));
            }
        }
    }

    void downloadsThatSucceed_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("progress");
        const QByteArray bytes512 = TestFileHost::pattern(3, 512);
        const QString name = u"⬇ Stahování resources.assets... "_s;
        QTest::newRow("exactly 512 bytes") << Response::bytes(bytes512) << bytes512 << QStringList { name + u"100%"_s };
        QTest::newRow("no Content-Length: no percentages") << Response::pattern(4, 600000).without_content_length()
                                                           << TestFileHost::pattern(4, 600000) << QStringList {};
        QTest::newRow("gzip: decoded bytes, no announced size")
            << Response::pattern(5, 3 * 1024 * 1024).gzipped() << TestFileHost::pattern(5, 3 * 1024 * 1024)
            << QStringList {};
        QTest::newRow("more bytes than announced: the announced ones")
            << Response::pattern(6, 3000).with_content_length(u"1000"_s) << TestFileHost::pattern(6, 1000)
            << QStringList { name + u"100%"_s };
        QTest::newRow("203 is no failure")
            << Response::bytes(bytes512).with_status(203) << bytes512 << QStringList { name + u"100%"_s };
    }

    void downloadsThatSucceed()
    {
        QFETCH(Response, response);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, progress);
        const GameEntry entry = single_file_entry(u"ok"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"ok"_s, response);

        const JobRecord job = run_job(entry);
        QCOMPARE(job.done, QList<bool> { true });
        QCOMPARE(job.starting_with(u"⬇ Stahování"_s), progress);
        QCOMPARE(read_file(game_file), expected);
        // The digest covers the bytes as written: decoded, and no more than announced.
        const auto record = read_install_record(entry, find_steam_game(entry.steam_id).value_or(""));
        QVERIFY(record);
        QCOMPARE(QByteArray::fromStdString(record->files.at(0).sha256),
            QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex());
        QCOMPARE(read_file(tree->cache_folder(entry) + u"/resources.assets"_s), expected);
    }

    void redirectChainIsFollowed()
    {
        const GameEntry entry = single_file_entry(u"hop1"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"hop1"_s, Response::redirect_to(u"hop2"_s, 302));
        host.serve(u"hop2"_s, Response::redirect_to(u"hop3"_s, 303).with_content_type(u"text/html; charset=UTF-8"_s));
        host.serve(u"hop3"_s, Response::redirect_to(u"final"_s, 307));
        host.serve(u"final"_s, Response::pattern(9, 2621440));

        const JobRecord job = run_job(entry);
        QCOMPARE(job.done, QList<bool> { true });
        QCOMPARE(job.starting_with(u"⬇ Stahování"_s),
            (QStringList { u"⬇ Stahování resources.assets... 40%"_s, u"⬇ Stahování resources.assets... 80%"_s,
                u"⬇ Stahování resources.assets... 100%"_s }));
        QCOMPARE(TestFileHost::file_sha256(game_file), TestFileHost::pattern_sha256(9, 2621440));
    }

    void percentagesAreTruncatedInDoublePrecision()
    {
        const GameEntry entry = single_file_entry(u"hundred"_s);
        tree->add_game(entry);
        tree->add_original_files(entry);
        host.serve(u"hundred"_s, Response::pattern(11, 104857600));

        const JobRecord job = run_job(entry);
        QCOMPARE(job.done, QList<bool> { true });
        const QStringList progress = job.starting_with(u"⬇ Stahování"_s);
        QCOMPARE(progress.size(), 100);
        QCOMPARE(progress.at(28), u"⬇ Stahování resources.assets... 28%"_s);
        QCOMPARE(progress.at(29), u"⬇ Stahování resources.assets... 30%"_s);
        QCOMPARE(progress.back(), u"⬇ Stahování resources.assets... 100%"_s);
    }

    void faultsFailTheJobAndLeaveTheGameFile_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<Host>("where");
        QTest::addColumn<QString>("last");
        // Requests the host sees: the first, plus one for each retry; -1 for another host.
        QTest::addColumn<int>("requests");

        const QString html = msg("❌ Google Drive vrátil HTML místo souboru (resources.assets).");
        const QString timed_out = msg("❌ Chyba: Vypršel čas spojení: server 2 s neposlal žádná data.");
        const QString closed = msg("❌ Chyba: Server nečekaně ukončil spojení.");
#ifdef Q_OS_WIN
        // Wine's sockets pass a reset in the middle of a TLS record on as silence now and then,
        // and then the stall timer is what ends the attempt: either answer (one per line) is right.
        const QString reset = closed + u'\n' + timed_out;
#else
        const QString reset = closed;
#endif
        const QString untrusted = msg("❌ Chyba: Certifikát serveru není důvěryhodný, spojení bylo odmítnuto.");
        const QByteArray page = "<!DOCTYPE html><html>" + QByteArray(3000, ' ') + "</html>";
        const QByteArray plain(2048, 'e');
        const int retried = 1 + InstallWorker::kRetries;

        QTest::newRow("HTML page") << Response::bytes(page).with_content_type(u"text/html; charset=utf-8"_s)
                                   << Host::test << html << 1;
        QTest::newRow("text/html inside another type")
            << Response::bytes(plain).with_content_type(u"application/octet-stream, text/html"_s) << Host::test << html
            << 1;
        QTest::newRow("TEXT/HTML") << Response::bytes(plain).with_content_type(u"TEXT/HTML"_s) << Host::test << html
                                   << 1;
        QTest::newRow("HTML body labelled as binary")
            << Response::bytes(page).with_content_type(u"application/octet-stream"_s) << Host::test << html << 1;
        QTest::newRow("<HTML> after blank lines, no length")
            << Response::bytes("\r\n \t\n<HTML lang=\"cs\">" + QByteArray(5000, 'x')).without_content_length()
            << Host::test << html << 1;
        QTest::newRow("511 bytes") << Response::pattern(1, 511) << Host::test
                                   << msg("❌ Stažený soubor resources.assets je příliš malý (511 B).") << 1;
        QTest::newRow("empty body") << Response::bytes({}) << Host::test
                                    << msg("❌ Stažený soubor resources.assets je příliš malý (0 B).") << 1;
        QTest::newRow("404 asked once") << Response::bytes(plain).with_status(404).with_content_type(u"text/plain"_s)
                                        << Host::test
                                        << msg("❌ Chyba: Server souborů odpověděl chybou HTTP 404 (Not Found).") << 1;
        QTest::newRow("403 asked once") << Response::bytes(plain).with_status(403) << Host::test
                                        << msg("❌ Chyba: Server souborů odpověděl chybou HTTP 403 (Forbidden).") << 1;
        QTest::newRow("500 every time, with a binary body")
            << Response::bytes(plain).with_status(500) << Host::test
            << msg("❌ Chyba: Server souborů odpověděl chybou HTTP 500 (Internal Server Error).") << retried;
        QTest::newRow("503 asking for more than 30 s")
            << Response::bytes(plain).with_status(503).with_header(u"Retry-After"_s, u"31"_s) << Host::test
            << msg("❌ Chyba: Server souborů odpověděl chybou HTTP 503 (Service Unavailable).") << 1;
        QTest::newRow("redirect without a target")
            << Response::bytes(plain).with_status(300) << Host::test
            << msg("❌ Chyba: Server odpověděl přesměrováním (HTTP 300), které nelze následovat.") << 1;
        QTest::newRow("redirect to plain http")
            << Response::bytes({}).with_status(302).with_header(u"Location"_s, u"http://127.0.0.1:9/download?id=x"_s)
            << Host::test << msg("❌ Chyba: Server přesměroval na nezabezpečenou adresu.") << 1;
        QTest::newRow("Content-Length not a number")
            << Response::pattern(2, 4000).with_content_length(u"12abc"_s) << Host::test
            << msg("❌ Chyba: Server ohlásil neplatnou velikost souboru (Content-Length: 12abc).") << 1;
        QTest::newRow("endless body without a length")
            << Response::pattern(2, qint64(1) << 40).without_content_length() << Host::test
            << msg("❌ Chyba: Soubor bez ohlášené velikosti přesáhl 16 MiB, stahování bylo zastaveno.") << 1;
        QTest::newRow("fewer bytes than announced, every time")
            << Response::pattern(2, 4000).with_content_length(u"9000"_s) << Host::test << closed << retried;
        QTest::newRow("connection dropped mid-body, every time")
            << Response::pattern(2, 5 << 20).drop_after(1572864) << Host::test << reset << retried;
        QTest::newRow("stall mid-body, every time")
            << Response::pattern(2, 5 << 20).stall_after(1572864) << Host::test << timed_out << retried;
        QTest::newRow("request never answered") << Response::hang() << Host::test << timed_out << retried;
        QTest::newRow("host silent after connecting") << Response::pattern(2, 4000) << Host::silent << timed_out << -1;
        QTest::newRow("connection refused")
            << Response::pattern(2, 4000) << Host::refused << msg("❌ Chyba: Server odmítl spojení.") << -1;
        QTest::newRow("untrusted certificate") << Response::pattern(2, 4000) << Host::untrusted << untrusted << -1;
        QTest::newRow("certificate for another host name")
            << Response::pattern(2, 4000) << Host::wrong_name << untrusted << -1;
    }

    // Whatever went wrong: the game file and a cache file from before stay as they were, and
    // no partial file is left behind.
    void faultsFailTheJobAndLeaveTheGameFile()
    {
        QFETCH(Response, response);
        QFETCH(Host, where);
        QFETCH(QString, last);
        QFETCH(int, requests);

        const GameEntry entry = single_file_entry(u"fault"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        const QString cache_file = tree->cache_folder(entry) + u"/resources.assets"_s;
        const QByteArray stale = "an earlier download " + QByteArray(1000, '-');
        write_file(cache_file, stale);
        host.serve(u"fault"_s, response);
        switch (where) {
        case Host::test:
            break;
        case Host::refused:
            qputenv("PREKLADY_FILE_HOST", TestFileHost::refused_base_url().toUtf8());
            break;
        case Host::untrusted:
            qputenv("PREKLADY_FILE_HOST", host.untrusted_base_url().toUtf8());
            break;
        case Host::wrong_name:
            qputenv("PREKLADY_FILE_HOST", host.wrong_name_base_url().toUtf8());
            break;
        case Host::silent:
            qputenv("PREKLADY_FILE_HOST", host.silent_base_url().toUtf8());
            break;
        }

        const qsizetype before = requests_for(u"fault"_s);
        const JobRecord job = run_job(entry);
        QVERIFY(!job.timed_out);
        QCOMPARE(job.done, QList<bool> { false });
        QVERIFY(!job.message_after_done);
        QVERIFY2(last.split(u'\n').contains(job.last()), qPrintable(job.last()));
        QCOMPARE(job.starting_with(u"❌"_s).size(), 1);
        if (requests >= 0) {
            QCOMPARE(requests_for(u"fault"_s) - before, requests);
            QCOMPARE(job.starting_with(u"🔄"_s).size(), requests - 1);
        }
        QVERIFY(!tree->marker_exists(entry));
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        // Every download comes before the first backup: a failed one leaves the game untouched.
        QVERIFY(!QFileInfo::exists(game_file + u".backup"_s));
        QCOMPARE(read_file(cache_file), stale);
        QCOMPARE(cache_listing(entry), QStringList { u"resources.assets"_s });
    }

    // A download cache on a full disk: the job fails in Czech words, not the toolkit's English
    // ("Unknown error"), and the game file stays.
    void aFullCacheFailsTheJobInCzech()
    {
        const GameEntry entry = single_file_entry(u"full"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        const SmallDisk disk(tree->cache_folder(entry).toStdString(), 64 * 1024);
        if (!disk.unavailable_reason().empty())
            QSKIP(disk.unavailable_reason().c_str());
        host.serve(u"full"_s, Response::pattern(7, 1 << 20));

        const JobRecord job = run_job(entry);
        QVERIFY(!job.timed_out);
        QCOMPARE(job.done, QList<bool> { false });
        const QString cache_file = tree->cache_folder(entry) + u"/resources.assets"_s;
        QCOMPARE(job.last(), u"❌ Chyba: Nelze zapsat soubor "_s + cache_file + u" (na disku není dost místa)."_s);
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QCOMPARE(cache_listing(entry), QStringList {});
    }

    void transientFaultsAreRetriedAndResumed_data()
    {
        QTest::addColumn<Response>("response");
        // The Range header of each request in turn ("" for none).
        QTest::addColumn<QStringList>("ranges");
        // Messages that must be among the job's, in this order.
        QTest::addColumn<QStringList>("messages");

        const qint64 half = kResumeSize / 2;
        const QString range = u"bytes=%1-"_s.arg(half);
        // The percentage is left open: see the comparison of the ranges below.
        const QString resumed = msg("⏩ Navazuji na přerušené stahování resources.assets od ");
        const QString closed_retry
            = msg("🔄 Server nečekaně ukončil spojení. Další pokus o stažení resources.assets za 1 s...");
        const auto file = [] { return Response::pattern(kResumeSeed, kResumeSize); };
        using Ranges = Response::Ranges;

        QTest::newRow("drop at half resumes from the half")
            << Response::sequence(
                   { file().with_ranges(Ranges::honour).close_after(half), file().with_ranges(Ranges::honour) })
            << QStringList { QString(), range }
            << QStringList { closed_retry, resumed, u"⬇ Stahování resources.assets... 100%"_s };
#ifdef Q_OS_WIN
        // Wine's sockets pass a reset in the middle of a TLS record on as silence now and then,
        // and then the stall timer notices it; either way the download is retried and resumes.
        const QString reset_retry = u"🔄 "_s;
#else
        const QString reset_retry = closed_retry;
#endif
        QTest::newRow("reset mid-body resumes") << Response::sequence(
            { file().with_ranges(Ranges::honour).drop_after(half), file().with_ranges(Ranges::honour) })
                                                << QStringList() << QStringList { reset_retry };
        QTest::newRow("host ignoring Range: whole file again")
            << Response::sequence(
                   { file().with_ranges(Ranges::ignore).close_after(half), file().with_ranges(Ranges::ignore) })
            << QStringList { QString(), range }
            << QStringList { closed_retry, resumed, u"⬇ Stahování resources.assets... 25%"_s };
        QTest::newRow("206 from another start: whole file again")
            << Response::sequence({ file().with_ranges(Ranges::wrong_start).close_after(half),
                   file().with_ranges(Ranges::wrong_start) })
            << QStringList { QString(), range, QString() }
            << QStringList { resumed, u"⬇ Stahování resources.assets... 25%"_s };
        QTest::newRow("206 naming another total: whole file again")
            << Response::sequence({ file().with_ranges(Ranges::wrong_total).close_after(half),
                   file().with_ranges(Ranges::wrong_total) })
            << QStringList { QString(), range, QString() }
            << QStringList { resumed, u"⬇ Stahování resources.assets... 25%"_s };
        QTest::newRow("drop without ranges offered: whole file again")
            << Response::sequence({ file().close_after(half), file() }) << QStringList { QString(), QString() }
            << QStringList { closed_retry };
        QTest::newRow("503 with Retry-After, then the file")
            << Response::sequence(
                   { Response::bytes("busy").with_status(503).with_header(u"Retry-After"_s, u"2"_s), file() })
            << QStringList { QString(), QString() }
            << QStringList { msg("🔄 Server souborů odpověděl chybou HTTP 503 (Service Unavailable). Další pokus o "
                                 "stažení resources.assets za 2 s...") };
        QTest::newRow("429, 502, 504, then the file: waits of 1, 2 and 4 s")
            << Response::sequence(
                   { Response::bytes("slow down").with_status(429), Response::bytes("bad gateway").with_status(502),
                       Response::bytes("timeout").with_status(504), file() })
            << QStringList { QString(), QString(), QString(), QString() }
            << QStringList { msg("🔄 Server souborů odpověděl chybou HTTP 429 (Too Many Requests). Další pokus o "
                                 "stažení resources.assets za 1 s..."),
                   msg("🔄 Server souborů odpověděl chybou HTTP 502 (Bad Gateway). Další pokus o stažení "
                       "resources.assets za 2 s..."),
                   msg("🔄 Server souborů odpověděl chybou HTTP 504 (Gateway Timeout). Další pokus o stažení "
                       "resources.assets za 4 s...") };
        QTest::newRow("stall, then the file") << Response::sequence(
            { file().with_ranges(Ranges::honour).stall_after(half), file().with_ranges(Ranges::honour) })
                                              << QStringList { QString(), range } << QStringList { resumed };
    }

    void transientFaultsAreRetriedAndResumed()
    {
        QFETCH(Response, response);
        QFETCH(QStringList, ranges);
        QFETCH(QStringList, messages);
        const GameEntry entry = single_file_entry(u"flaky"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"flaky"_s, response);
        const qsizetype before = host.requests().size();

        const JobRecord job = run_job(entry);
        QCOMPARE(job.done, QList<bool> { true });
        QCOMPARE(job.last(), msg("🎉 Čeština úspěšně nainstalována!"));
        QCOMPARE(TestFileHost::file_sha256(game_file), TestFileHost::pattern_sha256(kResumeSeed, kResumeSize));
        // The record's digest covers the whole file, over resumed parts and fresh starts alike.
        const auto record = read_install_record(entry, find_steam_game(entry.steam_id).value_or(""));
        QVERIFY(record);
        QCOMPARE(QByteArray::fromStdString(record->files.at(0).sha256),
            TestFileHost::pattern_sha256(kResumeSeed, kResumeSize).toHex());
        QCOMPARE(cache_listing(entry), QStringList { u"resources.assets"_s });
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
                const qint64 expected_from = ranges[i].mid(6).chopped(1).toLongLong();
                QVERIFY2(seen[i].startsWith(u"bytes="_s) && seen[i].endsWith(u'-') && expected_from > 0,
                    qPrintable(seen.join(u", "_s)));
                const qint64 from = seen[i].mid(6).chopped(1).toLongLong();
                QVERIFY2(
                    from > expected_from - kResumeSize / 8 && from <= expected_from, qPrintable(seen.join(u", "_s)));
            }
        } else {
            // A reset may lose what was on its way: the resume starts where the bytes ended.
            QCOMPARE(seen.size(), 2);
            QVERIFY2(seen[1].startsWith(u"bytes="_s) && seen[1] != u"bytes=0-"_s, qPrintable(seen[1]));
        }
        qsizetype at = 0;
        for (const QString &expected : messages) {
            // An expected message ending in a blank names the start of the message only.
            if (expected.endsWith(u' ')) {
                while (at < job.messages.size() && !job.messages[at].startsWith(expected))
                    ++at;
                if (at == job.messages.size())
                    at = -1;
            } else {
                at = job.messages.indexOf(expected, at);
            }
            QVERIFY2(at >= 0, qPrintable(expected + u"\n in: "_s + job.messages.join(u'\n')));
        }
    }

    void trickleBelowTheMinimumRateCountsAsStalled()
    {
        InstallWorker::set_rate_window(std::chrono::milliseconds(1000));
        const GameEntry entry = single_file_entry(u"trickle"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        // 100 bytes every 200 ms: data keeps coming, at half the minimum rate.
        host.serve(u"trickle"_s, Response::pattern(3, 1 << 20).with_chunk_size(100).with_chunk_delay(200));
        const qsizetype before = requests_for(u"trickle"_s);
        const JobRecord job = run_job(entry);
        InstallWorker::set_rate_window(std::chrono::milliseconds(60000));
        QCOMPARE(job.done, QList<bool> { false });
        QCOMPARE(job.last(), msg("❌ Chyba: Přenos byl příliš pomalý (za posledních 1 s méně než 1 KiB/s)."));
        QCOMPARE(requests_for(u"trickle"_s) - before, 1 + InstallWorker::kRetries);
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QVERIFY(cache_listing(entry).isEmpty());
    }

    void cancelStopsTheDownloadAndTheWait_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("cancel_after");
        QTest::addColumn<int>("requests");
        QTest::newRow("during the transfer")
            << Response::pattern(4, 64 << 20).with_chunk_delay(200) << u"⬇ Stahování resources.assets... "_s << 1;
        QTest::newRow("while waiting to try again")
            << Response::bytes("busy").with_status(503).with_header(u"Retry-After"_s, u"30"_s) << u"🔄"_s << 1;
    }

    void cancelStopsTheDownloadAndTheWait()
    {
        QFETCH(Response, response);
        QFETCH(QString, cancel_after);
        QFETCH(int, requests);
        InstallWorker::set_retry_second(std::chrono::milliseconds(1000));
        const GameEntry entry = single_file_entry(u"cancel"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"cancel"_s, response);
        const qsizetype before = requests_for(u"cancel"_s);

        JobRecord record_;
        QObject receiver;
        InstallWorker worker(entry, JobAction::install);
        record(worker, receiver, record_);
        QObject::connect(&worker, &InstallWorker::progress, &receiver, [&](const QString &message) {
            if (message.startsWith(cancel_after))
                worker.cancel();
        });
        QEventLoop loop;
        QObject::connect(&worker, &QThread::finished, &receiver, [&loop] { loop.quit(); });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        worker.start();
        loop.exec();
        worker.wait();
        QCoreApplication::sendPostedEvents();
        InstallWorker::set_retry_second(kRetrySecond);

        QCOMPARE(record_.done, QList<bool> { false });
        QCOMPARE(record_.last(), msg("❌ Instalace byla zrušena."));
        QCOMPARE(record_.starting_with(u"❌"_s).size(), 1);
        QCOMPARE(requests_for(u"cancel"_s) - before, requests);
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QVERIFY(cache_listing(entry).isEmpty());
        QVERIFY(!tree->marker_exists(entry));
    }

    // A link planted at the cache name is replaced, never written through; the cache folder is
    // the user's alone.
    void linkAtTheCacheNameIsNotFollowed()
    {
        const GameEntry entry = single_file_entry(u"linked"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        const QString victim = tree->root() + u"/victim.txt"_s;
        write_file(victim, "not yours");
        QDir().mkpath(tree->cache_folder(entry));
        QFile::setPermissions(QFileInfo(tree->cache_folder(entry)).absolutePath(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        const QString cache_file = tree->cache_folder(entry) + u"/resources.assets"_s;
        QVERIFY(QFile::link(victim, cache_file));
        host.serve(u"linked"_s, Response::pattern(12, 300000));

        QCOMPARE(run_job(entry).done, QList<bool> { true });
        QCOMPARE(read_file(victim), QByteArray("not yours"));
        QVERIFY(!QFileInfo(cache_file).isSymLink());
        QCOMPARE(read_file(cache_file), TestFileHost::pattern(12, 300000));
        QCOMPARE(read_file(game_file), TestFileHost::pattern(12, 300000));
#ifndef Q_OS_WIN
        // Windows keeps the cache private through the ACLs of the user's own %TEMP%.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(QFileInfo(tree->cache_folder(entry)).absolutePath()).permissions() & others,
            QFileDevice::Permissions());
#endif
    }

    // Two processes download one file to one cache name at once: each writes a file of its own,
    // and the name ends up holding a whole one.
    void twoProcessesDownloadingToTheSameCacheName()
    {
        const qint64 size = 12 << 20;
        host.serve(u"same-name"_s, Response::pattern(15, size).with_chunk_delay(60));
        const QString dest = tree->root() + u"/resources.assets"_s;
        std::vector<std::unique_ptr<ChildProcess>> children;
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
        QCOMPARE(QDir(tree->root()).entryList({ u"resources.assets*"_s }, QDir::Files | QDir::Hidden),
            QStringList { u"resources.assets"_s });
    }

    // Two processes install the same entry at once through one cache folder: each ends with a
    // whole file or a clear failure, and the game never gets a short or mixed one.
    void twoProcessesDownloadingTheSameEntry()
    {
        const GameEntry entry = single_file_entry(u"shared"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        const qint64 size = 12 << 20;
        host.serve(u"shared"_s, Response::pattern(14, size).with_chunk_delay(60));

        std::vector<std::unique_ptr<ChildProcess>> children;
        for (int i = 0; i < 2; ++i) {
            auto child = std::make_unique<ChildProcess>();
            ChildProcess::Options options;
            options.stdout_pipe = true;
            QVERIFY(child->start(
                { PREKLADY_DOWNLOAD_CHILD, entry.id, std::string("shared"), std::to_string(size) }, options));
            children.push_back(std::move(child));
        }
        int successes = 0;
        for (auto &child : children) {
            std::string line, last;
            while (child->read_line(line, 60000))
                last = line;
            int code = -1;
            QVERIFY(child->wait(30000, code));
            if (code == 0) {
                ++successes;
                QCOMPARE(QString::fromStdString(last), msg("🎉 Čeština úspěšně nainstalována!"));
            } else {
                QVERIFY2(QString::fromStdString(last).startsWith(u"❌ "_s), last.c_str());
            }
        }
        const QByteArray whole = TestFileHost::pattern_sha256(14, size);
        if (successes > 0)
            QCOMPARE(TestFileHost::file_sha256(game_file), whole);
        else
            QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QCOMPARE(cache_listing(entry), QStringList { u"resources.assets"_s });
        QCOMPARE(TestFileHost::file_sha256(tree->cache_folder(entry) + u"/resources.assets"_s), whole);
    }

    void linkWithoutFileIdFailsBeforeAnyRequest()
    {
        GameEntry entry = single_file_entry(u"unused"_s);
        entry.download_url = "https://drive.google.com/uc?export=download";
        tree->add_game(entry);
        tree->add_original_files(entry);
        const qsizetype requests = host.requests().size();
        const JobRecord job = run_job(entry);
        QCOMPARE(job.done, QList<bool> { false });
        QCOMPARE(job.last(), msg("❌ Chyba: Odkaz na soubor resources.assets neobsahuje jeho identifikátor (id=)."));
        QCOMPARE(host.requests().size(), requests);
    }

    void secondInstallAfterAFailureBacksUpTheOriginalOnce()
    {
        const GameEntry entry = single_file_entry(u"again"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"again"_s, Response::bytes("busy").with_status(503));
        QCOMPARE(run_job(entry).done, QList<bool> { false });

        host.serve(u"again"_s, Response::pattern(21, 70000));
        const JobRecord second = run_job(entry);
        QCOMPARE(second.done, QList<bool> { true });
        // The failed job changed nothing, its backup included.
        QCOMPARE(second.starting_with(u"💾"_s).size(), 1);
        QCOMPARE(second.last(), msg("🎉 Čeština úspěšně nainstalována!"));
        QCOMPARE(read_file(game_file), TestFileHost::pattern(21, 70000));
        QCOMPARE(read_file(game_file + u".backup"_s), GameTree::original_bytes(get_game_files(entry)[0]));
    }

    void requestsTheDirectDownloadFormWithoutCookies()
    {
        const GameEntry entry = catalogue_entry("memoriapolis");
        tree->add_game(entry);
        tree->add_original_files(entry);
        const QString id = file_id(get_game_files(entry)[0]);
        host.serve(id, Response::pattern(31, 4096).with_header(u"Set-Cookie"_s, u"NID=1; Path=/"_s));
        const qsizetype before = host.requests().size();
        QCOMPARE(run_job(entry).done, QList<bool> { true });
        const auto seen = host.requests().mid(before);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].path, u"/download?id="_s + id + u"&export=download&confirm=t"_s);
        QVERIFY(!seen[0].has_header(u"Cookie"_s));
    }

private:
    static constexpr qint64 kResumeSize = 4 << 20;
    static constexpr quint32 kResumeSeed = 40;
    static constexpr std::chrono::milliseconds kRetrySecond { 10 };

    qsizetype requests_for(const QString &file_id) const
    {
        const auto all = host.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto &r) { return r.file_id == file_id; });
    }

    // The files in the entry's cache folder, partial ones included.
    QStringList cache_listing(const GameEntry &entry) const
    {
        return QDir(tree->cache_folder(entry)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    TestFileHost host;
    std::unique_ptr<GameTree> tree;
};

QTEST_GUILESS_MAIN(InstallWorkerTest)
#include "install_worker_test.moc"
