#include "install/job_manager.h"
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

enum class Disk {
    not_found,
    marker_only,
    found,
    installed,
    second_backup_missing,
    // With the install record at build 100, and what Steam did since.
    recorded,
    overwritten,
    build_changed,
    steam_updating,
};

} // namespace

Q_DECLARE_METATYPE(Disk)

class DetailPanelTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void placeholder();
    void backupAndSteamRows_data();
    void backupAndSteamRows();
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

void DetailPanelTest::backupAndSteamRows_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<Disk>("disk");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("steam");
    QTest::addColumn<QString>("state");

    const QString found = u"✓ Nalezena (#2ecc71)"_s;
    const QString not_found = u"✗ Nenalezena (#e74c3c)"_s;
    const QString saved = u"✓ Uložena (#2ecc71)"_s;
    const QString missing = u"✗ Chybí (#e74c3c)"_s;
    const QString dash = u"— (#7777aa)"_s;

    const QString no_record = u"bez záznamu (#7777aa)"_s;
    QTest::newRow("unity, installed") << u"cafe_manager"_s << Disk::installed << saved << found << no_record;
    QTest::newRow("copy_file, installed") << u"memoriapolis"_s << Disk::installed << saved << found << no_record;
    QTest::newRow("unity, found, never installed") << u"cafe_manager"_s << Disk::found << missing << found << kNoState;
    QTest::newRow("three files, second backup missing")
        << u"coffie_simulator"_s << Disk::second_backup_missing << missing << found << kNoState;
    QTest::newRow("unity, not found") << u"cafe_manager"_s << Disk::not_found << dash << not_found << kNoState;
    QTest::newRow("unity, marker but not found")
        << u"cafe_manager"_s << Disk::marker_only << dash << not_found << kNoState;
    QTest::newRow("pak, installed") << u"the_roast"_s << Disk::installed << u"N/A (Unreal) (#7777aa)"_s << found
                                    << no_record;
    QTest::newRow("pak, found, not installed") << u"the_roast"_s << Disk::found << dash << found << kNoState;
    QTest::newRow("pak, marker but not found") << u"the_roast"_s << Disk::marker_only << dash << not_found << kNoState;
    QTest::newRow("three files, recorded")
        << u"coffie_simulator"_s << Disk::recorded << saved << found << u"v pořádku (#2ecc71)"_s;
    QTest::newRow("three files, one overwritten by an update")
        << u"coffie_simulator"_s << Disk::overwritten << saved << found << u"přepsána aktualizací hry (#e74c3c)"_s;
    QTest::newRow("three files intact, game updated")
        << u"coffie_simulator"_s << Disk::build_changed << saved << found
        << u"hra aktualizována od instalace (build 100 → 101) (#f5c400)"_s;
    QTest::newRow("pak, recorded, game updated")
        << u"the_roast"_s << Disk::build_changed << u"N/A (Unreal) (#7777aa)"_s << found
        << u"hra aktualizována od instalace (build 100 → 101) (#f5c400)"_s;
    QTest::newRow("three files, Steam updating") << u"coffie_simulator"_s << Disk::steam_updating << saved
                                                 << u"⟳ Steam hru aktualizuje (#f5c400)"_s << u"v pořádku (#2ecc71)"_s;
}

void DetailPanelTest::backupAndSteamRows()
{
    QFETCH(QString, id);
    QFETCH(Disk, disk);
    QFETCH(QString, backup);
    QFETCH(QString, steam);
    QFETCH(QString, state);

    const GameEntry &entry = SteamFixture::entry(id.toStdString());
    switch (disk) {
    case Disk::not_found:
        break;
    case Disk::marker_only:
        SteamFixture::write(steam_->marker(entry), "1.0");
        break;
    case Disk::found:
        steam_->add_game(entry, 1);
        break;
    case Disk::installed:
        steam_->install(entry, 1);
        break;
    case Disk::second_backup_missing:
        steam_->install(entry, 1);
        QVERIFY(QFile::remove(steam_->replace_target(entry, get_game_files(entry).at(1), 1) + u".backup"_s));
        break;
    case Disk::recorded:
    case Disk::overwritten:
    case Disk::build_changed:
    case Disk::steam_updating:
        steam_->install(entry, 1);
        steam_->steam_says(entry, 1, u"100"_s, u"4"_s);
        steam_->write_record(entry, 1, u"100"_s);
        if (disk == Disk::overwritten) {
            const QString second = steam_->replace_target(entry, get_game_files(entry).at(1), 1);
            SteamFixture::write(second, "the game's new file");
        }
        if (disk == Disk::overwritten || disk == Disk::build_changed)
            steam_->steam_says(entry, 1, u"101"_s, u"4"_s);
        if (disk == Disk::steam_updating)
            steam_->steam_says(entry, 1, u"100"_s, u"1030"_s);
        break;
    }

    MainWindow window;
    window.show_game_detail(entry);
    QCOMPARE(panel_contents(window._detail_layout),
        detail_of(QString::fromStdString(*entry.name), QString::fromStdString(*entry.engine),
            QString::fromStdString(*entry.translation_type), QString::fromStdString(*entry.game_version), backup, steam,
            state, state != kNoState));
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
