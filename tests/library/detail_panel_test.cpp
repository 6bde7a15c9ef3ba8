#include "install/job_manager.h"
#include "library/core/game_state.h"
#include "library/detail_panel.h"
#include "library_test_support.h"
#include "pages/ui_hooks.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;

namespace {

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        if (auto *row = qobject_cast<QHBoxLayout *>(item->layout())) {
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
            contents << u"—line—"_s;
        } else if (item->spacerItem()) {
            contents << u"stretch"_s;
        } else {
            contents << u"?"_s;
        }
    }
    return contents;
}

const QString kNoState = u"— (#7777aa)"_s;

// An installed translation's panel ends with the ghost uninstall button.
QStringList detail_of(const QString &name, const QString &engine, const QString &type, const QString &version,
    const QString &backup, const QString &steam, const QString &state = kNoState, bool uninstall = false)
{
    QStringList rows { u"VYBRANÁ HRA"_s, name, u"—line—"_s, u"Engine = "_s + engine + u" (#e8e8ff)"_s, u"—line—"_s,
        u"Typ překladu = "_s + type + u" (#e8e8ff)"_s, u"—line—"_s, u"Verze hry = "_s + version + u" (#e8e8ff)"_s,
        u"—line—"_s, u"Záloha = "_s + backup, u"—line—"_s, u"Stav češtiny = "_s + state, u"—line—"_s,
        u"Steam detekce = "_s + steam, u"—line—"_s };
    if (uninstall)
        rows << u"[🗑 Odinstalovat]"_s;
    return rows << u"stretch"_s;
}

using library::Backups;
using library::GameState;
using library::Record;
using library::Status;

// A game that Steam does not list.
GameState nowhere()
{
    GameState state;
    state.status = Status::not_found;
    return state;
}

// A state as the reader gives it for a game that Steam has (in `busy` Steam is updating it).
GameState state_with(Status status, bool installed, Backups backups, Record record = Record::none, bool busy = false)
{
    GameState state;
    state.status = status;
    state.installed = installed;
    state.record = record;
    state.app = library::SteamAppState { "/steam/steamapps", "/steam/steamapps/common/Hra", "100", busy };
    state.backups = backups;
    return state;
}

} // namespace

Q_DECLARE_METATYPE(library::GameState)

class DetailPanelTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void placeholder();
    void placeholderAfterAGame();
    void rowsOfAState_data();
    void rowsOfAState();
    void unfinishedSaysWhy();
    void pressReadsTheDisk();
    void missingKeysShowDashes();
    void onlyTheLastPressedGameShows();
    void uninstallFromThePanelKeepsTheUpdatedFile();

private:
    std::unique_ptr<SteamFixture> steam_;
};

void DetailPanelTest::initTestCase()
{
    apply_theme(*qApp);
}

void DetailPanelTest::init()
{
    steam_ = std::make_unique<SteamFixture>(2);
}

void DetailPanelTest::cleanup()
{
    flush_deletions();
    steam_.reset();
}

void DetailPanelTest::placeholder()
{
    MainWindow window;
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
    panel.show_placeholder();
    panel.show_game(SteamFixture::entry("coffie_simulator"), state_with(Status::installed, true, Backups::kept));
    panel.show_placeholder();
    flush_deletions();
    QCOMPARE(panel.findChildren<QLabel *>().size(), 2);
    QCOMPARE(panel_contents(panel.contents()),
        (QStringList { u"VYBRANÁ HRA"_s, u"Klikni na hru\npro zobrazení detailů."_s, u"stretch"_s }));
}

void DetailPanelTest::rowsOfAState_data()
{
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

    QTest::newRow("installed, no record") << u"cafe_manager"_s << state_with(Status::installed, true, Backups::kept)
                                          << saved << found << u"bez záznamu (#7777aa)"_s;
    QTest::newRow("found, never installed")
        << u"cafe_manager"_s << state_with(Status::not_installed, false, Backups::missing) << missing << found
        << kNoState;
    QTest::newRow("not found") << u"cafe_manager"_s << nowhere() << dash << u"✗ Nenalezena (#e74c3c)"_s << kNoState;
    QTest::newRow("pak, installed") << u"the_roast"_s << state_with(Status::installed, true, Backups::not_needed)
                                    << not_applicable << found << u"bez záznamu (#7777aa)"_s;
    QTest::newRow("pak, not installed") << u"the_roast"_s
                                        << state_with(Status::not_installed, false, Backups::not_needed) << dash
                                        << found << kNoState;
    QTest::newRow("recorded") << u"coffie_simulator"_s
                              << state_with(Status::installed, true, Backups::kept, Record::intact) << saved << found
                              << u"v pořádku (#2ecc71)"_s;
    QTest::newRow("overwritten") << u"coffie_simulator"_s
                                 << state_with(Status::overwritten, true, Backups::kept, Record::overwritten) << saved
                                 << found << u"přepsána aktualizací hry (#e74c3c)"_s;
    GameState updated = state_with(Status::installed, true, Backups::kept, Record::game_updated);
    updated.recorded_build = "100";
    updated.current_build = "101";
    QTest::newRow("game updated") << u"coffie_simulator"_s << updated << saved << found
                                  << u"hra aktualizována od instalace (build 100 → 101) (#f5c400)"_s;
    GameState outdated = state_with(Status::outdated, true, Backups::kept, Record::intact);
    outdated.installed_version = "0.9";
    outdated.newer_in_catalogue = true;
    QTest::newRow("outdated") << u"coffie_simulator"_s << outdated << saved << found
                              << u"nová verze "_s
            % QString::fromStdString(SteamFixture::entry("coffie_simulator").version)
            % u" (nainstalována 0.9) (#f5c400)"_s;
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

    const GameEntry &entry = SteamFixture::entry(id.toStdString());
    DetailPanel panel;
    panel.show_game(entry, state);
    QCOMPARE(panel_contents(panel.contents()),
        detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
            QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version), backup, steam,
            translation, state.installed));
}

void DetailPanelTest::unfinishedSaysWhy()
{
    GameState state = state_with(Status::unfinished, false, Backups::missing);
    state.unfinished_reason = "Hra se mezitím změnila.";
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    DetailPanel panel;
    panel.show_game(entry, state);
    QStringList expected = detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
        QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version),
        u"✗ Chybí (#e74c3c)"_s, u"✓ Nalezena (#2ecc71)"_s);
    expected.insert(expected.indexOf(u"Steam detekce = ✓ Nalezena (#2ecc71)"_s),
        u"Nedokončeno = Hra se mezitím změnila. (#e74c3c)"_s);
    expected.insert(expected.indexOf(u"Steam detekce = ✓ Nalezena (#2ecc71)"_s), u"—line—"_s);
    QCOMPARE(panel_contents(panel.contents()), expected);
}

// A press reads the game afresh: a backup by the record's list, not the catalogue's, as the
// card's status does.
void DetailPanelTest::pressReadsTheDisk()
{
    const GameEntry &entry = SteamFixture::entry("coffie_simulator");
    steam_->install(entry, 1);
    steam_->steam_says(entry, 1, u"100"_s, u"4"_s);
    steam_->write_record(entry, 1, u"100"_s);
    MainWindow window;
    window.show_game_detail(entry);
    QCOMPARE(panel_contents(window._detail_layout),
        detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
            QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version),
            u"✓ Uložena (#2ecc71)"_s, u"✓ Nalezena (#2ecc71)"_s, u"v pořádku (#2ecc71)"_s, true));
    // Taken away behind its back, a backup shows at the next press.
    QVERIFY(QFile::remove(steam_->replace_target(entry, get_game_files(entry).at(1), 1) + u".backup"_s));
    window.show_game_detail(entry);
    QCOMPARE(panel_contents(window._detail_layout),
        detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
            QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version),
            u"✗ Chybí (#e74c3c)"_s, u"✓ Nalezena (#2ecc71)"_s));
}

void DetailPanelTest::missingKeysShowDashes()
{
    GameEntry bare;
    bare.id = "bare";
    bare.name = "Hra <b>bez</b> údajů";
    bare.steam_id = "1";
    MainWindow window;
    window.show_game_detail(bare);
    QCOMPARE(panel_contents(window._detail_layout),
        detail_of(u"Hra <b>bez</b> údajů"_s, u"—"_s, u"—"_s, u"—"_s, u"— (#7777aa)"_s, u"✗ Nenalezena (#e74c3c)"_s));
    auto *name = qobject_cast<QLabel *>(window._detail_layout->itemAt(1)->widget());
    QVERIFY(name->wordWrap());
    QCOMPARE(name->textFormat(), Qt::PlainText);
}

void DetailPanelTest::onlyTheLastPressedGameShows()
{
    int boxes = 0;
    ui_hooks::set_modal_handler([&boxes](QDialog &) {
        ++boxes;
        return 0;
    });
    steam_->install(SteamFixture::entry("coffie_simulator"), 0);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A press on the card's name shows the game; a press on the other card replaces it whole.
    GameCard *coffie = card_of(window, "coffie_simulator");
    QTest::mouseClick(coffie->findChildren<QLabel *>().at(1), Qt::LeftButton);
    QCOMPARE(window._detail_layout->itemAt(1)->widget()->property("text").toString(), u"Coffie Simulator"_s);
    GameCard *ancient = card_of(window, "ancient_farm");
    QTest::mouseClick(ancient, Qt::LeftButton, {}, QPoint(4, 4));
    flush_deletions();

    const GameEntry &farm = SteamFixture::entry("ancient_farm");
    const QStringList expected
        = detail_of(u"Ancient Farm"_s, u"Unity"_s, QString::fromStdString(*farm.translation_type),
            QString::fromStdString(*farm.game_version), u"— (#7777aa)"_s, u"✗ Nenalezena (#e74c3c)"_s);
    QCOMPARE(panel_contents(window._detail_layout), expected);
    // Nothing of the first game is left in the panel, not even waiting for deletion.
    QCOMPARE(window.detail_panel->findChildren<QLabel *>().size(), 2 + 6 * 2);
    QCOMPARE(window.detail_panel->findChildren<QFrame *>().size(), 2 + 6 * 2 + 1 + 6);

    // The enabled action button takes its own press: the panel stays as it is.
    QTest::mouseClick(coffie->action_btn, Qt::LeftButton);
    QVERIFY(!coffie->action_btn->isEnabled());
    QCOMPARE(panel_contents(window._detail_layout), expected);
    // Its job ends and the page reads the disk again; the panel still shows the last press.
    QTRY_VERIFY_WITH_TIMEOUT(coffie->action_btn->isEnabled(), 20000);
    QCOMPARE(panel_contents(window._detail_layout), expected);
    QCOMPARE(boxes, 0);
    ui_hooks::set_modal_handler(nullptr);
}

// The panel's button uninstalls a translation whose card offers only the repair; the game's
// new file stays, and the stale backup goes.
void DetailPanelTest::uninstallFromThePanelKeepsTheUpdatedFile()
{
    int boxes = 0;
    ui_hooks::set_modal_handler([&boxes](QDialog &) {
        ++boxes;
        return 0;
    });
    const GameEntry &entry = SteamFixture::entry("coffie_simulator");
    steam_->install(entry, 0);
    steam_->write_record(entry, 0);
    const QString second = steam_->replace_target(entry, get_game_files(entry).at(1), 0);
    SteamFixture::write(second, "the game's new file");

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(card_of(window, "coffie_simulator")->action_btn->text(), u"⟳ Obnovit češtinu"_s);
    window.show_game_detail(entry);
    auto *uninstall = window.detail_panel->findChild<QPushButton *>(u"detail_uninstall"_s);
    QVERIFY(uninstall);
    QTest::mouseClick(uninstall, Qt::LeftButton);
    QCOMPARE(card_of(window, "coffie_simulator")->action_btn->text(), u"Odinstalovávám..."_s);

    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(steam_->marker(entry)), 20000);
    QTRY_VERIFY(!window.jobs().any_running());
    QCOMPARE(read_all(second), QByteArray("the game's new file"));
    QVERIFY(!QFile::exists(second + u".backup"_s));
    QCOMPARE(read_all(steam_->replace_target(entry, get_game_files(entry).at(0), 0)), QByteArray("original game file"));
    QCOMPARE(boxes, 0);
    ui_hooks::set_modal_handler(nullptr);
}

QTEST_MAIN(DetailPanelTest)
#include "detail_panel_test.moc"
