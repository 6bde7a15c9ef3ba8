/*
 * Checks the side panel that tells about one game, by flattening its layout into a list of strings
 * and comparing that list whole, so that text, order and colours are held at once. Some tests give
 * a hand-built GameState straight to a DetailPanel; the others lay files through SteamFixture,
 * open a MainWindow and press its cards and buttons. Where the window must find a file at start,
 * that file is written before the window is made. Tests with a window wait for recovering() to
 * turn false first, and later results are polled for, because states are read and jobs are run off
 * the interface thread.
 */
#include "install/core/job.h"
#include "install/core/journal.h"
#include "install/job_manager.h"
#include "library/core/game_state.h"
#include "library/detail_panel.h"
#include "library_test_support.h"
#include "message_box_capture.h"
#include "pages/ui_hooks.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;

namespace {

// A file that cannot be opened gives the same empty array as an empty file. Callers compare with
// text that is not empty, so an absent file fails the comparison.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes what stands between the first "color: " and the next semicolon, so "color: #2ecc71;
// font-weight: 700;" gives "#2ecc71". A sheet without such a part gives an empty string, which
// panel_contents writes as "()".
QString colour_of(const QLabel *label)
{
    const QRegularExpressionMatch match = QRegularExpression(u"color: ([^;]+);"_s).match(label->styleSheet());
    return match.hasMatch() ? match.captured(1) : QString();
}

// The panel as read top to bottom: labels by their text, a row as "label = value (colour)",
// separators and lines as "—line—", the final stretch as "stretch".
QStringList panel_contents(QVBoxLayout *panel)
{
    QStringList contents;
    for (int i = 0; i < panel->count(); ++i) {
        QLayoutItem *item = panel->itemAt(i);
        // An item that holds a widget has no layout, and qobject_cast passes the null on, so
        // widgets fall through to the branches below.
        if (auto *row = qobject_cast<QHBoxLayout *>(item->layout())) {
            // A row has to hold three items in this order: label, spacer, value. itemAt() gives
            // null past the end, so a shorter row would be dereferenced as null here instead of
            // being written as "?".
            auto *label = qobject_cast<QLabel *>(row->itemAt(0)->widget());
            auto *value = qobject_cast<QLabel *>(row->itemAt(2)->widget());
            contents << (label && value && row->itemAt(1)->spacerItem()
                    ? label->text() % u" = "_s % value->text() % u" ("_s % colour_of(value) % u')'
                    : u"?"_s);
        } else if (auto *label = qobject_cast<QLabel *>(item->widget())) {
            contents << label->text();
        } else if (auto *button = qobject_cast<QPushButton *>(item->widget())) {
            contents << u"["_s % button->text() % u']';
        } else if (auto *line = qobject_cast<QFrame *>(item->widget()); line && line->frameShape() == QFrame::HLine) {
            // QLabel is a QFrame as well, but labels were taken by the branch above, so only real
            // separators get this far. A frame of another shape ends as "?".
            contents << u"—line—"_s;
        } else if (item->spacerItem()) {
            contents << u"stretch"_s;
        } else {
            // What is not recognised still takes a place in the list, so an unexpected widget
            // breaks the comparison instead of passing unseen.
            contents << u"?"_s;
        }
    }
    return contents;
}

// Written just as panel_contents writes a value, text and then colour in brackets. It is the
// default for games about whose translation there is nothing to say.
const QString kNoState = u"— (#7777aa)"_s;

// An installed translation's panel ends with the ghost uninstall button.
QStringList detail_of(const QString &name, const QString &engine, const QString &type, const QString &version,
    const QString &backup, const QString &steam, const QString &state = kNoState, bool uninstall = false,
    bool by_hand = false)
{
    // Engine, type and version come as bare text and get the one common colour here. The backup,
    // steam and state arguments must bring their own colour, as "✓ Uložena (#2ecc71)", because it
    // changes with the state. The heading and the name are followed by six label and value rows,
    // with a separator after the name and after each row, seven in all.
    QStringList rows { u"VYBRANÁ HRA"_s, name, u"—line—"_s, u"Engine = "_s + engine + u" (#e8e8ff)"_s, u"—line—"_s,
        u"Typ překladu = "_s + type + u" (#e8e8ff)"_s, u"—line—"_s, u"Verze hry = "_s + version + u" (#e8e8ff)"_s,
        u"—line—"_s, u"Záloha = "_s + backup, u"—line—"_s, u"Stav češtiny = "_s + state, u"—line—"_s,
        u"Steam detekce = "_s + steam, u"—line—"_s };
    // The two buttons have separate flags, and their order here is their order in the panel. With
    // neither set, the last separator is followed by the stretch at once.
    if (uninstall)
        rows << u"[🗑 Odinstalovat]"_s;
    // A game that Steam has and that is not installed can take files fetched by hand.
    if (by_hand)
        rows << u"[📂 Nainstalovat ze stažených souborů…]"_s;
    return rows << u"stretch"_s;
}

using library::Backups;
using library::GameState;
using library::Record;
using library::Status;

// A game that Steam does not list.
GameState nowhere()
{
    // The app field stays empty, and rowsOfAState reads that as "no button for files fetched by
    // hand". The backups field keeps its default, for which the panel is expected to show a dash
    // and not the red "Chybí".
    GameState state;
    state.status = Status::not_found;
    return state;
}

// A state as the reader gives it for a game that Steam has (in `busy` Steam is updating it).
GameState state_with(Status status, bool installed, Backups backups, Record record = Record::none, bool busy = false)
{
    // The app field is filled whatever the status, so even a state with Status::not_installed
    // counts as a game that Steam has. Tests that need more, such as builds or a reason, set those
    // fields on the returned copy.
    GameState state;
    state.status = status;
    state.installed = installed;
    state.record = record;
    state.app = library::SteamAppState { "/steam/steamapps", "/steam/steamapps/common/Hra", "100", busy };
    state.backups = backups;
    return state;
}

} // namespace

// Test data columns carry their values in a QVariant, which needs the type declared as a metatype.
// The macro must stand at global scope and before the first addColumn<GameState>().
Q_DECLARE_METATYPE(library::GameState)

class DetailPanelTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around each test function and again
    // around each data row. A slot whose name ends in _data fills the rows for the slot of the
    // same name, so the two have to be renamed together.
    void initTestCase();
    void init();
    void cleanup();

    void placeholder();
    void placeholderAfterAGame();
    void rowsOfAState_data();
    void rowsOfAState();
    void unfinishedSaysWhy();
    void waysOutOfAnUnfinishedJob_data();
    void waysOutOfAnUnfinishedJob();
    void steamChangedGameAsksForSteamsCheck();
    void discardingAJournalAsksFirst();
    void pressReadsTheDisk();
    void missingKeysShowDashes();
    void onlyTheLastPressedGameShows();
    void readsOvertakenOrTakenBackShowNothing();
    void uninstallFromThePanelKeepsTheUpdatedFile();

private:
    // Made anew by init and dropped by cleanup. The windows and panels of the tests are locals, so
    // they are gone by the time the fixture is.
    std::unique_ptr<SteamFixture> steam_;
};

void DetailPanelTest::initTestCase()
{
    // Once is enough for the run, since the theme is set on the application and not on one window.
    apply_theme(*qApp);
}

void DetailPanelTest::init()
{
    steam_ = std::make_unique<SteamFixture>(2);
}

void DetailPanelTest::cleanup()
{
    // Widgets queued for deletion are let go while the fixture still exists, and only then is the
    // fixture dropped.
    flush_deletions();
    steam_.reset();
}

// Holds the look of the empty panel to the letter: width, sheet, margins and spacing. A deliberate
// change of any of them in the panel has to be repeated here.
void DetailPanelTest::placeholder()
{
    MainWindow window;
    // At start the window settles jobs that an earlier run left unfinished, and its pages may
    // still change meanwhile. A comparison made before this wait could catch either state.
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QCOMPARE(window.detail_panel->maximumWidth(), 240);
    QCOMPARE(window.detail_panel->styleSheet(),
        u"QFrame { background: rgba(19,19,42,0.9); border-left: 1px solid rgba(245,196,0,0.1); }"_s);
    QCOMPARE(window._detail_layout->contentsMargins(), QMargins(16, 20, 16, 20));
    QCOMPARE(window._detail_layout->spacing(), 12);
    QCOMPARE(panel_contents(window._detail_layout),
        (QStringList { u"VYBRANÁ HRA"_s, u"Klikni na hru\npro zobrazení detailů."_s, u"stretch"_s }));
}

// The game's rows go whole: none stays visible beside the hint.
void DetailPanelTest::placeholderAfterAGame()
{
    DetailPanel panel;
    // The hint is shown before the game as well, so both directions are gone through: hint to game
    // and game to hint.
    panel.show_placeholder();
    panel.show_game(SteamFixture::entry("coffie_simulator"), state_with(Status::installed, true, Backups::kept));
    panel.show_placeholder();
    // Widgets replaced in the panel may still wait for deletion, and findChildren would count
    // them. Only the heading and the hint may be left, hence two. The comparison of the layout
    // alone would miss a label that is out of the layout but still a child of the panel.
    flush_deletions();
    QCOMPARE(panel.findChildren<QLabel *>().size(), 2);
    QCOMPARE(panel_contents(panel.contents()),
        (QStringList { u"VYBRANÁ HRA"_s, u"Klikni na hru\npro zobrazení detailů."_s, u"stretch"_s }));
}

void DetailPanelTest::rowsOfAState_data()
{
    // The last three columns hold expected values with their colours. Name, engine, type and
    // version are not listed, since rowsOfAState takes them from the catalogue entry with this id.
    QTest::addColumn<QString>("id");
    QTest::addColumn<GameState>("state");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("steam");
    QTest::addColumn<QString>("translation");

    const QString found = u"✓ Nalezena (#2ecc71)"_s;
    const QString saved = u"✓ Uložena (#2ecc71)"_s;
    const QString missing = u"✗ Chybí (#e74c3c)"_s;
    const QString dash = u"— (#7777aa)"_s;
    const QString not_applicable = u"N/A (Unreal) (#7777aa)"_s;

    // Record::none on an installed game is a state of its own: grey "bez záznamu", not the dash
    // that a game without a translation gets.
    QTest::newRow("installed, no record") << u"cafe_manager"_s << state_with(Status::installed, true, Backups::kept)
                                          << saved << found << u"bez záznamu (#7777aa)"_s;
    QTest::newRow("found, never installed")
        << u"cafe_manager"_s << state_with(Status::not_installed, false, Backups::missing) << missing << found
        << kNoState;
    // Compare the backup with the row above: Backups::missing in a game that Steam has is a red
    // cross, while for a game that was not found it is only a dash.
    QTest::newRow("not found") << u"cafe_manager"_s << nowhere() << dash << u"✗ Nenalezena (#e74c3c)"_s << kNoState;
    QTest::newRow("pak, installed") << u"the_roast"_s << state_with(Status::installed, true, Backups::not_needed)
                                    << not_applicable << found << u"bez záznamu (#7777aa)"_s;
    // The same Backups::not_needed gives two texts. The row above, installed, says "N/A (Unreal)";
    // here nothing is installed, so it is a dash.
    QTest::newRow("pak, not installed") << u"the_roast"_s
                                        << state_with(Status::not_installed, false, Backups::not_needed) << dash
                                        << found << kNoState;
    QTest::newRow("recorded") << u"coffie_simulator"_s
                              << state_with(Status::installed, true, Backups::kept, Record::intact) << saved << found
                              << u"v pořádku (#2ecc71)"_s;
    QTest::newRow("overwritten") << u"coffie_simulator"_s
                                 << state_with(Status::overwritten, true, Backups::kept, Record::overwritten) << saved
                                 << found << u"přepsána aktualizací hry (#e74c3c)"_s;
    // Status stays installed; it is the record that tells of the update. Both builds go into the
    // text, giving "build 100 → 101", in gold and not in the red of an overwritten translation.
    GameState updated = state_with(Status::installed, true, Backups::kept, Record::game_updated);
    updated.recorded_build = "100";
    updated.current_build = "101";
    QTest::newRow("game updated") << u"coffie_simulator"_s << updated << saved << found
                                  << u"hra aktualizována od instalace (build 100 → 101) (#f5c400)"_s;
    // The record is intact here, yet the row must not say "v pořádku": the newer version takes
    // precedence. The 0.9 comes from the state and the new version from the catalogue, so the
    // expected text is put together from the entry and follows the catalogue when it changes.
    GameState outdated = state_with(Status::outdated, true, Backups::kept, Record::intact);
    outdated.installed_version = "0.9";
    outdated.newer_in_catalogue = true;
    QTest::newRow("outdated") << u"coffie_simulator"_s << outdated << saved << found
                              << u"nová verze "_s
            % QString::fromStdString(SteamFixture::entry("coffie_simulator").version)
            % u" (nainstalována 0.9) (#f5c400)"_s;
    // The last argument sets busy. It changes only the Steam row; the state of the translation is
    // still told beside it.
    QTest::newRow("Steam updating") << u"coffie_simulator"_s
                                    << state_with(Status::installed, true, Backups::kept, Record::intact, true) << saved
                                    << u"⟳ Steam hru aktualizuje (#f5c400)"_s << u"v pořádku (#2ecc71)"_s;
}

void DetailPanelTest::rowsOfAState()
{
    QFETCH(QString, id);
    QFETCH(GameState, state);
    QFETCH(QString, backup);
    QFETCH(QString, steam);
    QFETCH(QString, translation);

    // The optional fields of the entry are dereferenced below without a check, so an id used in
    // the data must have its name, engine, type and version filled in.
    const GameEntry &entry = SteamFixture::entry(id.toStdString());
    DetailPanel panel;
    panel.show_game(entry, state);
    // The buttons follow from the state and need no column. An installed game gets the uninstall
    // button. A game that is not installed gets the one for files fetched by hand, if app is set
    // and not busy: "found, never installed" has it, "not found" has an empty app and gets
    // neither.
    QCOMPARE(panel_contents(panel.contents()),
        detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
            QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version), backup, steam,
            translation, state.installed, !state.installed && state.app && !state.app->busy));
}

void DetailPanelTest::unfinishedSaysWhy()
{
    // The app field is set and installed is false, which in rowsOfAState leads to the button for
    // files fetched by hand. An unfinished job must hold that button back, so detail_of is called
    // below without its flag.
    GameState state = state_with(Status::unfinished, false, Backups::missing);
    state.unfinished_reason = "Hra se mezitím změnila.";
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    DetailPanel panel;
    panel.show_game(entry, state);
    QStringList expected = detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
        QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version),
        u"✗ Chybí (#e74c3c)"_s, u"✓ Nalezena (#2ecc71)"_s);
    // Both inserts go in front of the Steam row, and its index is looked up again because the
    // first insert moves it. The result reads: state, line, reason, line, Steam.
    expected.insert(expected.indexOf(u"Steam detekce = ✓ Nalezena (#2ecc71)"_s),
        u"Nedokončeno = Hra se mezitím změnila. (#e74c3c)"_s);
    expected.insert(expected.indexOf(u"Steam detekce = ✓ Nalezena (#2ecc71)"_s), u"—line—"_s);
    // And the ways out of it.
    expected.insert(expected.indexOf(u"stretch"_s), u"[⟳ Nechat Steam ověřit hru]"_s);
    // Each button goes right before the stretch, so the one inserted last stands lowest: first
    // Steam's check, then the discard.
    expected.insert(expected.indexOf(u"stretch"_s), u"[🗑 Zahodit deník]"_s);
    QCOMPARE(panel_contents(panel.contents()), expected);
}

// The same need as for GameState above: without it the "kind" column below could not be declared.
Q_DECLARE_METATYPE(library::Unfinished)

// The panel's buttons, top to bottom.
QStringList buttons_of(QVBoxLayout *panel)
{
    // Works on the brackets that panel_contents puts around a button's caption. A label whose own
    // text stood in square brackets would be taken for a button too.
    return panel_contents(panel).filter(QRegularExpression(u"^\\[.*\\]$"_s));
}

void DetailPanelTest::waysOutOfAnUnfinishedJob_data()
{
    // An empty "buttons" list is a real expectation, that no button is shown at all, and not a
    // value left out.
    QTest::addColumn<library::Unfinished>("kind");
    QTest::addColumn<QString>("steam_id");
    QTest::addColumn<QStringList>("buttons");

    using library::Unfinished;
    const QString check = u"[⟳ Nechat Steam ověřit hru]"_s;
    const QString discard = u"[🗑 Zahodit deník]"_s;
    // Every state a job can be left in has both ways out, whatever else may also get out of it.
    for (const auto &[name, kind] : { std::pair { "Steam changed the game", Unfinished::steam_changed },
             std::pair { "unreadable journal", Unfinished::unreadable },
             std::pair { "library absent", Unfinished::library_absent },
             std::pair { "Steam busy", Unfinished::steam_busy }, std::pair { "refused", Unfinished::refused },
             std::pair { "failed", Unfinished::failed } })
        QTest::newRow(name) << kind << u"1234560"_s << QStringList { check, discard };
    // Nothing but digits goes into the address Steam acts on.
    QTest::newRow("app id not a number") << Unfinished::unreadable << u"123/../uninstall/7"_s
                                         << QStringList { discard };
    // An empty id has no digits to offer, so it is treated like the id above: Steam's check is
    // withheld and only the discard stays.
    QTest::newRow("app id empty") << Unfinished::steam_changed << QString() << QStringList { discard };
    // Another window's job: it ends by itself, and neither way may cut into it.
    QTest::newRow("another window's job") << Unfinished::busy << u"1234560"_s << QStringList {};
}

void DetailPanelTest::waysOutOfAnUnfinishedJob()
{
    QFETCH(library::Unfinished, kind);
    QFETCH(QString, steam_id);
    QFETCH(QStringList, buttons);

    // A copy, because the Steam id is changed for the row while the catalogue's own entry is held
    // by reference and shared with other tests.
    GameEntry entry = SteamFixture::entry("cafe_manager");
    entry.steam_id = steam_id.toStdString();
    // Unfinished::steam_changed goes with Status::steam_check; the other kinds go with
    // Status::unfinished. A new kind falls under the second unless this condition is widened.
    GameState state = state_with(
        kind == library::Unfinished::steam_changed ? Status::steam_check : Status::unfinished, false, Backups::missing);
    state.unfinished_kind = kind;
    state.unfinished_reason = "Důvod.";
    DetailPanel panel;
    panel.show_game(entry, state);
    QCOMPARE(buttons_of(panel.contents()), buttons);
    // The reason must be there for each kind, also for a job of another window, where no button is
    // shown.
    QVERIFY(panel_contents(panel.contents()).contains(u"Nedokončeno = Důvod. (#e74c3c)"_s));

    QList<QUrl> opened;
    // The handler gets the address that a press opens, so the test can compare it.
    ui_hooks::set_url_handler([&opened](const QUrl &url) { opened << url; });
    // Without the button findChild gives null, nothing is pressed and the list of opened addresses
    // has to stay empty.
    if (auto *check = panel.findChild<QPushButton *>(u"detail_steam_validate"_s))
        QTest::mouseClick(check, Qt::LeftButton);
    // Taken off before the comparison. A failed QCOMPARE returns from the function at once, and
    // the handler would be left with a reference to a list that no longer exists.
    ui_hooks::set_url_handler(nullptr);
    QCOMPARE(opened,
        buttons.contains(u"[⟳ Nechat Steam ověřit hru]"_s) ? QList<QUrl> { QUrl(u"steam://validate/"_s + steam_id) }
                                                           : QList<QUrl> {});
}

namespace {

// The journal lies in the folder of the install marker. Only the path is worked on, so the marker
// itself need not exist.
QString state_folder_of(const SteamFixture &steam, const GameEntry &entry)
{
    return QFileInfo(steam.marker(entry)).absolutePath();
}

// A card that is not there gives an empty badge, so a comparison fails with both texts printed
// instead of reading an empty optional.
QString badge_of(const std::optional<CardRow> &card)
{
    return card ? card->badge() : QString();
}

} // namespace

// A journal of a job that ran on an older build: the card says Steam's check is needed, and the
// panel has Steam check this game.
void DetailPanelTest::steamChangedGameAsksForSteamsCheck()
{
    const GameEntry &entry = SteamFixture::entry("coffie_simulator");
    steam_->install(entry, 0);
    // Steam now reports build 101, while the journal below is given 100. That difference makes the
    // job one that only Steam's check can settle, so the two numbers must not be made equal.
    steam_->steam_says(entry, 0, u"101"_s, u"4"_s);
    // Read through the same function that the library uses, so the folder written into the journal
    // is the one Steam's files in the fixture point to.
    const auto app = library::read_game_state(entry, true).app;
    QVERIFY(app);
    install_job::Journal journal;
    journal.game = entry.id;
    journal.steam_id = entry.steam_id;
    journal.game_folder = app->folder;
    journal.mode = install_mode(entry);
    journal.folder = install_dir(entry);
    journal.buildid = "100";
    // The translation the job put there is still in the game: only Steam's check takes it out.
    const GameFile file = get_game_files(entry).front();
    const auto target = install_job::replace_target(platform::path_from_utf8(app->folder), entry, file);
    // The journal describes a job stopped in the middle: this file is at the replace step and its
    // backup has been made.
    journal.files.push_back({ file.file, platform::path_to_utf8(target), true,
        install_job::Journal::File::Step::replace, install_job::Journal::File::Backup::made, false, std::nullopt });
    // The proof is taken from the file as it lies in the game now, stamp and hash together. It has
    // to be made after install() above and without touching the file later, or it would no longer
    // match what is on the disk.
    journal.files.back().translation
        = install_job::Journal::Proof { *platform::file_stamp(target), *platform::sha256_of_file(target) };
    // The journal must be in place before the window is made, since the window looks for
    // unfinished jobs at start.
    SteamFixture::write(
        state_folder_of(*steam_, entry) + u'/' + QString::fromStdString(install_job::journal_file_name(entry.id)),
        QByteArray::fromStdString(install_job::serialize_journal(journal)));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto card = card_of(window, "coffie_simulator");
    QCOMPARE(badge_of(card), u"⚠ Nutné ověření ve Steamu"_s);
    QCOMPARE(card->action(), u"↩ Vrátit změny"_s);
    QVERIFY(show_detail(window, entry));
    // The translation is still installed, so the uninstall button is here as well, above the two
    // ways out. In waysOutOfAnUnfinishedJob the states are not installed and have only those two.
    QCOMPARE(buttons_of(window._detail_layout),
        (QStringList { u"[🗑 Odinstalovat]"_s, u"[⟳ Nechat Steam ověřit hru]"_s, u"[🗑 Zahodit deník]"_s }));
    QList<QUrl> opened;
    ui_hooks::set_url_handler([&opened](const QUrl &url) { opened << url; });
    QTest::mouseClick(window.detail_panel->findChild<QPushButton *>(u"detail_steam_validate"_s), Qt::LeftButton);
    ui_hooks::set_url_handler(nullptr);
    QCOMPARE(opened, QList<QUrl> { QUrl(u"steam://validate/"_s + QString::fromStdString(entry.steam_id)) });
}

// "🗑 Zahodit deník" says what it leaves and waits for a yes: Cancel keeps the journal, OK drops
// it, and the game's card and the panel no longer show the job.
void DetailPanelTest::discardingAJournalAsksFirst()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->add_game(entry, 0);
    const QString journal
        = state_folder_of(*steam_, entry) + u'/' + QString::fromStdString(install_job::journal_file_name(entry.id));
    // The text breaks off before its closing brace, so it cannot be parsed as JSON.
    SteamFixture::write(journal, "{\"format\": 99");
    // What the unreadable journal's job left beside a game file: the confirmation says they go.
    const QString target = steam_->replace_target(entry, get_game_files(entry).front());
    // Both endings are added to the whole file name and do not replace its extension:
    // "resources.assets" would become "resources.assets.backup".
    const QStringList leftovers { target + u".backup"_s, target + u".preklady-undo"_s };
    for (const QString &leftover : leftovers)
        SteamFixture::write(leftover, "a copy");

    // Must exist before a box is opened, as it is what answers it. The answer is read at the time
    // of the box, so changing it further down serves the second press.
    MessageBoxCapture asked(QMessageBox::Cancel);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(badge_of(card_of(window, "cafe_manager")), u"⚠ Nedokončeno"_s);
    QVERIFY(show_detail(window, entry));
    QCOMPARE(buttons_of(window._detail_layout),
        (QStringList { u"[⟳ Nechat Steam ověřit hru]"_s, u"[🗑 Zahodit deník]"_s }));

    QTest::mouseClick(window.detail_panel->findChild<QPushButton *>(u"detail_discard_journal"_s), Qt::LeftButton);
    QCOMPARE(asked.dialogs, 1);
    QCOMPARE(asked.boxes.size(), 1);
    // The main and the informative text are joined, so the test does not depend on which of the
    // two carries a phrase.
    const QString question = asked.boxes.front().text % u'\n' % asked.boxes.front().informative;
    QVERIFY2(question.contains(u"Soubory hry zůstanou tak, jak jsou teď"_s), qPrintable(question));
    QVERIFY2(
        question.contains(u"všechny zálohy (.backup) a kopie pro návrat (.preklady-undo)"_s), qPrintable(question));
    QVERIFY(question.contains(QString::fromStdString(*entry.name)));
    QVERIFY(QFile::exists(journal));
    QCOMPARE(badge_of(card_of(window, "cafe_manager")), u"⚠ Nedokončeno"_s);

    // Only the answer changes; the capture keeps counting, so the next press brings dialogs to 2.
    asked.answer = QMessageBox::Ok;
    QTest::mouseClick(window.detail_panel->findChild<QPushButton *>(u"detail_discard_journal"_s), Qt::LeftButton);
    QCOMPARE(asked.dialogs, 2);
    // Gone off the interface thread; the card and the panel follow when it is done.
    QTRY_VERIFY(!QFile::exists(journal));
    // The game is then one that is not installed, and may take files fetched by hand.
    QTRY_COMPARE(buttons_of(window._detail_layout), QStringList { u"[📂 Nainstalovat ze stažených souborů…]"_s });
    // The copies go together with the journal, while the game's own file beside them must stay.
    for (const QString &leftover : leftovers)
        QVERIFY2(!QFile::exists(leftover), qPrintable(leftover));
    QVERIFY(QFile::exists(target));
    flush_deletions();
    // Asked for anew, after the deletions have been run: the page was refreshed when the journal
    // went.
    auto card = card_of(window, "cafe_manager");
    QCOMPARE(badge_of(card), u"Dostupné"_s);
    QCOMPARE(card->action(), u"⬇ Nainstalovat"_s);
    QVERIFY(!panel_contents(window._detail_layout).join(u'|').contains(u"Nedokončeno"_s));
}

// A press reads the game afresh: a backup by the record's list, not the catalogue's, as the
// card's status does.
void DetailPanelTest::pressReadsTheDisk()
{
    const GameEntry &entry = SteamFixture::entry("coffie_simulator");
    steam_->install(entry, 1);
    steam_->steam_says(entry, 1, u"100"_s, u"4"_s);
    // Steam's build and the recorded one are both 100, so the record counts as intact and the row
    // says "v pořádku". With different builds it would tell of a game update.
    steam_->write_record(entry, 1, u"100"_s);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QVERIFY(show_detail(window, entry));
    QCOMPARE(panel_contents(window._detail_layout),
        detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
            QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version),
            u"✓ Uložena (#2ecc71)"_s, u"✓ Nalezena (#2ecc71)"_s, u"v pořádku (#2ecc71)"_s, true));
    // Taken away behind its back, a backup shows at the next press.
    QVERIFY(QFile::remove(steam_->replace_target(entry, get_game_files(entry).at(1), 1) + u".backup"_s));
    QVERIFY(show_detail(window, entry));
    // One missing backup, that of the second file, is enough: the backup is reported as missing
    // and the game no longer counts as installed. With that the state turns to a dash, and the
    // uninstall button gives way to the one for files fetched by hand.
    QCOMPARE(panel_contents(window._detail_layout),
        detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
            QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version),
            u"✗ Chybí (#e74c3c)"_s, u"✓ Nalezena (#2ecc71)"_s, kNoState, false, true));
}

void DetailPanelTest::missingKeysShowDashes()
{
    // Engine, type and version are left unset and must show as dashes in the ordinary value
    // colour, while the backup's dash is grey. The markup in the name is there on purpose.
    GameEntry bare;
    bare.id = "bare";
    bare.name = "Hra <b>bez</b> údajů";
    bare.steam_id = "1";
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QVERIFY(show_detail(window, bare));
    QCOMPARE(panel_contents(window._detail_layout),
        detail_of(u"Hra <b>bez</b> údajů"_s, u"—"_s, u"—"_s, u"—"_s, u"— (#7777aa)"_s, u"✗ Nenalezena (#e74c3c)"_s));
    // Item 1 is the name, right under the heading.
    auto *name = qobject_cast<QLabel *>(window._detail_layout->itemAt(1)->widget());
    QVERIFY(name->wordWrap());
    // The default format of a QLabel guesses, and would draw the tags in this name as bold text.
    // Plain text shows them as written.
    QCOMPARE(name->textFormat(), Qt::PlainText);
}

void DetailPanelTest::onlyTheLastPressedGameShows()
{
    // An unexpected box would wait for a person; this one is answered and counted, and the count
    // must still be 0 at the end.
    MessageBoxCapture boxes(QDialog::Rejected);
    steam_->install(SteamFixture::entry("coffie_simulator"), 0);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A press on the card's name shows the game; a press on the other card replaces it whole.
    auto coffie = card_of(window, "coffie_simulator");
    QVERIFY(coffie);
    QTest::mouseClick(coffie->viewport(), Qt::LeftButton, {}, coffie->point(GameCard::Part::card));
    // Polled, since the state is read on another thread. Item 1 exists from the start, as the
    // hint, so the layout can be asked at once; reading the property gives an empty string if the
    // widget has no text.
    QTRY_COMPARE(window._detail_layout->itemAt(1)->widget()->property("text").toString(), u"Coffie Simulator"_s);
    auto ancient = card_of(window, "ancient_farm");
    // Four pixels in from the card's corner, away from its name: the rest of the card has to take
    // a press too.
    QTest::mouseClick(ancient->viewport(), Qt::LeftButton, {}, ancient->rect().topLeft() + QPoint(4, 4));

    const GameEntry &farm = SteamFixture::entry("ancient_farm");
    const QStringList expected
        = detail_of(u"Ancient Farm"_s, u"Unity"_s, QString::fromStdString(*farm.translation_type),
            QString::fromStdString(*farm.game_version), u"— (#7777aa)"_s, u"✗ Nenalezena (#e74c3c)"_s);
    QTRY_COMPARE(panel_contents(window._detail_layout), expected);
    // The counts below follow from the rows. Two labels on top and two in each of six rows make
    // 14. A QLabel is also a QFrame, so the frames are those 14, the 7 separators and the scroll
    // area, 22 in all.
    flush_deletions();
    // Nothing of the first game is left in the panel, not even waiting for deletion.
    QCOMPARE(window.detail_panel->findChildren<QLabel *>().size(), 2 + 6 * 2);
    // (and the one scroll area, a frame too, that holds them)
    QCOMPARE(window.detail_panel->findChildren<QFrame *>().size(), 2 + 6 * 2 + 1 + 6 + 1);

    // The enabled action button takes its own press: the panel stays as it is.
    QTest::mouseClick(coffie->viewport(), Qt::LeftButton, {}, coffie->point(GameCard::Part::action));
    // The card was installed, so its action starts an uninstall, and the card stays disabled until
    // that job ends.
    QVERIFY(!coffie->enabled());
    QCOMPARE(panel_contents(window._detail_layout), expected);
    // Its job ends and the page reads the disk again; the panel still shows the last press.
    QTRY_VERIFY_WITH_TIMEOUT(coffie->enabled(), 20000);
    QCOMPARE(panel_contents(window._detail_layout), expected);
    QCOMPARE(boxes.dialogs, 0);
}

// The states are read away from the interface thread: a press overtaken by the next one before
// its state came in, or followed by the hint, never shows.
void DetailPanelTest::readsOvertakenOrTakenBackShowNothing()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QStringList shown;
    // Counts the reads that are handed on and not those that were started; that is how a dropped
    // read shows up here.
    connect(window.detail_reads(), &StateFetch::ready, &window,
        [&shown](const GameEntry &game, const GameState &) { shown << QString::fromStdString(game.id); });
    // No events are processed between the two calls, so the first result cannot be delivered
    // before the second request overtakes it.
    window.show_game_detail(SteamFixture::entry("coffie_simulator"));
    window.show_game_detail(SteamFixture::entry("ancient_farm"));
    QTRY_COMPARE(shown, QStringList { u"ancient_farm"_s });
    QCOMPARE(window._detail_layout->itemAt(1)->widget()->property("text").toString(), u"Ancient Farm"_s);

    window.show_game_detail(SteamFixture::entry("coffie_simulator"));
    window._show_detail_placeholder();
    // The read goes on and is dropped when it ends (a read here takes milliseconds).
    QTest::qWait(500);
    // That something does not happen cannot be polled for, hence the fixed wait above. The list
    // must still hold only the earlier game.
    QCOMPARE(shown, QStringList { u"ancient_farm"_s });
    QCOMPARE(panel_contents(window._detail_layout),
        (QStringList { u"VYBRANÁ HRA"_s, u"Klikni na hru\npro zobrazení detailů."_s, u"stretch"_s }));
    // A press after a dropped read has to work again: dropping one result must not stop those that
    // follow.
    QVERIFY(show_detail(window, SteamFixture::entry("cafe_manager")));
    QCOMPARE(shown, (QStringList { u"ancient_farm"_s, u"cafe_manager"_s }));
}

// The panel's button uninstalls a translation whose card offers only the repair; the game's
// new file stays, and the stale backup goes.
void DetailPanelTest::uninstallFromThePanelKeepsTheUpdatedFile()
{
    MessageBoxCapture boxes(QDialog::Rejected);
    const GameEntry &entry = SteamFixture::entry("coffie_simulator");
    steam_->install(entry, 0);
    // The record has to be written while the translation is in place. The change of the second
    // file further down then differs from what was recorded, and the card offers the repair.
    steam_->write_record(entry, 0);
    const QString second = steam_->replace_target(entry, get_game_files(entry).at(1), 0);
    SteamFixture::write(second, "the game's new file");

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(card_of(window, "coffie_simulator")->action(), u"⟳ Obnovit češtinu"_s);
    QVERIFY(show_detail(window, entry));
    // Found by its object name, so a new caption would not break the test but a renamed object
    // would.
    auto *uninstall = window.detail_panel->findChild<QPushButton *>(u"detail_uninstall"_s);
    QVERIFY(uninstall);
    QTest::mouseClick(uninstall, Qt::LeftButton);
    QCOMPARE(card_of(window, "coffie_simulator")->action(), u"Odinstalovávám..."_s);

    // The marker is removed by the job's own thread, which may still have work to do. The wait for
    // any_running() after it makes sure that the files are in their final state before they are
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(steam_->marker(entry)), 20000);
    QTRY_VERIFY(!window.jobs().any_running());
    // The two files are treated differently. The first still held the translation and gets its
    // original back; the second was replaced by the game, so putting its older backup over it
    // would undo the update.
    QCOMPARE(read_all(second), QByteArray("the game's new file"));
    QVERIFY(!QFile::exists(second + u".backup"_s));
    QCOMPARE(read_all(steam_->replace_target(entry, get_game_files(entry).at(0), 0)), QByteArray("original game file"));
    QCOMPARE(boxes.dialogs, 0);
}

// The class with Q_OBJECT is declared in a source file and not in a header, so the output of moc
// for it has to be included here, after the class.
QTEST_MAIN(DetailPanelTest)
#include "detail_panel_test.moc"
