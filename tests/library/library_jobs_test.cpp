/*
 * Runs install, uninstall, repair and rollback jobs behind a MainWindow and checks what the player
 * then sees: the card, the status line, the log, the message box and the files on the disk. A
 * click on a card starts a job on a thread of its own, whose messages and end come back to the
 * window through the event loop, after which the page reads the disk again. Downloads come from
 * one TestFileHost shared by the whole run, while the Steam fixture and the box capture are new
 * for each test. A few tests call on_job_progress() and on_job_done() directly, with no job
 * running, to check the window's part alone.
 */
#include "catalogue_files.h"
#include "file_host.h"
#include "install/core/file_host.h"
#include "install/core/job.h"
#include "install/core/journal.h"
#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library_test_support.h"
#include "message_box_capture.h"
#include "pages/ui_hooks.h"
#include "steam/discovery.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace library_test;
using Response = TestFileHost::Response;

namespace {

// Compared character by character with the sheet of the box, so the two have to be changed
// together.
const QString kErrorBoxSheet
    = u"QMessageBox { background: #13132a; color: #e8e8ff; }\n"
      u"QMessageBox QLabel { color: #aaaacc; font-size: 12px; min-width: 280px; }\n"
      u"QPushButton { background: rgba(231,76,60,0.2); color: #e74c3c; border: 1px solid rgba(231,76,60,0.4); "
      u"border-radius: 6px; font-weight: 700; font-size: 12px; padding: 5px 20px; min-width: 60px; }\n"
      u"QPushButton:hover { background: rgba(231,76,60,0.35); }"_s;

// "HH:MM:SS · {name} · {message}"
bool logged(const QStringList &log, const QString &name, const QString &message)
{
    // Name and message are escaped, since they hold characters such as dots that a pattern would
    // read as its own. Only the shape of the time is checked: "12:34:56 · Café Manager · ❌ Hra
    // nenalezena." passes with whatever digits. Both ends are anchored, so part of a message does
    // not count.
    const QRegularExpression line(u"^\\d\\d:\\d\\d:\\d\\d · "_s + QRegularExpression::escape(name) + u" · "_s
        + QRegularExpression::escape(message) + u'$');
    // One matching line is enough. Neither its place in the log nor a repeated line is looked at.
    return std::any_of(log.begin(), log.end(), [&](const QString &entry) { return line.match(entry).hasMatch(); });
}

} // namespace

class LibraryJobsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void routing_data();
    void routing();
    void installOfMissingGameShowsTheBox();
    void failedUninstallShowsItsBoxAndTheCardFollowsTheDisk();
    void unfinishedJobIsOfferedForRollback();
    void droppedGameKeepsItsCardAndUninstall();
    void successfulInstallRebuildsWithSearchKept();
    void repairOfAnOverwrittenTranslation();
    void runningJobSurvivesItsCard();
    void cancelButtonStopsTheInstall();
    void finishedJobLeavesPageShown();
    void manyJobsEachEndWithTheirOwnCardAndMessage();
    void closingDuringAJobAsks();
    void retryCountsDown();
    void endedJobLeavesItsEndInTheStatus_data();
    void endedJobLeavesItsEndInTheStatus();

private:
    std::unique_ptr<SteamFixture> steam_;
    // Lives for the whole run, so each test that downloads says what is served for its files
    // before it starts a job.
    TestFileHost host_;
    // An optional, so that init can make it anew: boxes counted in one test, and a callback that
    // refers to that test's locals, do not reach the next.
    std::optional<MessageBoxCapture> capture_;
};

void LibraryJobsTest::initTestCase()
{
    apply_theme(*qApp);
    // A failed check leaves the function here, so the host is activated only once it has started.
    QVERIFY2(host_.start(), qPrintable(host_.error()));
    host_.activate();
    // Takes each opened address and does nothing with it. It stays for the whole run and is
    // removed in cleanupTestCase.
    ui_hooks::set_url_handler([](const QUrl &) {});
}

void LibraryJobsTest::init()
{
    steam_ = std::make_unique<SteamFixture>(2);
    // Made before a test opens its window, so even a box shown at start is caught.
    capture_.emplace();
}

void LibraryJobsTest::cleanup()
{
    // The queued deletions are run first, while both the capture and the fixture still exist; then
    // the two go in the reverse order of init.
    flush_deletions();
    capture_.reset();
    steam_.reset();
}

void LibraryJobsTest::cleanupTestCase()
{
    ui_hooks::set_url_handler(nullptr);
}

void LibraryJobsTest::routing_data()
{
    // An empty "box" means that no box may open. A failure therefore always needs its text in that
    // column.
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<JobMessage::Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box");

    using Kind = JobMessage::Kind;
    // The status a new window starts with. Rows that expect it say that a failure message goes to
    // the box and the log but leaves the status line alone; the line changes when the job ends,
    // which routing() does not simulate.
    const QString ready = u"✅ Připraveno"_s;
    QTest::newRow("install step") << false << Kind::info << u"⬇ Stahuji resources.assets..."_s
                                  << u"⬇ Stahuji resources.assets..."_s << QString();
    QTest::newRow("download progress") << false << Kind::progress << u"⬇ Stahování resources.assets... 42%"_s
                                       << u"⬇ Stahování resources.assets... 42%"_s << QString();
    QTest::newRow("install failure") << false << Kind::failure << u"❌ Hra nebyla nalezena ve Steam knihovně."_s << ready
                                     << u"Hra nebyla nalezena ve Steam knihovně."_s;
    // The cross is dropped only together with the blank after it. Without a blank the text stays
    // as it came.
    QTest::newRow("cross without blank") << false << Kind::failure << u"❌Bez mezery"_s << ready << u"❌Bez mezery"_s;
    // "❌ " is taken out in both places, which leaves "Chyba: <b>disk</b> plný". The leading
    // "Chyba: " goes too, because the title of the box says it already. The tags stay as text.
    QTest::newRow("every cross and blank, markup as text")
        << false << Kind::failure << u"❌ Chyba: <b>disk</b> ❌ plný"_s << ready << u"<b>disk</b> plný"_s;
    QTest::newRow("uninstall step") << true << Kind::info << u"♻ Obnovovám resources.assets..."_s
                                    << u"♻ Obnovovám resources.assets..."_s << QString();
    QTest::newRow("uninstall failure") << true << Kind::failure << u"❌ Hra nenalezena."_s << ready
                                       << u"Hra nenalezena."_s;
    // The kind decides, not the text's sign.
    QTest::newRow("failure without its sign")
        << false << Kind::failure << u"Disk je plný."_s << ready << u"Disk je plný."_s;
    QTest::newRow("information that looks like a failure")
        << false << Kind::info << u"❌ jen text"_s << u"❌ jen text"_s << QString();
}

void LibraryJobsTest::routing()
{
    QFETCH(bool, uninstall);
    QFETCH(JobMessage::Kind, kind);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(QString, box);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // The window is called as a job would reach it, but no job runs. It gets only the id, and has
    // to find "Café Manager" for the log itself.
    window.on_job_progress(u"cafe_manager"_s, uninstall ? JobAction::uninstall : JobAction::install,
        JobMessage { kind, message, 0.0, {} });

    QCOMPARE(window.log_label->text(), status);
    QVERIFY(logged(window.log_history, u"Café Manager"_s, message));
    // One message makes one line, also when a box is shown for it.
    QCOMPARE(window.log_history.size(), 1);
    if (box.isEmpty()) {
        QVERIFY(capture_->boxes.isEmpty());
        return;
    }
    QCOMPARE(capture_->boxes.size(), 1);
    const MessageBoxCapture::Box &shown = capture_->boxes.front();
    QCOMPARE(shown.title, u"Chyba – Překlady od VORTANA"_s);
    QCOMPARE(shown.text, box);
    // A message can carry file names or server text, and with plain text nothing in it is drawn as
    // markup.
    QCOMPARE(shown.format, Qt::PlainText);
    QCOMPARE(shown.icon, QMessageBox::Critical);
    // No button added: the box brings its own single OK button when shown.
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::NoButton));
    QCOMPARE(shown.sheet, kErrorBoxSheet);
    QCOMPARE(shown.parent, &window);
}

void LibraryJobsTest::installOfMissingGameShowsTheBox()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    auto card = card_of(window, "cafe_manager");
    QVERIFY(card);
    // The box waits in a loop of its own, as the real one does; the job's end arrives meanwhile.
    bool usable_while_open = false;
    // The real box runs an event loop of its own. The callback does the same, so that the end of
    // the job is delivered while the box is open, which is the case to be checked.
    capture_->on_box = [&](QMessageBox &) {
        QElapsedTimer open;
        // The loop below runs for at least 300 ms, and longer until the card is enabled again. It
        // gives up after 10 seconds, so a job whose end never arrives makes the test fail and not
        // hang.
        open.start();
        // The job's thread may be gone before its end is relayed: the card itself tells when.
        while (open.elapsed() < 10000 && (!card->enabled() || open.elapsed() < 300))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usable_while_open = card->enabled();
    };
    card->click();
    // No events have been processed since the click, so this is what the card shows at once and
    // not what a later message makes of it.
    QVERIFY(!card->enabled());
    QCOMPARE(card->action(), u"Instaluji..."_s);
    QVERIFY(card->busy());
    QVERIFY(!card->job_message().isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(card->enabled(), 20000);
    QVERIFY(usable_while_open);
    QCOMPARE(capture_->boxes.size(), 1);
    QCOMPARE(capture_->boxes.front().text, u"Hra nebyla nalezena ve Steam knihovně."_s);
    // Once the job has ended, the status says how: nothing that says it still searches stays.
    QCOMPARE(window.log_label->text(), u"❌ Hra nebyla nalezena ve Steam knihovně."_s);
    // The game was never added to the fixture, so nothing was installed and the card is back where
    // it started.
    QCOMPARE(card->action(), u"⬇ Nainstalovat"_s);
    QVERIFY(!card->busy());
    // The search line is kept in the log, although the status line no longer shows it.
    QVERIFY(logged(window.log_history, u"Café Manager"_s, u"🔍 Hledám hru v Steam knihovně..."_s));
    QVERIFY(logged(window.log_history, u"Café Manager"_s, u"❌ Hra nebyla nalezena ve Steam knihovně."_s));
    // The page stays: only a success rebuilds it.
    QCOMPARE(card_of(window, "cafe_manager"), card);
}

void LibraryJobsTest::failedUninstallShowsItsBoxAndTheCardFollowsTheDisk()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->install(entry, 1);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // An old success is put into the status line by hand, to see that the end of this job replaces
    // it.
    window.log_label->setText(u"🎉 Čeština úspěšně nainstalována!"_s);
    auto card = card_of(window, "cafe_manager");
    QCOMPARE(card->action(), u"🗑 Odinstalovat"_s);

    // Steam forgets the game: the uninstall cannot find it.
    steam_->remove_manifest(entry, 1);
    card->click();
    QCOMPARE(card->action(), u"Odinstalovávám..."_s);
    // Only an install can be cancelled. The card's own answer and the actions offered to assistive
    // tools have to agree on that.
    QVERIFY(!card->can_cancel());
    QVERIFY(!accessible_actions(*card).contains(u"Zrušit instalaci"_s));
    QTRY_VERIFY_WITH_TIMEOUT(card->enabled(), 20000);

    QCOMPARE(capture_->boxes.size(), 1);
    QCOMPARE(capture_->boxes.front().text, u"Hra nenalezena."_s);
    QCOMPARE(window.log_label->text(), u"❌ Hra nenalezena."_s);
    QVERIFY(logged(window.log_history, u"Café Manager"_s, u"❌ Hra nenalezena."_s));
    // The badge, the caption and the action agree with what the disk says, once the page's
    // thread has read it again.
    QTRY_COMPARE(card->badge(), u"Dostupné"_s);
    QCOMPARE(card->action(), u"⬇ Nainstalovat"_s);
    // The failed uninstall left the marker alone. The card still offers an install, because the
    // game itself is no longer found in Steam.
    QVERIFY(QFile::exists(steam_->marker(entry)));
}

void LibraryJobsTest::unfinishedJobIsOfferedForRollback()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->add_game(entry);
    // A journal that cannot be read: the recovery at start cannot settle it.
    const QString journal = QFileInfo(steam_->marker(entry)).dir().filePath(u"cafe_manager.journal.json"_s);
    // The JSON breaks off after a key, so the journal cannot be parsed. It lies in the marker's
    // folder and has to be there before the window is made.
    SteamFixture::write(journal, "{\"format\": 1, \"action\": ");
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // Recovery writes its lines under the name "Obnova", and the game is named in the message
    // instead.
    QVERIFY(logged(window.log_history, u"Obnova"_s, u"↩ Dokončuji přerušenou operaci: Café Manager"_s));
    QVERIFY(std::any_of(window.log_history.begin(), window.log_history.end(),
        [](const QString &line) { return line.contains(u"❌ Přerušenou operaci nelze dokončit: Deník"_s); }));

    auto card = card_of(window, "cafe_manager");
    QVERIFY(card);
    QCOMPARE(card->badge(), u"⚠ Nedokončeno"_s);
    QCOMPARE(card->action(), u"↩ Vrátit změny"_s);
    QVERIFY(card->gold());
    QVERIFY(show_detail(window, entry));
    // Looks through the labels of the panel wherever they stand, so the test holds the reason and
    // not the order of the rows.
    bool says_why = false;
    for (const QLabel *label : window.detail_panel->findChildren<QLabel *>())
        says_why = says_why || label->text().contains(u"Deník přerušené úlohy"_s);
    QVERIFY(says_why);

    // Once the journal is readable again (nothing changed yet), the button settles it.
    install_job::Journal readable;
    // A journal with no files in it: the job had begun but had changed nothing, so the rollback
    // only has to remove the journal. Game, Steam id, folder and build must be those the fixture
    // has, or the job would look like one for another state of the game.
    readable.game = entry.id;
    readable.steam_id = entry.steam_id;
    // value() throws when Steam has no such game; add_game() above makes sure that it has.
    readable.game_folder = find_steam_app(entry.steam_id).value().folder;
    readable.buildid = find_steam_app(entry.steam_id).value().buildid;
    readable.mode = install_mode(entry);
    readable.folder = install_dir(entry);
    SteamFixture::write(journal, QByteArray::fromStdString(install_job::serialize_journal(readable)));
    card->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.jobs().any_running(), 20000);
    QVERIFY(!QFile::exists(journal));
    QVERIFY(capture_->boxes.isEmpty());
    // The card is looked up again after the job, and its badge is polled because the page reads
    // the disk on another thread.
    auto after = card_of(window, "cafe_manager");
    QTRY_COMPARE(after->badge(), u"Dostupné"_s);
}

// A game installed under an earlier catalogue, which the one in use no longer lists: after a
// restart its card is there, from its install record, and its uninstall puts the originals back.
void LibraryJobsTest::droppedGameKeepsItsCardAndUninstall()
{
    // A copy under a new id, name and Steam id. It has the files of a real entry, yet the
    // catalogue knows nothing of it.
    GameEntry gone = SteamFixture::entry("coffie_simulator");
    gone.id = "zmizela_hra";
    gone.name = "Zmizelá hra";
    gone.steam_id = "4242420";
    steam_->add_game(gone);
    install_job::Hooks hooks;
    // Stands in for the download: writes a short text to the place asked for and reports success,
    // so this install needs nothing from the file host.
    hooks.download = [](const std::string &, const std::filesystem::path &dest, const std::string &) {
        SteamFixture::write(QString::fromStdU16String(dest.u16string()), "přeloženo");
        return install_job::DownloadResult::success();
    };
    // Runs to its end on the test's own thread, before there is a window. What is left on the disk
    // is what an earlier run of the program would have left.
    QVERIFY(install_job::run_install(gone, hooks));
    // The premise of the test. If the catalogue listed this id, the card below would prove nothing
    // about the install record.
    QVERIFY(!builtin_catalogue().find(gone.id));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(rows(page_of(window)).contains(u"zmizela_hra"_s));
    auto card = card_of(window, "zmizela_hra");
    QVERIFY(card);
    QCOMPARE(card->name(), u"Zmizelá hra"_s);
    QCOMPARE(card->badge(), u"✓ Nainstalováno"_s);
    QCOMPARE(card->action(), u"🗑 Odinstalovat"_s);

    card->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.jobs().any_running(), 20000);
    QVERIFY(capture_->boxes.isEmpty());
    for (const GameFile &file : get_game_files(gone)) {
        // Both halves of the uninstall are checked for each file: the original is back under its
        // own name, and its backup is gone.
        const QString target = steam_->replace_target(gone, file);
        QFile game_file(target);
        QVERIFY(game_file.open(QIODevice::ReadOnly));
        QCOMPARE(game_file.readAll(), QByteArray("original game file"));
        QVERIFY(!QFile::exists(target + u".backup"_s));
    }
    QVERIFY(!QFile::exists(steam_->marker(gone)));
    // Nothing of it is left to offer: an install would have nowhere to download from.
    QTRY_VERIFY(!rows(page_of(window)).contains(u"zmizela_hra"_s));
    // The entry made from the record must leave the window's catalogue as well, not only the page.
    QVERIFY(!window.catalogue().find("zmizela_hra"));
}

void LibraryJobsTest::successfulInstallRebuildsWithSearchKept()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->add_game(entry, 1);
    // The files are served before the click, each under its own id, since the job may ask for them
    // as soon as it starts.
    for (const GameFile &file : get_game_files(entry))
        host_.serve(file_id(file), Response::pattern(7, 70000));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    // Typed before the install, so that the refresh at the end has something to lose.
    page_of(window)->search_field()->setText(u"Café"_s);
    card_of(window, "cafe_manager")->click();

    // The page reads the disk again: the card moves to the installed section.
    QTRY_COMPARE_WITH_TIMEOUT(rows(page_of(window)), (QStringList { u"NAINSTALOVANÉ"_s, u"cafe_manager"_s }), 20000);
    LibraryPage *page = page_of(window);
    QVERIFY(page);
    QCOMPARE(page->search_field()->text(), u"Café"_s);
    // The section heading is a row like the card, so one installed game that matches the search
    // makes two rows.
    QCOMPARE(rows(page), (QStringList { u"NAINSTALOVANÉ"_s, u"cafe_manager"_s }));
    QCOMPARE(card_of(window, "cafe_manager")->action(), u"🗑 Odinstalovat"_s);
    QCOMPARE(window.log_label->text(), u"🎉 Čeština úspěšně nainstalována!"_s);
    QVERIFY(logged(window.log_history, u"Café Manager"_s, u"🎉 Čeština úspěšně nainstalována!"_s));
    QVERIFY(capture_->boxes.isEmpty());
    QVERIFY(QFile::exists(steam_->marker(entry)));
    // The other cards are out of the list.
    QCOMPARE(page->shown_rows().rowCount(), 2);
    // The counter is read through its accessible name, so a change of that text for assistive
    // tools shows up here too.
    QCOMPARE(page->findChild<QFrame *>(u"stat_installed"_s)->accessibleName(), u"NAINSTALOVÁNO: 1"_s);
}

// Under "updates", the card of a translation that a game update overwrote repairs it with the
// install's messages; the rebuilt page no longer lists it, and the new original is backed up.
void LibraryJobsTest::repairOfAnOverwrittenTranslation()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->install(entry, 1);
    const QString target = steam_->replace_target(entry, get_game_files(entry).at(0), 1);
    SteamFixture::write(target, "translation");
    // The order matters. The record is taken while "translation" lies in the file; only then is
    // the file overwritten. Written the other way round, the record would match the game's new
    // file and nothing would look overwritten.
    steam_->write_record(entry, 1);
    SteamFixture::write(target, "the game's file of build 101");
    for (const GameFile &file : get_game_files(entry))
        host_.serve(file_id(file), Response::pattern(8, 70000));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // The filter is set as a plain field, and refresh_content() then makes the page for it.
    window.active_filter = u"updates"_s;
    window.refresh_content();
    window.show();
    auto card = card_of(window, "cafe_manager");
    QVERIFY(card);
    QCOMPARE(card->action(), u"⟳ Obnovit češtinu"_s);
    card->click();
    // A repair has a caption of its own while it runs, unlike the "Instaluji..." of a first
    // install.
    QCOMPARE(card->action(), u"Obnovuji…"_s);

    // After the repair nothing is left to update, and the page shows its empty text as its only
    // row.
    QTRY_COMPARE_WITH_TIMEOUT(rows(page_of(window)), QStringList { u"Žádné dostupné aktualizace."_s }, 20000);
    QCOMPARE(window.log_label->text(), u"🎉 Čeština úspěšně nainstalována!"_s);
    QVERIFY(logged(window.log_history, u"Café Manager"_s,
        u"💾 Zálohuji "_s + QString::fromStdString(get_game_files(entry).at(0).file) + u"..."_s));
    QVERIFY(capture_->boxes.isEmpty());
    // The backup that install() had left held an older original. It must now hold what the game
    // put there, or a later uninstall would bring back a file from before the update.
    QFile backup(target + u".backup"_s);
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), QByteArray("the game's file of build 101"));
}

void LibraryJobsTest::runningJobSurvivesItsCard()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->add_game(entry, 0);
    // Each file is 4 MiB, but the host stops sending after the first MiB. The job therefore runs
    // long enough to be looked at and then fails by itself.
    for (const GameFile &file : get_game_files(entry))
        host_.serve(file_id(file), Response::pattern(8, 4 << 20).stall_after(1 << 20));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // Connected before the click, because the settings must reach the worker before it begins to
    // download.
    QObject::connect(&window.jobs(), &JobManager::job_created, &window, [](InstallWorker *started) {
        net::DownloadSettings settings;
        // A short limit for a silent connection and a short wait between tries make the job fail
        // well within the 20 seconds allowed below.
        settings.stall_timeout = std::chrono::milliseconds(1500);
        settings.retry_second = std::chrono::milliseconds(10);
        started->set_download_settings(settings);
    });
    card_of(window, "cafe_manager")->click();
    InstallWorker *job = window.jobs().running(entry.id);
    QVERIFY(job);

    // A keystroke keeps the card, which still shows the job that runs.
    page_of(window)->search_field()->setText(u"caf"_s);
    auto card = card_of(window, "cafe_manager");
    QVERIFY(!card->enabled());
    QCOMPARE(card->action(), u"Instaluji..."_s);
    QVERIFY(card->busy());
    // The same worker as before the search, so the new text has not restarted the job.
    QCOMPARE(window.jobs().running(entry.id), job);
    // A second job for a game that has one running is refused. Two of them would write to the same
    // files.
    QVERIFY(!window.jobs().start(entry, JobAction::install));

    // Its messages and its end still reach the window and the card shown now.
    QTRY_VERIFY_WITH_TIMEOUT(card->enabled(), 20000);
    QCOMPARE(card->action(), u"⬇ Nainstalovat"_s);
    // The tries that were repeated bring no boxes of their own; only the final failure does.
    QCOMPARE(capture_->boxes.size(), 1);
    QVERIFY(!capture_->boxes.front().text.startsWith(u"Chyba"_s));
    QVERIFY(logged(window.log_history, u"Café Manager"_s, u"⬇ Stahuji resources.assets..."_s));
}

void LibraryJobsTest::cancelButtonStopsTheInstall()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->add_game(entry, 0);
    // 64 MiB with a delay at each chunk: slow enough that the job is still downloading when it is
    // cancelled.
    for (const GameFile &file : get_game_files(entry))
        host_.serve(file_id(file), Response::pattern(9, 64 << 20).with_chunk_delay(200));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    auto card = card_of(window, "cafe_manager");
    card->click();
    // Already true right after the click, before a first message of the job has come in.
    QVERIFY(card->can_cancel());
    QCOMPARE(accessible_actions(*card), QStringList { u"Zrušit instalaci"_s });
    // The whole job's progress, in figures a player reads.
    QTRY_VERIFY_WITH_TIMEOUT(window.log_label->text().startsWith(u"⬇ Café Manager: "_s)
            && window.log_label->text().contains(u" / 64,0\u00A0MB · "_s)
            && window.log_label->text().contains(u"\u00A0MB/s · zbývá "_s),
        20000);
    // The card's bar and its line show the same, for the whole job.
    QVERIFY(card->role(LibraryListModel::ProgressTextRole).toString().contains(u" / 64,0\u00A0MB"_s));
    // Strictly between the two ends, so neither an empty bar nor a full one passes. The total of
    // "64,0 MB" in the texts above is 64 << 20 bytes divided by 1 << 20; in units of a million
    // bytes it would read 67,1.
    const double share = card->role(LibraryListModel::ProgressRole).toDouble();
    QVERIFY2(share > 0 && share < 1, qPrintable(QString::number(share)));

    // From the keyboard: Left goes from the row's action to its cancel, and Space presses it.
    LibraryList *list = page_of(window)->list();
    // Key presses act on the current row of the list, so the focus and the current row are both
    // set before them.
    list->setFocus();
    list->make_current(card->entry);
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(card->enabled(), 20000);
    // The player's own cancel is no error: no box, and the status says it.
    QVERIFY(capture_->boxes.isEmpty());
    // The status line and the log differ on purpose: the status has its own neutral wording, while
    // the log keeps the job's line with the cross.
    QCOMPARE(window.log_label->text(), u"✖ Instalace zrušena."_s);
    QVERIFY(logged(window.log_history, u"Café Manager"_s, u"❌ Instalace byla zrušena."_s));
    QVERIFY(!card->can_cancel());
    QCOMPARE(card->action(), u"⬇ Nainstalovat"_s);
    // The marker is the sign of a finished install, so a cancelled one must not leave it.
    QVERIFY(!QFile::exists(steam_->marker(entry)));
}

void LibraryJobsTest::finishedJobLeavesPageShown()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_settings();
    QWidget *settings = window.content_widget;
    // The end of a successful job is reported with the settings open and no job behind it. On the
    // library page a success refreshes the page; here it must not take the player away.
    window.on_job_done(u"cafe_manager"_s, JobAction::install, true);
    // The pointers are compared, so settings that were closed and opened anew would fail as well.
    QCOMPARE(window.content_widget, settings);
    QCOMPARE(window.active_filter, u"settings"_s);
}

// Several jobs at once, each sending a percent message per MiB: the window gets them in batches,
// yet each card ends in its job's state, each game's log ends with its job's own last message,
// and no download's last percent is lost.
void LibraryJobsTest::manyJobsEachEndWithTheirOwnCardAndMessage()
{
    const QStringList installed { u"cafe_manager"_s, u"the_roast"_s, u"coffie_simulator"_s };
    const QString failing = u"memoriapolis"_s;
    // Grows with each file served, so no two files share a pattern, and its parity spreads the
    // games over the indexes 0 and 1. The first game is added while it is 30 and goes to index 0.
    quint32 seed = 30;
    for (const QString &id : installed + QStringList { failing }) {
        const GameEntry &entry = SteamFixture::entry(id.toStdString());
        steam_->add_game(entry, int(seed % 2));
        for (const GameFile &file : get_game_files(entry)) {
            // Six MiB and a rest of 4321 bytes, so the end of the file does not fall on a whole
            // MiB. With one message per MiB that makes six and one for the rest, which is the
            // limit of 7 checked below.
            const Response body = Response::pattern(seed++, (6 << 20) + 4321);
            host_.serve(file_id(file), id == failing ? Response::bytes("gone").with_status(404) : body);
        }
    }

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    // A job's end reaches the window with the batch after its thread ends: wait for every one.
    int done = 0;
    // Counts the ends that the window was told of. That any_running() is false would not do alone,
    // as threads can be over before their last batch is delivered.
    connect(&window.jobs(), &JobManager::job_done, this, [&done] { ++done; });
    QStringList statuses;
    // The line is noted at each message, because the count of running jobs is gone from it by the
    // time the test can look.
    connect(&window.jobs(), &JobManager::job_progress, this, [&] { statuses << window.log_label->text(); });
    for (const QString &id : installed + QStringList { failing })
        card_of(window, id.toUtf8().constData())->click();
    // Three installs and the one that fails: the end of a job counts whether it succeeded or not.
    QTRY_COMPARE_WITH_TIMEOUT(done, int(installed.size()) + 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.jobs().any_running(), 60000);

    // What the log says of one game, without the time.
    const auto log_of = [&](const QString &name) {
        QStringList lines;
        // The name with its separators on both sides marks where the message begins. In "12:34:56
        // · Café Manager · text" it is found at 8, after the time, and what follows it is kept.
        // Lines of other games do not contain it.
        const QString middle = u" · "_s + name + u" · "_s;
        for (const QString &line : window.log_history) {
            if (const qsizetype at = line.indexOf(middle); at >= 0)
                lines << line.mid(at + middle.size());
        }
        return lines;
    };
    for (const QString &id : installed) {
        const GameEntry &entry = SteamFixture::entry(id.toStdString());
        // The page made anew after a success may still be making its cards.
        QTRY_VERIFY2_WITH_TIMEOUT(card_of(window, id.toUtf8().constData()), qPrintable(id), 10000);
        // The card is looked up on each try and not held, since each success refreshes the page
        // while this waits.
        QTRY_COMPARE_WITH_TIMEOUT(card_of(window, id.toUtf8().constData())->action(), u"🗑 Odinstalovat"_s, 10000);
        auto card = card_of(window, id.toUtf8().constData());
        QVERIFY(card->enabled());
        QVERIFY(QFile::exists(steam_->marker(entry)));
        const QStringList log = log_of(QString::fromStdString(entry.name.value_or(std::string())));
        QCOMPARE(log.back(), u"🎉 Čeština úspěšně nainstalována!"_s);
        for (const GameFile &file : get_game_files(entry)) {
            // Progress lines name only the last part of the path: "data/a.bin" is reported as
            // "a.bin". The line for an installed file, checked below, has the whole path.
            const QString prefix = u"⬇ Stahování "_s + QString::fromStdString(file.file).section(u'/', -1) + u"... "_s;
            QList<int> percents;
            for (const QString &line : log) {
                // What is left after the prefix is a number and its sign, so "42%" loses one
                // character and becomes 42.
                if (line.startsWith(prefix))
                    percents << line.mid(prefix.size()).chopped(1).toInt();
            }
            // At most one per MiB (a batch may merge them), never out of order, the last one kept.
            QVERIFY2(!percents.isEmpty() && percents.size() <= 7, qPrintable(id));
            // Equal neighbours are allowed; only a step back would fail.
            QVERIFY(std::is_sorted(percents.begin(), percents.end()));
            QCOMPARE(percents.back(), 100);
            QVERIFY(log.contains(u"✅ "_s + QString::fromStdString(file.file) + u" nainstalován."_s));
        }
    }

    // While they ran, the status said how many; not one job's line.
    QVERIFY(statuses.contains(u"⬇ Běží 4 instalace"_s));

    // The one game whose files answered with 404. Its failure must neither stop the other three
    // nor change its own card for good.
    const GameEntry &failed = SteamFixture::entry(failing.toStdString());
    auto card = card_of(window, failing.toUtf8().constData());
    QCOMPARE(card->action(), u"⬇ Nainstalovat"_s);
    QVERIFY(card->enabled());
    QVERIFY(!QFile::exists(steam_->marker(failed)));
    const QStringList log = log_of(QString::fromStdString(failed.name.value_or(std::string())));
    QVERIFY2(log.back().startsWith(u"❌ Chyba: Server souborů odpověděl chybou HTTP 404"_s), qPrintable(log.back()));
    // Only the failed job opens a box, however many jobs ended around it.
    QCOMPARE(capture_->boxes.size(), 1);
    // The box, titled "Chyba" already, says it without the job's "Chyba: ".
    QCOMPARE(u"❌ Chyba: "_s + capture_->boxes.front().text, log.back());
}

void LibraryJobsTest::closingDuringAJobAsks()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->add_game(entry, 0);
    for (const GameFile &file : get_game_files(entry))
        host_.serve(file_id(file), Response::pattern(9, 64 << 20).with_chunk_delay(200));

    // Held by a pointer, so that the test can destroy the window itself and look at the files
    // afterwards.
    auto window = std::make_unique<MainWindow>();
    QVERIFY(QTest::qWaitFor([&window] { return !window->recovering(); }));
    window->show();
    card_of(*window, "cafe_manager")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->log_label->text().startsWith(u"⬇ Café Manager: "_s), 20000);

    // The callback below reads this variable through a reference at the time a box is shown, so
    // setting it anew decides the answer to the next box.
    QString pressed = u"Pokračovat"_s;
    QString default_button;
    capture_->on_box = [&](QMessageBox &box) {
        default_button = box.defaultButton()->text();
        // The button is found by its caption. If none matches, nothing is pressed here.
        for (QAbstractButton *button : box.buttons()) {
            if (button->text() == pressed)
                button->click();
        }
    };
    // "Pokračovat", and the box's own default, keep the window and the job.
    QVERIFY(!window->close());
    QCOMPARE(
        capture_->texts(), QStringList { u"Probíhá instalace Café Manager. Zavřít a rozpracované změny vrátit?"_s });
    // The default is the harmless choice: Enter pressed without reading must not end the job.
    QCOMPARE(default_button, u"Pokračovat"_s);
    QVERIFY(window->isVisible());
    // The refused close must leave the job itself running, not only the window open.
    QVERIFY(window->jobs().running(entry.id));

    // "Zavřít" ends the program as ever: the job is stopped and the game is left whole.
    pressed = u"Zavřít"_s;
    QVERIFY(window->close());
    // The window is destroyed before the disk is read, so what is checked is the state left after
    // the program's end and not one in the middle of the rollback.
    window.reset();
    QVERIFY(!QFile::exists(steam_->marker(entry)));
    for (const GameFile &file : get_game_files(entry)) {
        QFile game_file(steam_->replace_target(entry, file));
        QVERIFY(game_file.open(QIODevice::ReadOnly));
        // Not one file may be left half done or translated; each has its original content again.
        QCOMPARE(game_file.readAll(), QByteArray("original game file"));
    }
}

void LibraryJobsTest::retryCountsDown()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // The message comes in three parts, the text before the number, the number and the text after
    // it. That lets the window rewrite the number by itself, 3, 2 and 1, without further messages
    // from the job.
    window.on_job_progress(u"cafe_manager"_s, JobAction::install,
        JobMessage::retry(u"🔄 Spojení spadlo. Další pokus o stažení a.bin za "_s, 3, u"\u00A0s…"_s));
    QCOMPARE(window.log_label->text(), u"🔄 Spojení spadlo. Další pokus o stažení a.bin za 3\u00A0s…"_s);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.log_label->text(), u"🔄 Spojení spadlo. Další pokus o stažení a.bin za 2\u00A0s…"_s, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.log_label->text(), u"🔄 Spojení spadlo. Další pokus o stažení a.bin za 1\u00A0s…"_s, 3000);
    // The next message of the job ends the count.
    window.on_job_progress(u"cafe_manager"_s, JobAction::install, JobMessage::info(u"⬇ Stahuji a.bin..."_s));
    // Longer than one step of the count. A timer that was still running would by now have put its
    // text over the new message.
    QTest::qWait(1200);
    QCOMPARE(window.log_label->text(), u"⬇ Stahuji a.bin..."_s);
    // One line for the retry and one for the message after it: the steps of the count are not
    // logged.
    QCOMPARE(window.log_history.size(), 2);
}

void LibraryJobsTest::endedJobLeavesItsEndInTheStatus_data()
{
    // The whole series of messages of one job, in the order in which they are given to the window
    // before its end.
    QTest::addColumn<QList<JobMessage>>("messages");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("status");

    QTest::newRow("success keeps its own last line") << QList<JobMessage> { JobMessage::info(u"⬇ Stahuji a.bin..."_s),
        JobMessage::info(u"🎉 Čeština úspěšně nainstalována!"_s) }
                                                     << true << u"🎉 Čeština úspěšně nainstalována!"_s;
    // The message is given without a sign, and the status line must still show it with the cross.
    QTest::newRow("failure says it, with its own line")
        << QList<JobMessage> { JobMessage::info(u"⬇ Stahuji a.bin..."_s), JobMessage::failure(u"Disk je plný."_s) }
        << false << u"❌ Disk je plný."_s;
    // The job ends without a failure message. The last percent must not stay as if the download
    // went on, so a line with the name of the game takes its place.
    QTest::newRow("failure without a line names the game")
        << QList<JobMessage> { JobMessage::progress(u"⬇ Stahování a.bin... 40%"_s, 0.4) } << false
        << u"❌ Café Manager: nepodařilo se"_s;
}

void LibraryJobsTest::endedJobLeavesItsEndInTheStatus()
{
    QFETCH(QList<JobMessage>, messages);
    QFETCH(bool, success);
    QFETCH(QString, status);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_settings(); // no rebuild of the library in the way
    // as_const keeps the loop from detaching the list. A failure among the messages opens a box,
    // which the capture made in init answers.
    for (const JobMessage &message : std::as_const(messages))
        window.on_job_progress(u"cafe_manager"_s, JobAction::install, message);
    // The end comes after the last message, as from a real job. Only here may the status turn into
    // the closing line.
    window.on_job_done(u"cafe_manager"_s, JobAction::install, success);
    QCOMPARE(window.log_label->text(), status);
}

// Supplies main() with a QApplication, which the widgets need. The moc output for the class above
// is included after it, as the class is declared in a source file.
QTEST_MAIN(LibraryJobsTest)
#include "library_jobs_test.moc"
