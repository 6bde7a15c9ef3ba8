#include "catalogue_files.h"
#include "file_host.h"
#include "game_tree.h"
#include "install/core/file_host.h"
#include "install/install_worker.h"
#include "install/job_manager.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using Response = TestFileHost::Response;

namespace {

// Everything the manager relayed for one entry, in arrival order.
struct Relayed {
    QStringList messages;
    QList<JobMessage> sent;
    QList<bool> done;
    bool message_after_done = false;
};

// Watches a job through direct connections: its messages as the worker hands them out, before
// the manager merges any, and its end as the job's thread sends it, even after the interface
// thread stopped listening.
struct DirectWatch {
    std::mutex mutex;
    QList<JobMessage> messages;
    int done_count = 0;
    bool last_done = true;

    void attach(InstallWorker *job)
    {
        QObject::connect(
            job, &InstallWorker::progress, job,
            [this](const JobMessage &m) {
                const std::lock_guard lock(mutex);
                messages << m;
            },
            Qt::DirectConnection);
        QObject::connect(
            job, &InstallWorker::done, job,
            [this](bool ok) {
                const std::lock_guard lock(mutex);
                ++done_count;
                last_done = ok;
            },
            Qt::DirectConnection);
    }
};

} // namespace

class JobManagerTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
    }

    void init()
    {
        tree = std::make_unique<GameTree>();
        manager = std::make_unique<JobManager>();
        // A loaded machine may keep a test host silent for a while.
        connect(manager.get(), &JobManager::job_created, manager.get(), [](InstallWorker *job) {
            net::DownloadSettings settings;
            settings.stall_timeout = std::chrono::seconds(60);
            job->set_download_settings(settings);
        });
        relayed.clear();
        connect(manager.get(), &JobManager::job_progress, this,
            [this](const QString &id, JobAction, const JobMessage &message) {
                Relayed &r = relayed[id];
                r.message_after_done = r.message_after_done || !r.done.isEmpty();
                r.messages << message.text;
                r.sent << message;
            });
        connect(manager.get(), &JobManager::job_done, this,
            [this](const QString &id, JobAction, bool ok) { relayed[id].done << ok; });
    }

    void cleanup()
    {
        manager.reset();
        tree.reset();
    }

    // 13 entries share the cache name "resources.assets"; each game must end with its own bytes.
    void thirteenResourcesAssetsGamesAtOnce()
    {
        std::vector<GameEntry> entries;
        for (const GameEntry &e : builtin_catalogue().games) {
            const auto files = get_game_files(e);
            if (files.size() == 1 && files[0].file == "resources.assets")
                entries.push_back(e);
        }
        QCOMPARE(entries.size(), size_t(13));

        std::map<QString, std::pair<quint32, qint64>> bodies;
        quint32 seed = 200;
        for (const GameEntry &e : entries) {
            tree->add_game(e);
            tree->add_original_files(e);
            const qint64 size = 1572864 + seed * 4099;
            bodies[QString::fromStdString(e.id)] = { seed, size };
            host.serve(file_id(get_game_files(e)[0]), Response::pattern(seed++, size));
        }
        for (const GameEntry &e : entries)
            QVERIFY(manager->start(e, JobAction::install) != nullptr);
        QVERIFY(manager->any_running());

        QTRY_COMPARE_WITH_TIMEOUT(finished_jobs(), 13, 120000);
        QTRY_VERIFY(!manager->any_running());
        for (const GameEntry &e : entries) {
            const QString id = QString::fromStdString(e.id);
            const Relayed &r = relayed[id];
            QCOMPARE(r.done, QList<bool> { true });
            QVERIFY(!r.message_after_done);
            QCOMPARE(r.messages.front(), u"🔍 Hledám hru v Steam knihovně..."_s);
            QCOMPARE(r.messages.back(), u"🎉 Čeština úspěšně nainstalována!"_s);
            const auto [s, size] = bodies[id];
            const QByteArray expected = TestFileHost::pattern_sha256(s, size);
            QCOMPARE(TestFileHost::file_sha256(tree->target(e, get_game_files(e)[0])), expected);
            QCOMPARE(TestFileHost::file_sha256(tree->cache_folder(e) + u"/resources.assets"_s), expected);
            QVERIFY(tree->marker_exists(e));
        }
    }

    void refusesASecondJobAndShutdownAbandonsTheDownload()
    {
        const GameEntry entry = catalogue_entry("cafe_business_manager");
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(file_id(get_game_files(entry)[0]), Response::pattern(41, 8 << 20).stall_after(1572864));

        // Attached before the job's thread starts, so that nothing races with its first signal.
        DirectWatch watch;
        connect(
            manager.get(), &JobManager::job_created, this, [&watch](InstallWorker *created) { watch.attach(created); });
        InstallWorker *job = manager->start(entry, JobAction::install);
        QVERIFY(job != nullptr);
        QCOMPARE(manager->start(entry, JobAction::uninstall), nullptr);
        QCOMPARE(manager->running(entry.id), job);
        QTRY_VERIFY_WITH_TIMEOUT(
            relayed[u"cafe_business_manager"_s].messages.contains(u"⬇ Stahování resources.assets... 12%"_s), 20000);

        QElapsedTimer clock;
        clock.start();
        manager->shutdown();
        // Far below the 60 s stall limit: the download was abandoned, not timed out.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!manager->any_running());
        {
            const std::lock_guard lock(watch.mutex);
            QCOMPARE(watch.done_count, 1);
            // The cancelled job's last message stays in the deleted worker's outbox: nothing
            // listens once the manager has shut down.
            QCOMPARE(watch.last_done, false);
        }
        QCoreApplication::processEvents();
        QVERIFY(relayed[u"cafe_business_manager"_s].done.isEmpty());
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QVERIFY(!tree->marker_exists(entry));
        QCOMPARE(manager->start(entry, JobAction::install), nullptr);
    }

    // A card may start the next job of its entry as soon as it hears `done`.
    void startsTheNextJobFromTheDoneHandler()
    {
        const GameEntry entry = catalogue_entry("memoriapolis");
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(file_id(get_game_files(entry)[0]), Response::pattern(43, 100000));

        bool uninstall_started = false;
        connect(manager.get(), &JobManager::job_done, this, [&](const QString &, JobAction action, bool ok) {
            if (action == JobAction::install && ok)
                uninstall_started = manager->start(entry, JobAction::uninstall) != nullptr;
        });
        QVERIFY(manager->start(entry, JobAction::install));
        QTRY_COMPARE_WITH_TIMEOUT(relayed[u"memoriapolis"_s].done.size(), 2, 30000);
        QVERIFY(uninstall_started);
        QCOMPARE(relayed[u"memoriapolis"_s].done, (QList<bool> { true, true }));
        QCOMPARE(relayed[u"memoriapolis"_s].messages.back(), u"✅ Čeština odinstalována."_s);
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QTRY_VERIFY(!manager->any_running());
    }

    // Many percent messages from several jobs: of each run of them, the relayed ones are the
    // run's own in order and end with its last; every other message is relayed as sent, all of
    // them before the job's end.
    void batchesKeepEveryOtherMessageAndEachRunsLastPercent()
    {
        const std::vector<GameEntry> entries { catalogue_entry("cafe_manager"), catalogue_entry("the_roast"),
            catalogue_entry("coffie_simulator") };
        std::map<QString, std::unique_ptr<DirectWatch>> watches;
        connect(manager.get(), &JobManager::job_created, this, [&watches](InstallWorker *created) {
            auto &watch = watches[QString::fromStdString(created->game.id)];
            watch = std::make_unique<DirectWatch>();
            watch->attach(created);
        });
        quint32 seed = 60;
        for (const GameEntry &e : entries) {
            tree->add_game(e);
            if (!is_pak_mode(e))
                tree->add_original_files(e);
            for (const GameFile &file : get_game_files(e))
                host.serve(file_id(file), Response::pattern(seed++, (5 << 20) + 999));
        }
        for (const GameEntry &e : entries)
            QVERIFY(manager->start(e, JobAction::install));
        QTRY_COMPARE_WITH_TIMEOUT(finished_jobs(), 3, 60000);

        for (const GameEntry &e : entries) {
            const QString id = QString::fromStdString(e.id);
            const Relayed &r = relayed[id];
            QCOMPARE(r.done, QList<bool> { true });
            QVERIFY(!r.message_after_done);
            const QList<JobMessage> sent = [&] {
                const std::lock_guard lock(watches[id]->mutex);
                return watches[id]->messages;
            }();
            QVERIFY(std::count_if(sent.begin(), sent.end(), [](const JobMessage &m) {
                return m.text == u"🎉 Čeština úspěšně nainstalována!"_s;
            }) == 1);
            // Walk both lists: a relayed progress message must come from the current run of sent
            // ones, and a run may only be left once its last one has been relayed.
            using Kind = JobMessage::Kind;
            qsizetype at = 0;
            for (qsizetype i = 0; i < sent.size(); ++i) {
                QVERIFY2(at < r.messages.size(), qPrintable(id + u": missing "_s + sent[i].text));
                const bool run_goes_on
                    = sent[i].kind == Kind::progress && i + 1 < sent.size() && sent[i + 1].kind == Kind::progress;
                if (r.messages[at] == sent[i].text)
                    ++at;
                else
                    QVERIFY2(
                        run_goes_on, qPrintable(id + u": expected "_s + sent[i].text + u", got "_s + r.messages[at]));
            }
            QCOMPARE(at, r.messages.size());
        }
    }

    // Only the kind decides what is merged: a progress message replaces the one before it
    // whatever either says, and a message of another kind is relayed even when it reads like
    // a percentage.
    void progressMergesByKindNotByText()
    {
        using Kind = JobMessage::Kind;
        const QString downloading = u"⬇ Stahování resources.assets... %1%"_s;
        // Sent as if by the job before its thread starts, so all of them wait for one batch.
        connect(manager.get(), &JobManager::job_created, this, [&](InstallWorker *job) {
            emit job->progress(JobMessage::progress(downloading.arg(10), 0.1));
            emit job->progress(JobMessage::progress(u"Půlka za námi"_s, 0.5));
            emit job->progress(JobMessage::info(downloading.arg(60)));
            emit job->progress(JobMessage::info(downloading.arg(70)));
            emit job->progress(JobMessage::progress(u"Skoro hotovo"_s, 0.8));
            emit job->progress(JobMessage::progress(downloading.arg(90), 0.9));
        });
        // No such game in Steam: the job's own messages are few and end in a failure.
        const GameEntry entry = catalogue_entry("memoriapolis");
        QVERIFY(manager->start(entry, JobAction::install));
        QTRY_COMPARE_WITH_TIMEOUT(finished_jobs(), 1, 30000);

        const Relayed &r = relayed[u"memoriapolis"_s];
        QCOMPARE(r.messages,
            (QStringList { u"Půlka za námi"_s, downloading.arg(60), downloading.arg(70), downloading.arg(90),
                u"🔍 Hledám hru v Steam knihovně..."_s, u"❌ Hra nebyla nalezena ve Steam knihovně."_s }));
        QCOMPARE(r.sent[0].fraction, 0.5);
        QCOMPARE(r.sent[3].fraction, 0.9);
        QCOMPARE(r.sent.back().kind, Kind::failure);
        QCOMPARE(r.sent.back().reason, u"Hra nebyla nalezena ve Steam knihovně."_s);
        QCOMPARE(r.done, QList<bool> { false });
    }

private:
    int finished_jobs() const
    {
        int n = 0;
        for (const auto &[id, r] : relayed)
            n += int(r.done.size());
        return n;
    }

    TestFileHost host;
    std::unique_ptr<GameTree> tree;
    std::unique_ptr<JobManager> manager;
    std::map<QString, Relayed> relayed;
};

QTEST_GUILESS_MAIN(JobManagerTest)
#include "job_manager_test.moc"
