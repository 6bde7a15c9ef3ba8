#include "catalogue_files.h"
#include "file_host.h"
#include "game_tree.h"
#include "install/core/file_host.h"
#include "install/install_worker.h"
#include "job_runner.h"

#include <QFileInfo>
#include <QTest>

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
// What becomes of a cache file that was there before the download.
enum class Cache { untouched, bytes, any };

} // namespace

Q_DECLARE_METATYPE(TestFileHost::Response)
Q_DECLARE_METATYPE(Host)
Q_DECLARE_METATYPE(Cache)

class InstallWorkerTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
        InstallWorker::set_stall_timeout(std::chrono::milliseconds(2000));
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
        QTest::addColumn<QString>("action");
        QTest::newRow("unity, three files in a tree") << u"coffie_simulator"_s << u"install"_s;
        QTest::newRow("copy_file") << u"memoriapolis"_s << u"install"_s;
        QTest::newRow("unreal_pak") << u"the_roast"_s << u"install"_s;
        QTest::newRow("any action but uninstall installs") << u"cafe_business_manager"_s << u"reinstall"_s;
    }

    void installsAndUninstallsCatalogueEntries()
    {
        QFETCH(QString, id);
        QFETCH(QString, action);
        const GameEntry entry = catalogue_entry(id.toStdString());
        const auto files = get_game_files(entry);
        tree->add_game(entry);
        const bool pak = is_pak_mode(entry);
        if (!pak)
            tree->add_original_files(entry);
        quint32 seed = 100;
        for (const GameFile &file : files)
            host.serve(file_id(file), Response::pattern(seed++, 1536 * 1024 + 7));

        const JobRecord installed = run_job(entry, action);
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
        seed = 100;
        for (const GameFile &file : files) {
            const QString placed = pak ? tree->pak_file(entry, file) : tree->target(entry, file);
            QCOMPARE(TestFileHost::file_sha256(placed), TestFileHost::pattern_sha256(seed++, 1536 * 1024 + 7));
            if (!pak)
                QCOMPARE(read_file(placed + u".backup"_s), GameTree::original_bytes(file));
        }

        const JobRecord removed = run_job(entry, u"uninstall"_s);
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
        QTest::addColumn<Cache>("cache");
        QTest::addColumn<qint64>("cache_size");

        const QString html = msg("❌ Google Drive vrátil HTML místo souboru (resources.assets).");
        const QString timed_out = msg("❌ Chyba: Vypršel čas spojení: server 2 s neposlal žádná data.");
        const QString closed = msg("❌ Chyba: Server nečekaně ukončil spojení.");
        const QString untrusted = msg("❌ Chyba: Certifikát serveru není důvěryhodný, spojení bylo odmítnuto.");
        const QByteArray page = "<!DOCTYPE html><html>" + QByteArray(3000, ' ') + "</html>";
        const QByteArray plain(2048, 'e');

        QTest::newRow("HTML page") << Response::bytes(page).with_content_type(u"text/html; charset=utf-8"_s)
                                   << Host::test << html << Cache::untouched << qint64(0);
        QTest::newRow("text/html inside another type")
            << Response::bytes(plain).with_content_type(u"application/octet-stream, text/html"_s) << Host::test << html
            << Cache::untouched << qint64(0);
        QTest::newRow("511 bytes") << Response::pattern(1, 511) << Host::test
                                   << msg("❌ Stažený soubor resources.assets je příliš malý (511 B).") << Cache::bytes
                                   << qint64(511);
        QTest::newRow("empty body") << Response::bytes({}) << Host::test
                                    << msg("❌ Stažený soubor resources.assets je příliš malý (0 B).") << Cache::bytes
                                    << qint64(0);
        QTest::newRow("404 with a plain body")
            << Response::bytes(plain).with_status(404).with_content_type(u"text/plain"_s) << Host::test
            << msg("❌ Chyba: Server souborů odpověděl chybou HTTP 404 (Not Found).") << Cache::untouched << qint64(0);
        QTest::newRow("500 with a binary body")
            << Response::bytes(plain).with_status(500) << Host::test
            << msg("❌ Chyba: Server souborů odpověděl chybou HTTP 500 (Internal Server Error).") << Cache::untouched
            << qint64(0);
        QTest::newRow("redirect without a target")
            << Response::bytes(plain).with_status(300) << Host::test
            << msg("❌ Chyba: Server odpověděl přesměrováním (HTTP 300), které nelze následovat.") << Cache::untouched
            << qint64(0);
        QTest::newRow("redirect to plain http")
            << Response::bytes({}).with_status(302).with_header(u"Location"_s, u"http://127.0.0.1:9/download?id=x"_s)
            << Host::test << msg("❌ Chyba: Server přesměroval na nezabezpečenou adresu.") << Cache::untouched
            << qint64(0);
        QTest::newRow("Content-Length not a number")
            << Response::pattern(2, 4000).with_content_length(u"12abc"_s) << Host::test
            << msg("❌ Chyba: Server ohlásil neplatnou velikost souboru (Content-Length: 12abc).") << Cache::untouched
            << qint64(0);
        QTest::newRow("fewer bytes than announced") << Response::pattern(2, 4000).with_content_length(u"9000"_s)
                                                    << Host::test << closed << Cache::any << qint64(0);
        QTest::newRow("connection dropped mid-body")
            << Response::pattern(2, 5 << 20).drop_after(1572864) << Host::test << closed << Cache::any << qint64(0);
        QTest::newRow("stall mid-body") << Response::pattern(2, 5 << 20).stall_after(1572864) << Host::test << timed_out
                                        << Cache::any << qint64(0);
        QTest::newRow("request never answered")
            << Response::hang() << Host::test << timed_out << Cache::untouched << qint64(0);
        QTest::newRow("host silent after connecting")
            << Response::pattern(2, 4000) << Host::silent << timed_out << Cache::untouched << qint64(0);
        QTest::newRow("connection refused") << Response::pattern(2, 4000) << Host::refused
                                            << msg("❌ Chyba: Server odmítl spojení.") << Cache::untouched << qint64(0);
        QTest::newRow("untrusted certificate")
            << Response::pattern(2, 4000) << Host::untrusted << untrusted << Cache::untouched << qint64(0);
        QTest::newRow("certificate for another host name")
            << Response::pattern(2, 4000) << Host::wrong_name << untrusted << Cache::untouched << qint64(0);
    }

    void faultsFailTheJobAndLeaveTheGameFile()
    {
        QFETCH(Response, response);
        QFETCH(Host, where);
        QFETCH(QString, last);
        QFETCH(Cache, cache);
        QFETCH(qint64, cache_size);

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

        const JobRecord job = run_job(entry);
        QVERIFY(!job.timed_out);
        QCOMPARE(job.done, QList<bool> { false });
        QVERIFY(!job.message_after_done);
        QCOMPARE(job.last(), last);
        QCOMPARE(job.starting_with(u"❌"_s).size(), 1);
        QVERIFY(!tree->marker_exists(entry));
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QCOMPARE(read_file(game_file + u".backup"_s), GameTree::original_bytes(get_game_files(entry)[0]));
        if (cache == Cache::untouched)
            QCOMPARE(read_file(cache_file), stale);
        else if (cache == Cache::bytes)
            QCOMPARE(QFileInfo(cache_file).size(), cache_size);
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

    void secondInstallAfterAFailureKeepsTheBackup()
    {
        const GameEntry entry = single_file_entry(u"again"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"again"_s, Response::bytes("busy").with_status(503));
        QCOMPARE(run_job(entry).done, QList<bool> { false });

        host.serve(u"again"_s, Response::pattern(21, 70000));
        const JobRecord second = run_job(entry);
        QCOMPARE(second.done, QList<bool> { true });
        QVERIFY(second.starting_with(u"💾"_s).isEmpty());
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
    TestFileHost host;
    std::unique_ptr<GameTree> tree;
};

QTEST_GUILESS_MAIN(InstallWorkerTest)
#include "install_worker_test.moc"
