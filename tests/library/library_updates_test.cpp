// Newer translations in the library: outdated cards, the update job through the window, the
// notice above the statistics and "⟳ Opravit vše" as a queue, against the local TLS host.
#include "catalogue_files.h"
#include "file_host.h"
#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/detail_panel.h"
#include "library/repair_queue.h"
#include "library_test_support.h"
#include "message_box_capture.h"
#include "pages/ui_hooks.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;
using Response = TestFileHost::Response;

namespace {

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool logged(const QStringList &log, const QString &name, const QString &message)
{
    const QRegularExpression line(u"^\\d\\d:\\d\\d:\\d\\d · "_s + QRegularExpression::escape(name) + u" · "_s
        + QRegularExpression::escape(message) + u'$');
    return std::any_of(log.begin(), log.end(), [&](const QString &entry) { return line.match(entry).hasMatch(); });
}

QString badge(const std::optional<CardRow> &card)
{
    return card ? card->badge() : QString();
}

// The notice as it stands, without completing the page first.
QFrame *notice_of(LibraryPage *page)
{
    return page->findChild<QFrame *>(u"attention_notice"_s);
}

QString name_of(const char *id)
{
    return QString::fromStdString(SteamFixture::entry(id).name.value_or(std::string()));
}

} // namespace

class LibraryUpdatesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void newerVersionAndChangedDigestShowAsOutdated();
    void updateThroughTheCardKeepsTheOriginal();
    void failedUpdateDownloadLeavesTheOldTranslation();
    void noticeText_data();
    void noticeText();
    void repairAllRunsAQueue();
    void closingDuringTheQueueStartsNothingMore();
    void aGameSettledWhileWaitingIsNotRunAgain();
    void theQueueTakesItsReasonFromTheFailure();
    void aLargeCatalogueCountsOnceEveryStateIsRead();
    void aLargeUpdatesListComesWhole();

private:
    // A translation installed by a job of an earlier run: the original kept as the backup, the
    // translation in the game, the record and the marker of version 1.0.
    void installed(const char *id)
    {
        const GameEntry &entry = SteamFixture::entry(id);
        steam_->install(entry, 0);
        for (const GameFile &file : get_game_files(entry))
            SteamFixture::write(steam_->replace_target(entry, file, 0), "translation 1.0 of " + QByteArray(id));
        steam_->write_record(entry, 0);
    }
    // Steam's update brought the game's new file over the translation.
    void overwritten(const char *id)
    {
        installed(id);
        const GameEntry &entry = SteamFixture::entry(id);
        SteamFixture::write(steam_->replace_target(entry, get_game_files(entry).at(0), 0), "the game's new file");
    }
    // The catalogue with version `version` for each listed id.
    static std::shared_ptr<const Catalogue> with_versions(const QStringList &ids, const std::string &version)
    {
        auto next = std::make_shared<Catalogue>(builtin_catalogue());
        next->serial += 1;
        for (GameEntry &entry : next->games) {
            if (ids.contains(QString::fromStdString(entry.id)))
                entry.version = version;
        }
        return next;
    }
    std::vector<GameEntry> large_catalogue();
    static GameEntry &last(std::vector<GameEntry> &large, const char *id)
    {
        return *std::find_if(large.rbegin(), large.rend(), [id](const GameEntry &e) { return e.id == id; });
    }
    void serve(const char *id, const Response &response)
    {
        for (const GameFile &file : get_game_files(SteamFixture::entry(id)))
            host_.serve(file_id(file), response);
    }

    std::unique_ptr<SteamFixture> steam_;
    TestFileHost host_;
    std::unique_ptr<MessageBoxCapture> boxes_;
};

void LibraryUpdatesTest::initTestCase()
{
    apply_theme(*qApp);
    QVERIFY2(host_.start(), qPrintable(host_.error()));
    host_.activate();
    ui_hooks::set_url_handler([](const QUrl &) {});
}

void LibraryUpdatesTest::init()
{
    steam_ = std::make_unique<SteamFixture>(1);
    boxes_ = std::make_unique<MessageBoxCapture>();
}

void LibraryUpdatesTest::cleanup()
{
    flush_deletions();
    boxes_.reset();
    steam_.reset();
}

void LibraryUpdatesTest::cleanupTestCase()
{
    ui_hooks::set_modal_handler(nullptr);
    ui_hooks::set_url_handler(nullptr);
}

// One game's catalogue version moves on; another keeps its version but the maker publishes a
// digest that the installed bytes do not have. Both are outdated; a third, untouched, is not.
void LibraryUpdatesTest::newerVersionAndChangedDigestShowAsOutdated()
{
    installed("cafe_manager");
    installed("local_supermarket");
    installed("ancient_farm");
    auto next = std::make_shared<Catalogue>(builtin_catalogue());
    for (GameEntry &entry : next->games) {
        if (entry.id == "cafe_manager")
            entry.version = "1.1";
        if (entry.id == "local_supermarket")
            entry.sha256
                = QCryptographicHash::hash("translation 1.1", QCryptographicHash::Sha256).toHex().toStdString();
        if (entry.id == "ancient_farm")
            entry.sha256 = QCryptographicHash::hash("translation 1.0 of ancient_farm", QCryptographicHash::Sha256)
                               .toHex()
                               .toStdString();
    }

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.apply_catalogue(next);
    QCOMPARE(badge(card_of(window, "cafe_manager")), u"⬆ Nová verze 1.1"_s);
    QCOMPARE(card_of(window, "cafe_manager")->action(), u"⬆ Aktualizovat češtinu"_s);
    QVERIFY(card_of(window, "cafe_manager")->gold());
    QCOMPARE(badge(card_of(window, "local_supermarket")), u"⬆ Nová verze 1.0"_s);
    QCOMPARE(badge(card_of(window, "ancient_farm")), u"✓ Nainstalováno"_s);
    QCOMPARE(whole_page(window)->findChild<QFrame *>(u"stat_updates"_s)->accessibleName(), u"AKTUALIZACE: 2"_s);

    QVERIFY(show_detail(window, *window.catalogue().find("cafe_manager")));
    QStringList texts;
    for (const QLabel *label : window.detail_panel->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(u"nová verze 1.1 (nainstalována 1.0)"_s), qPrintable(texts.join(u" | "_s)));

    // Under "⬆ Aktualizace", below the overwritten ones, under their own heading.
    overwritten("memoriapolis");
    window.active_filter = u"updates"_s;
    window.refresh_content();
    QCOMPARE(rows(whole_page(window)),
        (QStringList { u"PŘEPSÁNO AKTUALIZACÍ"_s, u"memoriapolis"_s, u"NOVÁ VERZE ČEŠTINY"_s, u"local_supermarket"_s,
            u"cafe_manager"_s }));
}

void LibraryUpdatesTest::updateThroughTheCardKeepsTheOriginal()
{
    installed("cafe_manager");
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    const QString target = steam_->replace_target(entry, get_game_files(entry).at(0), 0);
    serve("cafe_manager", Response::pattern(11, 70000));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.apply_catalogue(with_versions({ u"cafe_manager"_s }, "1.1"));
    window.active_filter = u"updates"_s;
    window.refresh_content();
    window.show();
    auto card = card_of(window, "cafe_manager");
    card->click();
    QCOMPARE(card->action(), u"Aktualizuji…"_s);
    QVERIFY(card->can_cancel());

    QTRY_COMPARE_WITH_TIMEOUT(rows(whole_page(window)), QStringList { u"Žádné dostupné aktualizace."_s }, 20000);
    QCOMPARE(window.log_label->text(), u"🎉 Čeština aktualizována na verzi 1.1!"_s);
    QVERIFY(boxes_->boxes.isEmpty());
    QCOMPARE(read_all(target + u".backup"_s), QByteArray("original game file"));
    QCOMPARE(read_all(target).size(), 70000);
    QCOMPARE(read_all(steam_->marker(entry)), QByteArray("1.1"));
    QVERIFY(whole_page(window)->attention_notice()->isHidden());
}

void LibraryUpdatesTest::failedUpdateDownloadLeavesTheOldTranslation()
{
    installed("cafe_manager");
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    const QString target = steam_->replace_target(entry, get_game_files(entry).at(0), 0);
    const QString record = QFileInfo(steam_->marker(entry)).dir().filePath(u"cafe_manager.record.json"_s);
    const QByteArray record_before = read_all(record);
    serve("cafe_manager", Response::pattern(12, 70000).with_status(404));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.apply_catalogue(with_versions({ u"cafe_manager"_s }, "1.1"));
    auto card = card_of(window, "cafe_manager");
    card->click();
    QTRY_VERIFY_WITH_TIMEOUT(card->enabled(), 20000);

    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(read_all(target), QByteArray("translation 1.0 of cafe_manager"));
    QCOMPARE(read_all(target + u".backup"_s), QByteArray("original game file"));
    QCOMPARE(read_all(steam_->marker(entry)), QByteArray("1.0"));
    QCOMPARE(read_all(record), record_before);
    QCOMPARE(badge(card), u"⬆ Nová verze 1.1"_s);
    QCOMPARE(card->action(), u"⬆ Aktualizovat češtinu"_s);
}

void LibraryUpdatesTest::noticeText_data()
{
    QTest::addColumn<int>("overwritten");
    QTest::addColumn<int>("outdated");
    QTest::addColumn<QString>("text");

    QTest::newRow("1: overwritten only") << 1 << 0 << u"⚠ 1 čeština potřebuje pozornost: 1 přepsala aktualizace hry."_s;
    QTest::newRow("1: newer only") << 0 << 1 << u"⚠ 1 čeština potřebuje pozornost: 1 má novou verzi."_s;
    QTest::newRow("3") << 1 << 2 << u"⚠ 3 češtiny potřebuje pozornost: 1 přepsala aktualizace hry, 2 má novou verzi."_s;
    QTest::newRow("5") << 3 << 2 << u"⚠ 5 češtin potřebuje pozornost: 3 přepsala aktualizace hry, 2 má novou verzi."_s;
}

void LibraryUpdatesTest::noticeText()
{
    QFETCH(int, overwritten);
    QFETCH(int, outdated);
    QFETCH(QString, text);

    const char *const ids[]
        = { "cafe_manager", "local_supermarket", "ancient_farm", "memoriapolis", "chocolate_factory_simulator" };
    QStringList newer;
    for (int i = 0; i < overwritten + outdated; ++i) {
        if (i < overwritten) {
            this->overwritten(ids[i]);
        } else {
            installed(ids[i]);
            newer << QString::fromLatin1(ids[i]);
        }
    }
    // One more, intact: it needs nothing.
    installed("bubble_tea_revolution");

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.apply_catalogue(with_versions(newer, "2.0"));
    LibraryPage *page = whole_page(window);
    QVERIFY(page->attention_notice()->isVisibleTo(page));
    QCOMPARE(page->attention_notice()->accessibleName(), text);
    QVERIFY(page->attention_notice()->findChildren<QLabel *>().size() >= 1);
    QCOMPARE(page->attention_notice()->findChildren<QLabel *>().front()->text(), text);
    QCOMPARE(page->repair_all_button()->text(), u"⟳ Opravit vše"_s);
}

// Four games need attention, two overwritten and two with a newer version, and the host fails
// one download: the other three succeed, at most two jobs run at once, and the end brings one
// summary and one box.
void LibraryUpdatesTest::repairAllRunsAQueue()
{
    overwritten("cafe_manager");
    overwritten("local_supermarket");
    installed("ancient_farm");
    installed("memoriapolis");
    serve("cafe_manager", Response::pattern(21, 200000).with_chunk_delay(20));
    serve("local_supermarket", Response::pattern(22, 200000).with_chunk_delay(20));
    serve("ancient_farm", Response::pattern(23, 70000).with_status(404));
    serve("memoriapolis", Response::pattern(24, 200000).with_chunk_delay(20));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.apply_catalogue(with_versions({ u"ancient_farm"_s, u"memoriapolis"_s }, "1.1"));
    window.show();
    LibraryPage *page = whole_page(window);
    QCOMPARE(page->attention_notice()->accessibleName(),
        u"⚠ 4 češtiny potřebuje pozornost: 2 přepsala aktualizace hry, 2 má novou verzi."_s);

    // A job counts from its start until its thread sends `done`, before the window hears of it.
    std::atomic<int> running = 0;
    int most = 0;
    int created = 0;
    connect(&window.jobs(), &JobManager::job_created, this, [&](InstallWorker *job) {
        ++created;
        most = std::max(most, ++running);
        connect(
            job, &InstallWorker::done, job, [&running] { --running; }, Qt::DirectConnection);
    });
    QSignalSpy finished(&window.repair_queue(), &RepairQueue::finished);

    page->repair_all_button()->click();
    QCOMPARE(created, 2);
    // Each running job shows on its own card, with its own cancel; the others wait as they were.
    int shown_running = 0;
    for (const char *id : { "cafe_manager", "local_supermarket", "ancient_farm", "memoriapolis" }) {
        const std::optional<std::size_t> entry = page->rows().find(id);
        QVERIFY(entry);
        const CardRow card { page, *entry };
        InstallWorker *job = window.jobs().running(id);
        QCOMPARE(card.busy(), job != nullptr);
        if (!job) {
            QVERIFY(card.enabled());
            continue;
        }
        ++shown_running;
        QCOMPARE(card.action(), job->action == JobAction::repair ? u"Obnovuji…"_s : u"Aktualizuji…"_s);
        QVERIFY(card.can_cancel());
    }
    QCOMPARE(shown_running, 2);
    // A second press while the queue runs does nothing.
    page->repair_all_button()->click();
    QCOMPARE(created, 2);

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(created, 4);
    QCOMPARE(most, 2);
    QCOMPARE(finished.front().at(0).toInt(), 3);
    QCOMPARE(finished.front().at(1).toInt(), 4);
    QCOMPARE(window.log_label->text(), u"✅ Hotovo: 3 z 4."_s);
    QCOMPARE(boxes_->boxes.size(), 1);
    QVERIFY2(
        boxes_->texts().front().startsWith(name_of("ancient_farm") + u": "_s), qPrintable(boxes_->texts().front()));
    QVERIFY(!boxes_->texts().front().contains(u'❌'));
    QCOMPARE(boxes_->texts().front().count(u'\n'), 0);
    for (const char *id : { "cafe_manager", "local_supermarket", "memoriapolis" })
        QVERIFY2(logged(window.log_history, name_of(id), u"⟳ Opravit vše: ✅ hotovo"_s), id);
    QVERIFY(std::any_of(window.log_history.begin(), window.log_history.end(),
        [](const QString &line) { return line.contains(u" · ⟳ Opravit vše: ❌ "_s); }));
    QCOMPARE(read_all(steam_->marker(SteamFixture::entry("memoriapolis"))), QByteArray("1.1"));
    QCOMPARE(read_all(steam_->marker(SteamFixture::entry("ancient_farm"))), QByteArray("1.0"));
    // What is left is the one that failed.
    QTRY_COMPARE(whole_page(window)->attention_notice()->accessibleName(),
        u"⚠ 1 čeština potřebuje pozornost: 1 má novou verzi."_s);
}

// As with one job: the window ends the running downloads and waits for their threads; the jobs
// still waiting never start, and nothing is reported to a window that is gone.
void LibraryUpdatesTest::closingDuringTheQueueStartsNothingMore()
{
    for (const char *id : { "cafe_manager", "local_supermarket", "ancient_farm" }) {
        overwritten(id);
        serve(id, Response::pattern(31, 64 << 20).with_chunk_delay(200));
    }
    {
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        window.show();
        bool downloading = false;
        connect(&window.jobs(), &JobManager::job_progress, this,
            [&](const QString &, JobAction, const JobMessage &message) {
                downloading = downloading || message.kind == JobMessage::Kind::progress;
            });
        whole_page(window)->repair_all_button()->click();
        QVERIFY(window.repair_queue().running());
        QTRY_VERIFY_WITH_TIMEOUT(downloading, 20000);
    }
    QVERIFY(boxes_->boxes.isEmpty());
    const GameEntry &waiting = SteamFixture::entry("ancient_farm");
    QVERIFY(!QDir(steam_->path(u"temp/preklady_vortana/ancient_farm"_s)).exists());
    for (const char *id : { "cafe_manager", "local_supermarket", "ancient_farm" }) {
        const GameEntry &entry = SteamFixture::entry(id);
        QCOMPARE(
            read_all(steam_->replace_target(entry, get_game_files(entry).at(0), 0)), QByteArray("the game's new file"));
    }
    QCOMPARE(read_all(steam_->marker(waiting)), QByteArray("1.0"));
}

// The third game waits while two jobs run; meanwhile another window updates it. The queue finds
// it needs nothing and counts it done without a job (its download would fail).
void LibraryUpdatesTest::aGameSettledWhileWaitingIsNotRunAgain()
{
    for (const char *id : { "local_supermarket", "memoriapolis", "ancient_farm" })
        installed(id);
    serve("local_supermarket", Response::pattern(41, 200000).with_chunk_delay(20));
    serve("memoriapolis", Response::pattern(42, 200000).with_chunk_delay(20));
    serve("ancient_farm", Response::pattern(43, 70000).with_status(404));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.apply_catalogue(with_versions({ u"local_supermarket"_s, u"memoriapolis"_s, u"ancient_farm"_s }, "1.1"));
    QSignalSpy finished(&window.repair_queue(), &RepairQueue::finished);
    window.repair_all();
    QVERIFY(!window.jobs().running("ancient_farm"));
    SteamFixture::write(steam_->marker(SteamFixture::entry("ancient_farm")), "1.1");

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.front().at(0).toInt(), 3);
    QCOMPARE(finished.front().at(1).toInt(), 3);
    QVERIFY(boxes_->boxes.isEmpty());
    QCOMPARE(window.log_label->text(), u"✅ Hotovo: 3 z 3."_s);
    QVERIFY(!QDir(steam_->path(u"temp/preklady_vortana/ancient_farm"_s)).exists());
}

// The reason in the summary is that of the job's last failure, known by its kind: a failure
// whose text has no sign counts, a message of another kind that begins with one does not.
void LibraryUpdatesTest::theQueueTakesItsReasonFromTheFailure()
{
    installed("ancient_farm");
    serve("ancient_farm", Response::pattern(51, 70000).with_status(404));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.apply_catalogue(with_versions({ u"ancient_farm"_s }, "1.1"));
    bool sent = false;
    connect(&window.jobs(), &JobManager::job_progress, this,
        [&](const QString &entry_id, JobAction action, const JobMessage &message) {
            if (sent || message.kind != JobMessage::Kind::failure)
                return;
            // After the job's own failure and before its end, as if the job had said these too.
            sent = true;
            emit window.jobs().job_progress(entry_id, action,
                JobMessage { JobMessage::Kind::failure, u"Disk je plný (zbývá 0 B)."_s, 0.0, u"Disk je plný."_s });
            emit window.jobs().job_progress(entry_id, action, JobMessage::info(u"❌ jen text"_s));
        });
    QSignalSpy finished(&window.repair_queue(), &RepairQueue::finished);
    window.repair_all();

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(sent);
    const QString expected = name_of("ancient_farm") + u": Disk je plný."_s;
    QCOMPARE(finished.front().at(2).toStringList(), QStringList { expected });
    QCOMPARE(boxes_->texts(), QStringList { expected });
    QVERIFY(logged(window.log_history, name_of("ancient_farm"), u"⟳ Opravit vše: ❌ Disk je plný."_s));
}

// 390 entries, every one marked, so that their states take several slices after the first
// paint. The ones that need attention, and a marker whose game Steam no longer has, come last:
// no slice but the last can know them. Until then the counts are blank and the notice hidden,
// never a partial figure; then they are whole, and the stray marker's entry has left the
// installed section.
// Ten copies of the catalogue, each copy installed with a marker of its own over its
// original's game and files. The last of each game is the original, whose record and files the
// fixture holds: cafe_manager and local_supermarket have a newer version, memoriapolis is
// overwritten, and no ancient_farm is in the game (its markers are wrong).
std::vector<GameEntry> LibraryUpdatesTest::large_catalogue()
{
    std::vector<GameEntry> large;
    for (int copy = 0; copy < 10; ++copy) {
        for (const GameEntry &entry : builtin_catalogue().games) {
            GameEntry &made = large.emplace_back(entry);
            // The originals last: the fixture's records and files are theirs.
            if (copy < 9) {
                made.id += "_" + std::to_string(copy);
                made.name = entry.name.value_or(std::string()) + " " + std::to_string(copy);
            }
        }
    }
    // Copies share their original's game and files; a marker of their own installs them.
    for (const GameEntry &entry : builtin_catalogue().games) {
        if (entry.id != "ancient_farm")
            steam_->install(entry, 0);
    }
    for (const GameEntry &made : large)
        SteamFixture::write(steam_->marker(made), "1.0");
    last(large, "cafe_manager").version = "1.1";
    last(large, "local_supermarket").version = "1.1";
    const GameEntry &repaired = last(large, "memoriapolis");
    steam_->write_record(repaired, 0);
    SteamFixture::write(steam_->replace_target(repaired, get_game_files(repaired).at(0), 0), "the game's new file");
    return large;
}

void LibraryUpdatesTest::aLargeCatalogueCountsOnceEveryStateIsRead()
{
    std::vector<GameEntry> large = large_catalogue();
    const auto last = [&large](const char *id) -> GameEntry & { return LibraryUpdatesTest::last(large, id); };
    const GameEntry &repaired = last("memoriapolis");

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *page = new LibraryPage(u"all"_s, QString(), window.jobs(), window.centralWidget(), large);
    window.replace_content(page);
    auto *installed_value = page->findChild<QFrame *>(u"stat_installed"_s)->findChild<QLabel *>(u"stat_value"_s);
    // The blank counts hold the height of the figures to come.
    const int stat_height = page->findChild<QFrame *>(u"stat_installed"_s)->sizeHint().height();
    auto *updates_value = page->findChild<QFrame *>(u"stat_updates"_s)->findChild<QLabel *>(u"stat_value"_s);
    const QString notice = u"⚠ 3 češtiny potřebuje pozornost: 1 přepsala aktualizace hry, 2 má novou verzi."_s;
    int passes = 0;
    int blank_passes = 0;
    // The page as made, and after each pass: its states come from its thread meanwhile.
    for (bool made = true; (made || page->building()) && passes < 100000; made = false) {
        if (!made) {
            QCoreApplication::processEvents();
            ++passes;
        }
        // Blank while states are still unread, then the final figures: nothing in between.
        const QStringList shown { installed_value->text(), updates_value->text(),
            notice_of(page)->isHidden() ? QString() : notice_of(page)->accessibleName() };
        if (shown == QStringList { QString(), QString(), QString() })
            blank_passes += page->reading() ? 1 : 0;
        else
            QCOMPARE(shown, (QStringList { u"380"_s, u"3"_s, notice }));
    }
    QVERIFY(!page->building());
    QVERIFY2(blank_passes > 0, "every state was read before the page was made: nothing to show in between");

    QCOMPARE(installed_value->text(), u"380"_s);
    QCOMPARE(page->findChild<QFrame *>(u"stat_installed"_s)->sizeHint().height(), stat_height);
    QCOMPARE(page->findChild<QFrame *>(u"stat_installed"_s)->accessibleName(), u"NAINSTALOVÁNO: 380"_s);
    QCOMPARE(page->findChild<QFrame *>(u"stat_updates"_s)->accessibleName(), u"AKTUALIZACE: 3"_s);
    QVERIFY(page->attention_notice()->isVisibleTo(page));
    QCOMPARE(page->attention_notice()->accessibleName(), notice);
    QCOMPARE(badge(card_in(page, repaired.id)), u"⚠ Přepsáno aktualizací"_s);
    QCOMPARE(badge(card_in(page, last("cafe_manager").id)), u"⬆ Nová verze 1.1"_s);
    // Every ancient_farm is available, the marked one too, and the list is whole.
    const QStringList listed = rows(page);
    QCOMPARE(listed.size(), 390 + 2);
    const qsizetype available = listed.indexOf(u"DOSTUPNÉ KE STAŽENÍ"_s);
    QCOMPARE(available, 1 + 380);
    QCOMPARE(listed.mid(available + 1).size(), 10);
    for (const QString &id : listed.mid(available + 1))
        QVERIFY2(id.startsWith(u"ancient_farm"_s), qPrintable(id));
    QCOMPARE(card_in(page, last("ancient_farm").id)->state(), CardState::available);
}

// The "⬆ Aktualizace" list is made of every state: a new page paints before they are all read,
// with the list empty and quiet (neither a part of it that would move, nor "no updates"), and
// shows the whole list once the last slice has read them.
void LibraryUpdatesTest::aLargeUpdatesListComesWhole()
{
    std::vector<GameEntry> large = large_catalogue();
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *page = new LibraryPage(u"updates"_s, QString(), window.jobs(), window.centralWidget(), large);
    window.replace_content(page);
    QVERIFY2(page->building(), "every state read before the first paint");
    const QStringList headings { u"PŘEPSÁNO AKTUALIZACÍ"_s, u"NOVÁ VERZE ČEŠTINY"_s };
    const QStringList listed { QString::fromStdString(last(large, "memoriapolis").id),
        QString::fromStdString(last(large, "local_supermarket").id),
        QString::fromStdString(last(large, "cafe_manager").id) };
    int passes = 0;
    int empty_passes = 0;
    // The page as made, and after each pass: its states come from its thread meanwhile.
    for (bool made = true; (made || page->building()) && passes < 100000; made = false) {
        if (!made) {
            QCoreApplication::processEvents();
            ++passes;
        }
        // Nothing, or the whole list's headings with some of its cards (the rest still coming).
        QStringList shown_headings;
        for (const QString &row : rows_now(page)) {
            QVERIFY2(!row.startsWith(u"Žádn"_s), qPrintable(row));
            if (headings.contains(row))
                shown_headings << row;
            else
                QVERIFY2(listed.contains(row), qPrintable(row));
        }
        if (shown_headings.isEmpty())
            empty_passes += page->reading() ? 1 : 0;
        else
            QCOMPARE(shown_headings, headings);
    }
    QVERIFY2(empty_passes > 0, "every state was read before the page was made: nothing to show in between");
    QCOMPARE(rows(page), (QStringList { headings[0], listed[0], headings[1], listed[1], listed[2] }));
}

QTEST_MAIN(LibraryUpdatesTest)
#include "library_updates_test.moc"
