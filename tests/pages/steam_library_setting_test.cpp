// The Steam library named in "Nastavení" lasts: saved once, it is searched at every later start,
// so a game installed from it stays known and can be uninstalled.
#include "app/mainwindow.h"
#include "install/core/job.h"
#include "install/job_manager.h"
#include "message_box_capture.h"
#include "page_test_support.h"
#include "pages/ui_hooks.h"
#include "steam/discovery.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString result_text(MainWindow &window)
{
    return window.content_widget->findChild<QLabel *>(u"steam_path_result"_s)->text();
}

void save_typed(MainWindow &window, const QString &typed)
{
    window.content_widget->findChild<QLineEdit *>(u"steam_path_field"_s)->setText(typed);
    QTest::mouseClick(button_with_text(window.content_widget, u"Uložit"_s), Qt::LeftButton);
    // The folder is looked at away from the interface thread; the buttons wait meanwhile.
    QVERIFY(!button_with_text(window.content_widget, u"Uložit"_s)->isEnabled());
    QVERIFY(QTest::qWaitFor([&window] { return button_with_text(window.content_widget, u"Uložit"_s)->isEnabled(); }));
}

} // namespace

class SteamLibrarySettingTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { apply_theme(*qApp); }
    void cleanup() { set_steam_path_override({}); }
    void savedLibraryIsKnownAfterRestart();
};

void SteamLibrarySettingTest::savedLibraryIsKnownAfterRestart()
{
    // A second library, with the game installed in it while Steam still listed it; then Steam
    // lists only its own, as after the library's drive was added by hand.
    SteamFixture steam(2);
    const GameEntry &game = SteamFixture::entry("coffie_simulator");
    steam.add_game(game, 1);
    install_job::Hooks hooks;
    hooks.download = [](const std::string &, const std::filesystem::path &dest, const std::string &) {
        SteamFixture::write(QString::fromStdU16String(dest.u16string()), "přeloženo");
        return install_job::DownloadResult::success();
    };
    QVERIFY(install_job::run_install(game, hooks));
    const QString own_steamapps = QDir::cleanPath(steam.game_folder(game, 0) + u"/../.."_s);
    SteamFixture::write(own_steamapps + u"/libraryfolders.vdf"_s,
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\""
            + QByteArray::fromStdString(test_support::SteamSandbox::escaped(
                QDir::toNativeSeparators(QDir::cleanPath(own_steamapps + u"/.."_s)).toStdString()))
            + "\"\n\t}\n}\n");
    QVERIFY(!find_steam_game(game.steam_id));
    const QString library = QDir::cleanPath(steam.game_folder(game, 1) + u"/../../.."_s);
    const QString not_a_library = steam.path(u"prazdna slozka"_s);
    QVERIFY(QDir().mkpath(not_a_library));

    MessageBoxCapture capture;
    {
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        window.show_settings();

        // A folder that holds no steamapps is refused, and nothing is saved.
        save_typed(window, not_a_library);
        QCOMPARE(result_text(window), u"⚠ Tady žádná knihovna Steamu není (chybí steamapps)."_s);
        QVERIFY(window.steam_path_override.isEmpty());
        QVERIFY(steam_path_override().empty());

        // The picker hands the library folder; its steamapps is found inside.
        ui_hooks::set_folder_handler([&library](const QString &) { return QString(library); });
        const auto unhook = qScopeGuard([] { ui_hooks::set_folder_handler(nullptr); });
        QTest::mouseClick(button_with_text(window.content_widget, u"📁 Vybrat…"_s), Qt::LeftButton);
        QTRY_COMPARE(result_text(window), u"✅ Uloženo – knihovna obsahuje 1 her z katalogu."_s);
        QCOMPARE(QDir::fromNativeSeparators(window.steam_path_override), library);
        QVERIFY(find_steam_game(game.steam_id));

        // Its steamapps folder itself is a library too.
        save_typed(window, library + u"/steamapps"_s);
        QCOMPARE(result_text(window), u"✅ Uloženo – knihovna obsahuje 1 her z katalogu."_s);
    }
    // A new run: nothing of the last one is in memory.
    set_steam_path_override({});
    QVERIFY(!find_steam_game(game.steam_id));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QCOMPARE(window.steam_path_override, library + u"/steamapps"_s);
    window.show_settings();
    QCOMPARE(window.content_widget->findChild<QLineEdit *>(u"steam_path_field"_s)->text(), library + u"/steamapps"_s);

    QSignalSpy done(&window.jobs(), &JobManager::job_done);
    QVERIFY(window.jobs().start(game, JobAction::uninstall));
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().at(2).toBool(), true);
    QVERIFY(capture.boxes.isEmpty());
    for (const GameFile &file : get_game_files(game)) {
        QFile original(steam.replace_target(game, file, 1));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), QByteArray("original game file"));
    }
    QVERIFY(!QFile::exists(steam.marker(game)));
}

QTEST_MAIN(SteamLibrarySettingTest)
#include "steam_library_setting_test.moc"
