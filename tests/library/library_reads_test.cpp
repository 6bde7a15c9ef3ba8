// The library page's states come from a thread of its own: a library slow to answer leaves the
// window at work, and a page that goes while its reads are under way takes nothing with it.

#include "install/core/job.h"
#include "install/core/journal.h"
#include "library/state_reads.h"
#include "library_test_support.h"
#include "steam/markers.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;

namespace {

// Enough absent libraries ahead of the games' own that each state read takes a while: the
// list stays under the 4 MiB that the reader accepts.
constexpr int kAbsentLibraries = 18000;
constexpr int kGames = 12;

QString stat_value(LibraryPage *page, const QString &name)
{
    return page->findChild<QFrame *>(name)->findChild<QLabel *>(u"stat_value"_s)->text();
}

// Until only `left` readers' threads run: those of the pages still there.
bool threads_ended(int left = 0)
{
    return QTest::qWaitFor([left] { return StateReads::running_threads() == left; }, 60000);
}

} // namespace

class LibraryReadsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aSlowLibraryLeavesTheWindowAtWork();
    void aPageGoneWhileReadingTakesNothingWithIt_data();
    void aPageGoneWhileReadingTakesNothingWithIt();
    void theStartsRecoveryRunsBehindTheShownWindow();

private:
    std::unique_ptr<SteamFixture> steam_;
    QStringList installed_;
    // Marked, but Steam does not have the game: listed as installed by its marker until read.
    QString ghost_;
};

void LibraryReadsTest::initTestCase()
{
    apply_theme(*qApp);
}

void LibraryReadsTest::init()
{
    QVERIFY(threads_ended());
    steam_ = std::make_unique<SteamFixture>(2);
    const QStringList ids = catalogue_ids();
    installed_ = ids.mid(0, kGames);
    for (const QString &id : installed_) {
        const GameEntry &entry = SteamFixture::entry(id.toStdString());
        steam_->install(entry, 1);
        steam_->write_record(entry, 1);
    }
    ghost_ = ids.at(kGames);
    QVERIFY(mark_installed(SteamFixture::entry(ghost_.toStdString())));
    steam_->list_absent_libraries_first(kAbsentLibraries);
}

void LibraryReadsTest::cleanup()
{
    flush_deletions();
    // No reader of this test's pages reads the next one's sandbox.
    QVERIFY(threads_ended());
    steam_.reset();
}

void LibraryReadsTest::aSlowLibraryLeavesTheWindowAtWork()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    LibraryPage *page = page_of(window);
    QVERIFY(page);
    // The window is up and painted while the states are still being read; the counts wait
    // for all of them, and the marked entries are listed by their markers meanwhile.
    QVERIFY2(page->reading(), "every state was read before the window showed: the library is not slow enough");
    QCOMPARE(stat_value(page, u"stat_installed"_s), QString());
    QVERIFY(card_in(page, installed_.first().toStdString()));

    // "⟳ Opravit vše" waits, disabled and saying why, until the states are read; asked for
    // meanwhile, the queue takes what is known and leaves the reads to their thread.
    QVERIFY(!page->repair_all_button()->isEnabled());
    QVERIFY(!page->repair_all_button()->toolTip().isEmpty());
    window.repair_all();
    QVERIFY2(page->reading(), "the queue waited for the states on the interface thread");

    // A search keystroke is answered at once, from what is known.
    const QString name = QString::fromStdString(*SteamFixture::entry(ghost_.toStdString()).name);
    page->search_field()->setText(name);
    QVERIFY(page->reading());
    QVERIFY(card_in(page, ghost_.toStdString()));
    QVERIFY(!card_in(page, installed_.first().toStdString()));
    page->search_field()->clear();
    QVERIFY(card_in(page, installed_.first().toStdString()));

    // Once the reads end, the page shows what they found: the counts, and the marked entry
    // that Steam does not have among those to download.
    QVERIFY(QTest::qWaitFor([page] { return !page->reading(); }, 120000));
    QCOMPARE(stat_value(page, u"stat_installed"_s), QString::number(kGames));
    QCOMPARE(stat_value(page, u"stat_updates"_s), u"0"_s);
    QStringList expected { u"NAINSTALOVANÉ"_s };
    expected << installed_ << u"DOSTUPNÉ KE STAŽENÍ"_s << catalogue_ids(installed_);
    QCOMPARE(rows(page), expected);
    QCOMPARE(card_in(page, ghost_.toStdString())->state(), CardState::available);
    QVERIFY(page->repair_all_button()->isEnabled());

    // Read again, as after a job: the queue does not wait for that either.
    page->refresh();
    QVERIFY(page->reading());
    QVERIFY(!page->repair_all_button()->isEnabled());
    window.repair_all();
    QVERIFY2(page->reading(), "the queue waited for the states read again on the interface thread");
    QVERIFY(QTest::qWaitFor([page] { return !page->reading(); }, 120000));
    QVERIFY(page->repair_all_button()->isEnabled());
}

void LibraryReadsTest::aPageGoneWhileReadingTakesNothingWithIt_data()
{
    QTest::addColumn<bool>("retired");
    QTest::newRow("replaced and taken down by the window") << true;
    QTest::newRow("deleted at once") << false;
}

void LibraryReadsTest::aPageGoneWhileReadingTakesNothingWithIt()
{
    QFETCH(bool, retired);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPointer<LibraryPage> page = page_of(window);
    QVERIFY(page && page->reading());
    if (retired) {
        // Another page takes its place: the window retires it, a slice at a time.
        window.replace_content(new QWidget(window.centralWidget()));
        QVERIFY(QTest::qWaitFor([&page] { return page.isNull(); }, 10000));
    } else {
        auto *own
            = new LibraryPage(u"all"_s, QString(), window.jobs(), window.centralWidget(), window.catalogue().games);
        QVERIFY(own->reading());
        delete own;
    }
    // The readers finish the read under way and end without a word to the pages gone; the
    // window goes on meanwhile, its own page's reader too when it stays.
    QVERIFY(threads_ended(retired ? 0 : 1));
    QCoreApplication::processEvents();
    QCOMPARE(window.findChildren<LibraryPage *>().size(), retired ? 0 : 1);
}

// Journals of jobs an ended process left, each of a game whose library Steam's list names late:
// the recovery looks each game up there, and takes its time.
void LibraryReadsTest::theStartsRecoveryRunsBehindTheShownWindow()
{
    QStringList journals;
    for (const QString &id : installed_) {
        const GameEntry &entry = SteamFixture::entry(id.toStdString());
        install_job::Journal journal;
        journal.game = entry.id;
        journal.steam_id = entry.steam_id;
        // As Steam's records give it: the system's own separators.
        journal.game_folder = QDir::toNativeSeparators(steam_->game_folder(entry, 1)).toStdString();
        journal.mode = install_mode(entry);
        journal.folder = install_dir(entry);
        journals << QFileInfo(steam_->marker(entry)).absolutePath() + u'/'
                + QString::fromStdString(install_job::journal_file_name(entry.id));
        SteamFixture::write(journals.last(), QByteArray::fromStdString(install_job::serialize_journal(journal)));
    }

    MainWindow window;
    QVERIFY2(window.recovering(), "the recovery ended before the window was made: the library is not slow enough");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window is up and answers; the library waits behind its line, with no card to read
    // the disk or start a job.
    QVERIFY(window.recovering());
    QVERIFY(!page_of(window));
    QVERIFY(window.findChildren<LibraryList *>().isEmpty());
    const auto *line = window.content_widget->findChild<QLabel *>();
    QVERIFY(line && line->isVisible());
    QCOMPARE(line->text(), u"⏳ Dokončuji přerušené operace…"_s);
    window.show_settings();
    window.active_filter = u"all"_s;
    window.show_log();

    bool recovered = false;
    connect(&window, &MainWindow::recovered, this, [&recovered] { recovered = true; });
    QVERIFY(QTest::qWaitFor([&recovered] { return recovered; }, 120000));
    QVERIFY(!window.recovering());
    // Every journal settled, each game's once in the window's log; the page shown stays, and
    // the library comes when asked for.
    for (const QString &journal : std::as_const(journals))
        QVERIFY2(!QFile::exists(journal), qPrintable(journal));
    QStringList said;
    for (const QString &entry : std::as_const(window.log_history)) {
        if (entry.contains(u" · Obnova · ↩ Dokončuji přerušenou operaci: "_s))
            said << entry.section(u": "_s, -1);
    }
    said.removeDuplicates();
    QCOMPARE(said.size(), kGames);
    QVERIFY(!page_of(window));
    window.active_filter = u"all"_s;
    window.refresh_content();
    QVERIFY(whole_page(window));
    QCOMPARE(stat_value(page_of(window), u"stat_installed"_s), QString::number(kGames));
}

QTEST_MAIN(LibraryReadsTest)
#include "library_reads_test.moc"
