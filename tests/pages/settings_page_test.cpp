/*
 * Opens a real MainWindow on throwaway folders and checks its settings page: how the cache's size
 * is worded, what clearing removes, and how a typed Steam path is trimmed, saved and used. Each
 * case gets its own temporary folder, which holds the cache and any library the case makes, and
 * the environment must point there before the window is built. The window is shown once its
 * recovery has ended. The page measures, clears and saves away from the interface thread, so the
 * cases poll with the QTRY macros, which keep the event loop running until the answer arrives.
 */
#include "app/mainwindow.h"
#include "catalogue/catalogue.h"
#include "os_fixtures.h"
#include "page_test_support.h"
#include "pages/settings_page.h"
#include "pages/ui_hooks.h"
#include "steam/discovery.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <locale>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Makes the file with `size` bytes, and its folders.
void write_file(const QString &path, qint64 size)
{
    // QFile makes no missing folders, so they come first; mkpath also succeeds where the folder
    // already exists, so several files can share one.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed as `file` goes out of scope, so all its bytes are on the disk when the
    // caller starts a measurement.
    QCOMPARE(file.write(QByteArray(size, 'x')), size);
}

// Looks the label up by object name at each call, so a caller need not keep a pointer across
// show_settings(). Inside a QTRY macro the lookup is repeated with every poll.
QLabel *size_label(MainWindow &window)
{
    return window.content_widget->findChild<QLabel *>(u"cache_size_label"_s);
}

// Returns the catalogue's own entry, so the tests take the Steam id from the data the application
// uses. A missing entry ends the whole run through qFatal, which is why no return follows the
// loop.
const GameEntry &coffie_simulator()
{
    for (const GameEntry &game : builtin_catalogue().games) {
        if (game.id == "coffie_simulator")
            return game;
    }
    qFatal("coffie_simulator is not in the catalogue");
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test from the slot of
// the same name ending in `_data`, once per row. init() and cleanup() run around every row, not
// just around every function.
class SettingsPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sizeText_data();
    void sizeText();
    void cacheLabel_data();
    void cacheLabel();
    void clearingEmptiesTheCacheForGood();
    void clearingKeepsWhatCannotBeRemoved();
    void savedPathIsTrimmed_data();
    void savedPathIsTrimmed();
    void savedPathFindsGame();

private:
    // The folder name must be the one platform::cache_folder() appends, or the files would be
    // written where the page does not look. It reads `temp_`, so it may be called only between
    // init() and cleanup().
    QString cache_path() const { return temp_->path() + u"/preklady_vortana"_s; }

    // Members are destroyed from the last to the first, so each IsolatedFolders goes before the
    // temporary folder it was given.
    QTemporaryDir home_;
    std::optional<test_support::IsolatedFolders> folders_;
    // Kept for the whole run, because a locale compiled for it lies in here.
    QTemporaryDir locales_;
    // Optional, so that init() can replace the folder for each row.
    std::optional<QTemporaryDir> temp_;
    std::optional<test_support::IsolatedFolders> cache_env_;
};

void SettingsPageTest::initTestCase()
{
    QVERIFY(home_.isValid());
    // Comes before any window is built and stays in place for all cases, unlike `cache_env_`,
    // which is made anew for each.
    folders_.emplace(home_.path().toStdString());
    apply_theme(*qApp);

    // Every figure is checked under a locale that writes a decimal comma, in Qt and in the C
    // and C++ libraries alike. The Czech locale is compiled privately where it is not installed.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    QVERIFY(locales_.isValid());
    QVERIFY2(use_czech_c_locale(locales_), "no Czech locale is available");
    // Reads the separator back from the C library itself, so that the figures are not tested under
    // a locale that still writes a point.
    QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), u","_s);
    QCOMPARE(QLocale().decimalPoint(), u","_s);
}

void SettingsPageTest::init()
{
    // A fresh, empty temporary folder for every case, so each starts without a cache.
    temp_.emplace();
    QVERIFY(temp_->isValid());
    // The order matters: the folder has to exist before the cache is pointed at it, and both
    // before a case builds its window.
    cache_env_.emplace();
    cache_env_->point_cache_at(temp_->path().toStdString());
    // The override belongs to the process, not to a window, so one left by an earlier case would
    // change what find_steam_game() finds.
    set_steam_path_override({});
}

void SettingsPageTest::cleanup()
{
    set_steam_path_override({});
    // Dropped before `temp_`, so the cache setting does not outlast the folder it names. Qt Test
    // calls cleanup() after a failed row too.
    cache_env_.reset();
    temp_.reset();
}

void SettingsPageTest::sizeText_data()
{
    // QFETCH finds columns by name and type, so both must match those in sizeText().
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");

    // Units step by 1024, not 1000.
    constexpr quint64 KB = 1024;
    constexpr quint64 MB = 1024 * KB;
    constexpr quint64 GB = 1024 * MB;
    constexpr quint64 TB = 1024 * GB;
    QTest::newRow("nothing") << quint64(0) << u"0,0\u00A0B"_s;
    // The unit changes at 1024 and not before, and even whole bytes carry one decimal.
    QTest::newRow("below 1 KB") << quint64(1023) << u"1023,0\u00A0B"_s;
    QTest::newRow("1 KB") << KB << u"1,0\u00A0KB"_s;
    // 1280 / 1024 is exactly 1.25, halfway between 1,2 and 1,3; the even last digit wins, giving
    // 1,2.
    QTest::newRow("1.25 KB to even") << quint64(1280) << u"1,2\u00A0KB"_s;
    QTest::newRow("1.5 KB") << quint64(1536) << u"1,5\u00A0KB"_s;
    // 1792 / 1024 is exactly 1.75, and here the even digit lies above, giving 1,8. Together with
    // 1.25 this tells rounding to even from rounding halves up or down.
    QTest::newRow("1.75 KB to even") << quint64(1792) << u"1,8\u00A0KB"_s;
    // 1281 / 1024 is about 1.251, past the halfway point, so it rounds up.
    QTest::newRow("just above halfway") << quint64(1281) << u"1,3\u00A0KB"_s;
    // The unit is chosen before rounding: 1048575 / 1024 is about 1023.999, which stays in KB and
    // is then written as 1024,0.
    QTest::newRow("a byte short of 1 MB") << MB - 1 << u"1024,0\u00A0KB"_s;
    QTest::newRow("1 MB") << MB << u"1,0\u00A0MB"_s;
    QTest::newRow("2.5 GB to even") << 5 * GB / 2 << u"2,5\u00A0GB"_s;
    QTest::newRow("a byte short of 1 TB") << TB - 1 << u"1024,0\u00A0GB"_s;
    QTest::newRow("1024 GB") << 1024 * GB << u"1,0\u00A0TB"_s;
    // TB is the largest unit, so larger sizes just get a larger number.
    QTest::newRow("2048 TB") << 2048 * TB << u"2048,0\u00A0TB"_s;
}

void SettingsPageTest::sizeText()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(format_size(bytes), text);
}

void SettingsPageTest::cacheLabel_data()
{
    // Files as "relative path=size"; a null list means no cache folder at all.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("label");

    // With no cache folder the label reads a bare 0 B; a folder that exists but is empty reads 0,0
    // B. The two rows keep these answers apart.
    QTest::newRow("no folder") << QStringList() << u"Velikost cache: 0 B"_s;
    // One empty entry makes the list non-empty, so the folder is made but no file is put in it.
    QTest::newRow("empty folder") << QStringList { u""_s } << u"Velikost cache: 0,0\u00A0B"_s;
    QTest::newRow("1023 B") << QStringList { u"catalog.json=1023"_s } << u"Velikost cache: 1023,0\u00A0B"_s;
    // 1000 + 24 = 1024 bytes: the sum covers files in separate folders.
    QTest::newRow("1024 B in entry folders") << QStringList { u"coffie_simulator/a=1000"_s,
        u"other/StreamingAssets_aa_b=24"_s } << u"Velikost cache: 1,0\u00A0KB"_s;
    // The entry ending in a slash makes an empty folder, which must add nothing to the 1536 bytes.
    QTest::newRow("1536 B deep down") << QStringList { u"a/b/c/d=1536"_s, u"a/empty/"_s }
                                      << u"Velikost cache: 1,5\u00A0KB"_s;
    QTest::newRow("1280 B to even") << QStringList { u"x/1=640"_s, u"y/2=640"_s } << u"Velikost cache: 1,2\u00A0KB"_s;
    // 1000 + 792 = 1792 bytes, one file at the top of the cache and one in a folder.
    QTest::newRow("1792 B to even") << QStringList { u"x=1000"_s, u"y/z=792"_s } << u"Velikost cache: 1,8\u00A0KB"_s;
}

void SettingsPageTest::cacheLabel()
{
    QFETCH(QStringList, files);
    QFETCH(QString, label);

    if (!files.isEmpty())
        QVERIFY(QDir().mkpath(cache_path()));
    for (const QString &spec : files) {
        if (spec.isEmpty())
            continue;
        // Handled before the split, because a folder entry has no `=` and so no second part to
        // read.
        if (spec.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(cache_path() + u'/' + spec));
            continue;
        }
        const QStringList parts = spec.split(u'=');
        write_file(cache_path() + u'/' + parts[0], parts[1].toLongLong());
    }

    MainWindow window;
    // The window may still be recovering when it is built; the page is opened after that has
    // ended.
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_settings();
    QLabel *size = size_label(window);
    QVERIFY(size);
    // Measured off the interface thread: the page is there before the answer.
    QCOMPARE(size->text(), u"Velikost cache: …"_s);
    // The same label takes the answer once the event loop runs; until here nothing has let it run
    // since show_settings(), so the placeholder could be checked.
    QTRY_COMPARE(size->text(), label);
}

void SettingsPageTest::clearingEmptiesTheCacheForGood()
{
    write_file(cache_path() + u"/coffie_simulator/StreamingAssets_aa_catalog.json"_s, 2048);
    write_file(cache_path() + u"/resources.assets"_s, 512);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_settings();
    // 2048 + 512 = 2560 bytes, or 2,5 KB. Waiting for it means the first measurement is over
    // before clearing starts.
    QTRY_COMPARE(size_label(window)->text(), u"Velikost cache: 2,5\u00A0KB"_s);

    QPushButton *clear = button_with_text(window.content_widget, u"Vymazat cache"_s);
    QVERIFY(clear);
    QTest::mouseClick(clear, Qt::LeftButton);
    // The button waits for the answer: a second press meanwhile asks for nothing more.
    QVERIFY(!clear->isEnabled());
    QTRY_COMPARE(size_label(window)->text(), u"Velikost cache: 0 B"_s);
    // The cache folder itself goes too, which is why the label shows the bare 0 B.
    QVERIFY(!QFileInfo::exists(cache_path()));
    QVERIFY(clear->isEnabled());

    // Clearing again, with nothing there, only sets the label.
    QTest::mouseClick(clear, Qt::LeftButton);
    QTRY_VERIFY(clear->isEnabled());
    QCOMPARE(size_label(window)->text(), u"Velikost cache: 0 B"_s);

    window.show_settings();
    QTRY_COMPARE(size_label(window)->text(), u"Velikost cache: 0 B"_s);

    // A new download after clearing is measured afresh.
    write_file(cache_path() + u"/x/y"_s, 1024);
    window.show_settings();
    QTRY_COMPARE(size_label(window)->text(), u"Velikost cache: 1,0\u00A0KB"_s);
}

// The cache holds 2048 + 100 + 1024 + 512 = 3684 bytes, about 3.598 KB, shown as 3,6. Clearing
// must go on past a file it cannot remove and then show what is left: `locked/kept` with its 1024
// bytes.
void SettingsPageTest::clearingKeepsWhatCannotBeRemoved()
{
    const QString locked = cache_path() + u"/locked"_s;
    write_file(cache_path() + u"/free/a"_s, 2048);
    write_file(cache_path() + u"/b"_s, 100);
    write_file(locked + u"/kept"_s, 1024);
    write_file(locked + u"/inner/kept"_s, 512);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_settings();
    QTRY_COMPARE(size_label(window)->text(), u"Velikost cache: 3,6\u00A0KB"_s);
    QPushButton *clear = button_with_text(window.content_widget, u"Vymazat cache"_s);
    QVERIFY(clear);
    {
        // The folders on the way stay open to anyone, so that only `locked` refuses removal.
        const RemovalBlocker blocker(
            locked, { temp_->path(), cache_path(), cache_path() + u"/free"_s, locked + u"/inner"_s });
        if (!blocker.effective())
            QSKIP("root here cannot give up its rights, so nothing refuses removal");
        QTest::mouseClick(clear, Qt::LeftButton);
        // The blocker has to live until clearing is over, which the enabled button tells. It ends
        // with this block, before the checks and before cleanup() removes the folder.
        QTRY_VERIFY(clear->isEnabled());
    }

    QVERIFY(!QFileInfo::exists(cache_path() + u"/free"_s));
    QVERIFY(!QFileInfo::exists(cache_path() + u"/b"_s));
    // `inner` stays open to changes, so its file goes although the folder lies inside `locked`.
    // Whether `inner` itself remains differs between systems and is not checked.
    QVERIFY(!QFileInfo::exists(locked + u"/inner/kept"_s));
    QVERIFY(QFileInfo::exists(locked + u"/kept"_s));
    QCOMPARE(size_label(window)->text(), u"Velikost cache: 1,0\u00A0KB"_s);
}

void SettingsPageTest::savedPathIsTrimmed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    // {temp} stands for the case's temporary folder, where the library is made.
    QTest::newRow("blanks at both ends") << u"  \t{temp}/Hry/Steam Library/steamapps \n"_s
                                         << u"{temp}/Hry/Steam Library/steamapps"_s;
    QTest::newRow("Czech letters") << u" {temp}/Knihovna Štěpán/steamapps "_s << u"{temp}/Knihovna Štěpán/steamapps"_s;
    // Blanks alone trim to nothing, which clears the saved path.
    QTest::newRow("blank") << u"   "_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void SettingsPageTest::savedPathIsTrimmed()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    typed.replace(u"{temp}"_s, temp_->path());
    stored.replace(u"{temp}"_s, temp_->path());
    // The library must exist, since saving refuses a folder that is none.
    if (!stored.isEmpty())
        QVERIFY(QDir().mkpath(stored));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // A value that no row expects: without it the blank and empty rows would pass even if saving
    // did nothing.
    window.steam_path_override = u"old"_s;
    window.show_settings();
    auto *field = window.content_widget->findChild<QLineEdit *>(u"steam_path_field"_s);
    QVERIFY(field);
    QCOMPARE(field->text(), u"old"_s);
    field->setText(typed);
    QPushButton *save = button_with_text(window.content_widget, u"Uložit"_s);
    QVERIFY(save);
    QTest::mouseClick(save, Qt::LeftButton);

    // The folder is looked at away from the interface thread.
    QTRY_COMPARE(window.steam_path_override, stored);
    // The window's copy and the one the Steam search uses must agree.
    QCOMPARE(QString::fromStdString(steam_path_override()), stored);
    // Saving leaves the typed text alone; the trimmed path appears when the page is opened again.
    QCOMPARE(field->text(), typed);

    window.show_settings();
    field = window.content_widget->findChild<QLineEdit *>(u"steam_path_field"_s);
    QCOMPARE(field->text(), stored);
}

void SettingsPageTest::savedPathFindsGame()
{
    // A library that Steam itself does not know of, in a folder whose name has blanks.
    const GameEntry &game = coffie_simulator();
    const QString steamapps = temp_->path() + u"/Moje hry/Steam Library/steamapps"_s;
    const QString game_folder = steamapps + u"/common/Coffie Simulator"_s;
    QVERIFY(QDir().mkpath(game_folder + u"/Coffie Simulator_Data"_s));
    // The manifest carries the app id in its file name and in its text, and its installdir names
    // the folder under `common`.
    QFile manifest(steamapps + u"/appmanifest_"_s + QString::fromStdString(game.steam_id) + u".acf"_s);
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write("\"AppState\"\n{\n\t\"appid\"\t\t\"" + QByteArray::fromStdString(game.steam_id)
        + "\"\n\t\"name\"\t\t\"Coffie Simulator\"\n\t\"installdir\"\t\t\"Coffie Simulator\"\n}\n");
    // Closing writes the buffered text out, so the search reads a whole manifest.
    manifest.close();

    // Shows that the game is unknown beforehand, so finding it later is due to the saved path.
    QVERIFY(!find_steam_game(game.steam_id));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_settings();
    auto *field = window.content_widget->findChild<QLineEdit *>(u"steam_path_field"_s);
    QVERIFY(field);
    // The outer blanks must go while those inside the folder names stay.
    field->setText(u"   "_s + steamapps + u"  "_s);
    QTest::mouseClick(button_with_text(window.content_widget, u"Uložit"_s), Qt::LeftButton);

    QTRY_VERIFY(find_steam_game(game.steam_id));
    const std::optional<std::string> found = find_steam_game(game.steam_id);
    QVERIFY(found);
    QCOMPARE(QDir::cleanPath(QString::fromStdString(*found)), game_folder);
}

// Supplies main() with the QApplication that initTestCase() hands to apply_theme().
QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
