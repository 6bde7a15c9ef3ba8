/*
 * Runs install, repair and uninstall jobs against a local file host and a temporary Steam tree,
 * then compares the job's messages, the game folder, the download cache and the requests the host
 * saw. One host and one set of download settings serve the whole run, while each test or data row
 * gets a fresh tree. A test usually registers the game, writes its original files, tells the host
 * what to answer for a file id, and then runs the job. The host's request log carries over from
 * test to test, so request counts are taken as differences.
 */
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
    // Only the link changes. The entry's id, mode and file name stay those of the catalogue, which
    // is why the expected messages in the tests below name resources.assets.
    GameEntry entry = catalogue_entry("cafe_business_manager");
    entry.download_url = TestFileHost::catalogue_link(id).toStdString();
    return entry;
}

QString msg(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Lets a Response travel in a QTest data column, from addColumn to QFETCH. The macro has to stand
// at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(TestFileHost::Response)

class InstallWorkerTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. The host must be listening before it is activated, and a
    // failure here stops the whole run.
    void initTestCase()
    {
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
        // A transfer that goes silent is given up after two seconds, so a connection whose end
        // goes unreported costs a test little time.
        settings.stall_timeout = std::chrono::milliseconds(2000);
        // Scales the waits between attempts but not the seconds named in messages: a retry
        // announced for 4 s comes after about 40 ms.
        settings.retry_second = std::chrono::milliseconds(10);
    }

    // QTest calls this before each data row as well as each plain test, so no row sees files,
    // backups or markers from the one before. If the check fails, the test body is skipped.
    void init()
    {
        tree = std::make_unique<GameTree>();
        QVERIFY(tree->is_valid());
    }

    // Also runs after a failed test. The tree goes first because its destruction touches the
    // environment; the host's address is set after it, so the next test starts with the variable
    // naming this host.
    void cleanup()
    {
        tree.reset();
        qputenv("PREKLADY_FILE_HOST", host.base_url().toUtf8());
    }

    void installsAndUninstallsCatalogueEntries_data()
    {
        QTest::addColumn<QString>("id");
        // The action travels as an int, a type QTest already handles, and is cast back to
        // JobAction in the test.
        QTest::addColumn<int>("action");
        QTest::newRow("unity, three files in a tree") << u"coffie_simulator"_s << int(JobAction::install);
        QTest::newRow("copy_file") << u"memoriapolis"_s << int(JobAction::install);
        QTest::newRow("unreal_pak") << u"the_roast"_s << int(JobAction::install);
        // A repair with no earlier install has to pass the same checks as an install, backups and
        // marker included.
        QTest::newRow("repair where nothing was installed") << u"memoriapolis"_s << int(JobAction::repair);
    }

    // Takes one entry through a full cycle in the same tree: install or repair, check of messages,
    // record and files, then uninstall back to the starting state.
    void installsAndUninstallsCatalogueEntries()
    {
        QFETCH(QString, id);
        QFETCH(int, action);
        const GameEntry entry = catalogue_entry(id.toStdString());
        const auto files = get_game_files(entry);
        tree->add_game(entry);
        const bool pak = is_pak_mode(entry);
        // In pak mode the translation is a file of its own beside the game's, so there is no
        // original to create, back up or restore.
        if (!pak)
            tree->add_original_files(entry);
        // Files get the seeds 100, 101, 102 and so on in catalogue order, so their contents differ
        // and two files swapped on the way would show up in the digests.
        quint32 seed = 100;
        for (const GameFile &file : files)
            host.serve(file_id(file), Response::pattern(seed++, 1536 * 1024 + 7));

        const JobRecord installed = run_job(entry, JobAction(action), settings);
        QVERIFY(!installed.timed_out);
        // The list holds each result the worker reported, so this also checks that the job
        // finished exactly once.
        QCOMPARE(installed.done, QList<bool> { true });
        QVERIFY(!installed.message_after_done);
        QCOMPARE(installed.last(), msg("🎉 Čeština úspěšně nainstalována!"));
        QCOMPARE(installed.messages.at(0), msg("🔍 Hledám hru v Steam knihovně..."));
        QCOMPARE(installed.messages.at(1), msg("✅ Hra nalezena."));
        QCOMPARE(installed.starting_with(msg("💾")).size(), pak ? 0 : files.size());
        // 1.5 MiB: one message for the full piece, one for the rest.
        QCOMPARE(installed.starting_with(msg("⬇ Stahování ")).size(), 2 * files.size());
        // A file goes by the last part of its path.
        const QString first_name = QString::fromStdString(files[0].file).section(u'/', -1);
        QCOMPARE(installed.starting_with(msg("⬇ Stahuji ")).at(0), msg("⬇ Stahuji ") + first_name + u"..."_s);
        // Index 1 is the first file's second message. The first one, after 1 MiB of 1572871 bytes,
        // stands at 66%.
        QCOMPARE(installed.starting_with(msg("⬇ Stahování ")).at(1), msg("⬇ Stahování ") + first_name + u"... 100%"_s);
        // The whole job's share never goes back as the next file starts, and ends whole, though
        // the catalogue gives no sizes: each file counts as the others until the host names its own.
        const QList<JobMessage> shares = installed.of_kind(JobMessage::Kind::progress);
        // Starts at 1 because each share is compared with the one before it; equal neighbours are
        // allowed.
        for (qsizetype i = 1; i < shares.size(); ++i)
            QVERIFY2(shares[i].job_fraction >= shares[i - 1].job_fraction, qPrintable(shares[i].line));
        QCOMPARE(shares.back().job_fraction, 1.0);
        // Expected size in MiB with a decimal comma. For three files, 3 * 1572871 / 1048576 is
        // 4.50002, so the last line starts with "4,5 / 4,5 MB"; for one file it is "1,5 / 1,5 MB".
        const QString mb
            = QString::number(double(files.size()) * (1536 * 1024 + 7) / 1048576.0, 'f', 1).replace(u'.', u',');
        QVERIFY2(shares.back().line.startsWith(mb % u" / "_s % mb % u"\u00A0MB"_s), qPrintable(shares.back().line));
        QVERIFY(tree->marker_exists(entry));
        // The record's digests were worked out while the bytes streamed in.
        const auto record = read_install_record(entry, find_steam_game(entry.steam_id).value_or(""));
        // QVERIFY leaves the test when there is no record, so the loop below can dereference it.
        QVERIFY(record);
        for (std::size_t i = 0; i < files.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(record->files[i].sha256),
                TestFileHost::pattern_sha256(100 + quint32(i), 1536 * 1024 + 7).toHex());
        // Back to the first seed, so that the files are checked in the order in which they were
        // served.
        seed = 100;
        for (const GameFile &file : files) {
            const QString placed = pak ? tree->pak_file(entry, file) : tree->target(entry, file);
            QCOMPARE(TestFileHost::file_sha256(placed), TestFileHost::pattern_sha256(seed++, 1536 * 1024 + 7));
            // The backup lies beside the placed file and must hold the game's bytes, not the
            // download's.
            if (!pak)
                QCOMPARE(read_file(placed + u".backup"_s), GameTree::original_bytes(file));
        }

        // Uses the tree as the install left it, since uninstalling depends on the files, backups
        // and marker made above.
        const JobRecord removed = run_job(entry, JobAction::uninstall, settings);
        QCOMPARE(removed.done, QList<bool> { true });
        QCOMPARE(removed.last(), msg("✅ Čeština odinstalována."));
        QVERIFY(!tree->marker_exists(entry));
        for (const GameFile &file : files) {
            // Uninstalling deletes an added pak file, while a replaced file gets its original
            // bytes back and its backup disappears.
            if (pak) {
                QVERIFY(!QFileInfo::exists(tree->pak_file(entry, file)));
            } else {
                QCOMPARE(read_file(tree->target(entry, file)), GameTree::original_bytes(file));
                QVERIFY(!QFileInfo::exists(tree->target(entry, file) + u".backup"_s));
            }
        }
    }

    // Pins down how the percentage is rounded. The file is exactly 100 MiB and a message comes
    // after each MiB, so message n stands for the fraction n/100.
    void percentagesAreTruncatedInDoublePrecision()
    {
        const GameEntry entry = single_file_entry(u"hundred"_s);
        tree->add_game(entry);
        tree->add_original_files(entry);
        host.serve(u"hundred"_s, Response::pattern(11, 104857600));

        const JobRecord job = run_job(entry, JobAction::install, settings);
        QCOMPARE(job.done, QList<bool> { true });
        const QStringList progress = job.starting_with(u"⬇ Stahování"_s);
        QCOMPARE(progress.size(), 100);
        // Index 28 is the 29th message. In double precision 0.29 * 100 is 28.999999999999996,
        // which truncates to 28; the next, 0.30 * 100, gives 30. So 28% appears twice and 29% is
        // missing, where rounding would give 29%.
        QCOMPARE(progress.at(28), u"⬇ Stahování resources.assets... 28%"_s);
        QCOMPARE(progress.at(29), u"⬇ Stahování resources.assets... 30%"_s);
        QCOMPARE(progress.back(), u"⬇ Stahování resources.assets... 100%"_s);
        // The same messages carry their fraction, which the percent is truncated from.
        const QList<JobMessage> fractions = job.of_kind(JobMessage::Kind::progress);
        QCOMPARE(fractions.size(), 100);
        for (qsizetype i = 0; i < fractions.size(); ++i) {
            QCOMPARE(fractions[i].text, progress[i]);
            // Takes the last word of the message, such as "28%", and drops the percent sign to get
            // the number.
            const double percent = progress[i].section(u' ', -1).chopped(1).toDouble();
            // Truncation means the fraction lies in [percent, percent + 1): 28.999999999999996
            // belongs to 28, although it is nearly 29.
            QVERIFY2(fractions[i].fraction * 100 >= percent && fractions[i].fraction * 100 < percent + 1,
                qPrintable(progress[i]));
        }
        QCOMPARE(fractions.back().fraction, 1.0);
    }

    // Each row pairs a faulty answer from the host with the exact last message the user must see.
    void downloadOutcomesBecomeJobMessages_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("last");
        // A message that must be among the job's as well (empty for none).
        QTest::addColumn<QString>("also");
        // The padding makes the page 3028 bytes long, well above the 511 that the next row has
        // refused for size, so the HTML itself must be the reason for the failure.
        const QByteArray page = "<!DOCTYPE html><html>" + QByteArray(3000, ' ') + "</html>";
        QTest::newRow("HTML page") << Response::bytes(page).with_content_type(u"text/html"_s)
                                   << msg("❌ Google Drive vrátil HTML místo souboru (resources.assets).") << QString();
        QTest::newRow("511 bytes") << Response::pattern(1, 511)
                                   << msg("❌ Stažený soubor resources.assets je příliš malý (511\u00A0B).")
                                   << QString();
        QTest::newRow("500 every time") << Response::bytes(QByteArray(2048, 'e')).with_status(500)
                                        << msg("❌ Chyba: Server souborů odpověděl chybou HTTP 500.")
                                        << msg("🔄 Server souborů odpověděl chybou HTTP 500. Další pokus o stažení "
                                               "resources.assets za 4\u00A0s…");
        // A body cut short is never installed, however it ended.
        QTest::newRow("no length, ended without close_notify")
            << Response::pattern(2, 4096).without_content_length().without_close_notify()
            << msg("❌ Chyba: Server nečekaně ukončil spojení.") << QString();
        QTest::newRow("more bytes than announced")
            << Response::pattern(6, 3000).with_content_length(u"1000"_s)
            << msg("❌ Chyba: Server poslal víc dat, než ohlásil (1000\u00A0B).") << QString();
    }

    // Every download comes before the first backup: a failed one leaves the game, its backups
    // and the cache as they were.
    void downloadOutcomesBecomeJobMessages()
    {
        QFETCH(Response, response);
        QFETCH(QString, last);
        QFETCH(QString, also);
        const GameEntry entry = single_file_entry(u"fault"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        const QString cache_file = tree->cache_folder(entry) + u"/resources.assets"_s;
        // An older file already at the cache name. It differs from anything the host serves, so
        // the checks at the end can tell whether the failed job touched it.
        const QByteArray stale = "an earlier download " + QByteArray(1000, '-');
        write_file(cache_file, stale);
        host.serve(u"fault"_s, response);

        const JobRecord job = run_job(entry, JobAction::install, settings);
        QVERIFY(!job.timed_out);
        QCOMPARE(job.done, QList<bool> { false });
        QVERIFY(!job.message_after_done);
        QCOMPARE(job.last(), last);
        QCOMPARE(job.starting_with(u"❌"_s).size(), 1);
        // The failure is the last message and the only one of its kind, the worker's own and the
        // job core's alike.
        const QList<JobMessage> failures = job.of_kind(JobMessage::Kind::failure);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.front().text, last);
        // The reason is the text without its leading "❌ ". That sign is a single UTF-16 unit, so
        // two units are cut off.
        QCOMPARE(failures.front().reason, last.mid(2));
        if (!also.isEmpty())
            QVERIFY2(job.messages.contains(also), qPrintable(job.messages.join(u'\n')));
        QVERIFY(!tree->marker_exists(entry));
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QVERIFY(!QFileInfo::exists(game_file + u".backup"_s));
        QCOMPARE(read_file(cache_file), stale);
        // The earlier download is the only file left, so the failed attempt left no partial file
        // beside it.
        QCOMPARE(cache_listing(entry), QStringList { u"resources.assets"_s });
    }

    void resumeIsReportedInCzech()
    {
        const GameEntry entry = single_file_entry(u"resumed"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        // Both answers are built from the same seed and size, so the second half sent on resuming
        // continues the first. Honouring ranges is what allows the second request to start in the
        // middle.
        const auto file = [] { return Response::pattern(41, 4 << 20).with_ranges(Response::Ranges::honour); };
        // The first request is cut off after 2 MiB of 4; the second gets an answer that can go to
        // the end.
        host.serve(u"resumed"_s, Response::sequence({ file().close_after(2 << 20), file() }));

        const JobRecord job = run_job(entry, JobAction::install, settings);
        QCOMPARE(job.done, QList<bool> { true });
        QCOMPARE(job.last(), msg("🎉 Čeština úspěšně nainstalována!"));
#ifdef Q_OS_WIN
        // Wine's schannel reports no end of a TLS connection: the stall timer gives the reason.
        QVERIFY2(!job.starting_with(msg("🔄 ")).isEmpty(), qPrintable(job.messages.join(u'\n')));
#else
        QVERIFY(job.messages.contains(
            msg("🔄 Server nečekaně ukončil spojení. Další pokus o stažení resources.assets za 1\u00A0s…")));
#endif
        QCOMPARE(job.starting_with(msg("⏩ Navazuji na přerušené stahování resources.assets od ")).size(), 1);
        QVERIFY(job.messages.contains(u"⬇ Stahování resources.assets... 100%"_s));
        // Neither the retry nor the resumption is a progress message that a later one may replace.
        for (const JobMessage &m : job.sent) {
            if (m.text.startsWith(u"🔄"_s) || m.text.startsWith(u"⏩"_s))
                QCOMPARE(m.kind, JobMessage::Kind::info);
        }
        // The digest covers the whole 4 MiB, so a gap, an overlap or a restart in the wrong place
        // at the join would fail here.
        QCOMPARE(TestFileHost::file_sha256(game_file), TestFileHost::pattern_sha256(41, 4 << 20));
    }

    // The cancel is triggered by a message prefix rather than a timer: a progress line means bytes
    // are flowing, and a retry line means the wait is beginning.
    void cancelStopsTheDownloadAndTheWait_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("cancel_after");
        QTest::addColumn<int>("requests");
        QTest::newRow("during the transfer")
            << Response::pattern(4, 64 << 20).with_chunk_delay(200) << u"⬇ Stahování resources.assets... "_s << 1;
        // The host asks for a 30 second pause, long enough for the cancel to arrive well before a
        // second request could be sent.
        QTest::newRow("while waiting to try again")
            << Response::bytes("busy").with_status(503).with_header(u"Retry-After"_s, u"30"_s) << u"🔄"_s << 1;
    }

    // Drives the worker by hand instead of through run_job, because cancel() has to be called
    // while the job is running.
    void cancelStopsTheDownloadAndTheWait()
    {
        QFETCH(Response, response);
        QFETCH(QString, cancel_after);
        QFETCH(int, requests);
        const GameEntry entry = single_file_entry(u"cancel"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"cancel"_s, response);
        // Both rows use the same file id and the host keeps its log between them, so only requests
        // made from here on count.
        const qsizetype before = requests_for(u"cancel"_s);

        JobRecord record_;
        QObject receiver;
        InstallWorker worker(entry, JobAction::install);
        // Real seconds between attempts, so that the cancel comes during the wait.
        net::DownloadSettings real_seconds = settings;
        real_seconds.retry_second = std::chrono::milliseconds(1000);
        worker.set_download_settings(real_seconds);
        // Connected before start(), so that no early message is missed.
        record(worker, receiver, record_);
        // The receiver lives in the test's thread, so messages sent from the worker's thread are
        // queued and cancel() is called from here, while loop.exec() runs.
        QObject::connect(&worker, &InstallWorker::progress, &receiver, [&](const JobMessage &message) {
            if (message.text.startsWith(cancel_after))
                worker.cancel();
        });
        QEventLoop loop;
        QObject::connect(&worker, &QThread::finished, &receiver, [&loop] { loop.quit(); });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        worker.start();
        loop.exec();
        // The loop may also have ended through the 60 second limit. The thread must have finished
        // before the worker goes out of scope, as destroying a running QThread aborts the program.
        worker.wait();
        // Delivers signals still queued when the loop quit; without this the final message or
        // result could be absent from the record.
        QCoreApplication::sendPostedEvents();

        QCOMPARE(record_.done, QList<bool> { false });
        QCOMPARE(record_.last(), msg("❌ Instalace byla zrušena."));
        QCOMPARE(record_.starting_with(u"❌"_s).size(), 1);
        QCOMPARE(requests_for(u"cancel"_s) - before, requests);
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        // Holds both when the cache folder was not created and when it was emptied, since listing
        // a folder that does not exist gives an empty list.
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
        // The folder has to exist before the job so that the link can be planted in it.
        QDir().mkpath(tree->cache_folder(entry));
        // Opens the cache folder's parent to other users (mode 0705) beforehand, so the permission
        // check at the end passes only if the job itself closes it.
        QFile::setPermissions(QFileInfo(tree->cache_folder(entry)).absolutePath(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        const QString cache_file = tree->cache_folder(entry) + u"/resources.assets"_s;
        QVERIFY(QFile::link(victim, cache_file));
        host.serve(u"linked"_s, Response::pattern(12, 300000));

        QCOMPARE(run_job(entry, JobAction::install, settings).done, QList<bool> { true });
        QCOMPARE(read_file(victim), QByteArray("not yours"));
        QVERIFY(!QFileInfo(cache_file).isSymLink());
        // A successful job leaves its download in the cache, now as a regular file in place of the
        // link.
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

    // Two processes install the same entry at once through one cache folder: each ends with a
    // whole file or a clear failure, and the game never gets a short or mixed one.
    void twoProcessesDownloadingTheSameEntry()
    {
        const GameEntry entry = single_file_entry(u"shared"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        const qint64 size = 12 << 20;
        // The delay between chunks stretches the transfer so that the two processes overlap.
        host.serve(u"shared"_s, Response::pattern(14, size).with_chunk_delay(60));

        std::vector<std::unique_ptr<ChildProcess>> children;
        // Both children are started before either is read; waiting for the first inside this loop
        // would run them one after the other.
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
            // Keeps the last line, which is the job's outcome. Output is read to its end before
            // waiting for the exit, because a child blocked on a full pipe would not finish.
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
        // One success is enough for the game to hold the whole file, even if the other process
        // failed; with none, the original must be intact.
        if (successes > 0)
            QCOMPARE(TestFileHost::file_sha256(game_file), whole);
        else
            QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        // Checked whatever the outcomes were: a single whole file under the final name, and no
        // partial file from either process.
        QCOMPARE(cache_listing(entry), QStringList { u"resources.assets"_s });
        QCOMPARE(TestFileHost::file_sha256(tree->cache_folder(entry) + u"/resources.assets"_s), whole);
    }

    void linkWithoutFileIdFailsBeforeAnyRequest()
    {
        GameEntry entry = single_file_entry(u"unused"_s);
        // The link has the usual form but no id parameter, so the job must fail while reading it.
        // The unchanged request count shows that nothing was sent.
        entry.download_url = "https://drive.google.com/uc?export=download";
        tree->add_game(entry);
        tree->add_original_files(entry);
        const qsizetype requests = host.requests().size();
        const JobRecord job = run_job(entry, JobAction::install, settings);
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
        // This failure comes before any backup is made, so the original is still in place for the
        // second job to save.
        QCOMPARE(run_job(entry, JobAction::install, settings).done, QList<bool> { false });

        host.serve(u"again"_s, Response::pattern(21, 70000));
        const JobRecord second = run_job(entry, JobAction::install, settings);
        QCOMPARE(second.done, QList<bool> { true });
        // The failed job changed nothing, its backup included.
        QCOMPARE(second.starting_with(u"💾"_s).size(), 1);
        QCOMPARE(second.last(), msg("🎉 Čeština úspěšně nainstalována!"));
        QCOMPARE(read_file(game_file), TestFileHost::pattern(21, 70000));
        // Were the backup taken after the new file was placed, it would hold the download and
        // uninstalling could not restore the game.
        QCOMPARE(read_file(game_file + u".backup"_s), GameTree::original_bytes(get_game_files(entry)[0]));
    }

    // Uses the catalogue's own link, unlike the tests with a made-up id, to check how it is turned
    // into the request actually sent.
    void requestsTheDirectDownloadFormWithoutCookies()
    {
        const GameEntry entry = catalogue_entry("memoriapolis");
        tree->add_game(entry);
        tree->add_original_files(entry);
        const QString id = file_id(get_game_files(entry)[0]);
        host.serve(id, Response::pattern(31, 4096).with_header(u"Set-Cookie"_s, u"NID=1; Path=/"_s));
        const qsizetype before = host.requests().size();
        QCOMPARE(run_job(entry, JobAction::install, settings).done, QList<bool> { true });
        const auto seen = host.requests().mid(before);
        // One request for one file: the confirmation is already part of the address, so no page
        // has to be fetched first.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].path, u"/download?id="_s + id + u"&export=download&confirm=t"_s);
        QVERIFY(!seen[0].has_header(u"Cookie"_s));
    }

private:
    net::DownloadSettings settings;

    // Counts requests for one file id over the host's whole run; callers subtract an earlier
    // count.
    qsizetype requests_for(const QString &file_id) const
    {
        const auto all = host.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto &r) { return r.file_id == file_id; });
    }

    // The files in the entry's cache folder, partial ones included.
    QStringList cache_listing(const GameEntry &entry) const
    {
        // Hidden and system files are listed too, so a leftover under a dot name would be seen.
        // Sorting by name gives the comparisons a fixed order.
        return QDir(tree->cache_folder(entry)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Declared before the tree and shared by all tests. Serving an id again replaces its answer,
    // as the test of a second install relies on.
    TestFileHost host;
    // Null between tests: set by init() and released by cleanup().
    std::unique_ptr<GameTree> tree;
};

// Creates a QCoreApplication, which gives the tests an event loop without needing a display. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(InstallWorkerTest)
#include "install_worker_test.moc"
