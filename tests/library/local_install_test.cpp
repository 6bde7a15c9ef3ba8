// An install from files the player fetched by hand: found by name in the folder they picked,
// checked as a download is, and put in place by the same job.
#include "install/install_worker.h"
#include "library/detail_panel.h"
#include "library/local_install_dialog.h"
#include "library_test_support.h"
#include "pages/ui_hooks.h"
#include "platform/sha256.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;

namespace {

// What a browser saved for one file: its name in the folder and its bytes.
struct Saved {
    QString name;
    QByteArray bytes;
};

QByteArray translation(int n)
{
    return "translation " + QByteArray::number(n) + ' ' + QByteArray(2000, char('a' + n));
}

void save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// coffie_simulator, with the catalogue's size and digest for its first file.
GameEntry digested_entry()
{
    GameEntry entry = SteamFixture::entry("coffie_simulator");
    std::vector<GameFile> files = get_game_files(entry);
    files[0].size = std::uint64_t(translation(0).size());
    files[0].sha256 = QCryptographicHash::hash(translation(0), QCryptographicHash::Sha256).toHex().toStdString();
    entry.files = files;
    return entry;
}

// Runs one job with the files picked by hand; whether it succeeded, and its last message.
std::pair<bool, QString> run_with_files(
    const GameEntry &entry, const std::map<std::string, std::filesystem::path> &files)
{
    InstallWorker worker(entry, JobAction::install);
    worker.set_local_files(files);
    QString last;
    bool ok = false;
    QObject receiver;
    QEventLoop loop;
    QObject::connect(&worker, &InstallWorker::progress, &receiver, [&last](const JobMessage &m) { last = m.text; });
    QObject::connect(&worker, &InstallWorker::done, &receiver, [&ok](bool success) { ok = success; });
    QObject::connect(&worker, &QThread::finished, &receiver, [&loop] { loop.quit(); });
    QTimer::singleShot(30000, &receiver, [&loop] { loop.quit(); });
    worker.start();
    loop.exec();
    worker.wait();
    QCoreApplication::sendPostedEvents();
    return { ok, last };
}

} // namespace

Q_DECLARE_METATYPE(QList<Saved>)

class LocalInstallTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { apply_theme(*qApp); }

    void init()
    {
        steam_ = std::make_unique<SteamFixture>(1);
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
    }

    void cleanup()
    {
        ui_hooks::set_folder_handler(nullptr);
        ui_hooks::set_modal_handler(nullptr);
        ui_hooks::set_url_handler(nullptr);
        flush_deletions();
        steam_.reset();
    }

    void folderIsCheckedBeforeAnything_data()
    {
        QTest::addColumn<QList<Saved>>("saved");
        // Empty when every file passes; else the one problem line shown.
        QTest::addColumn<QString>("problem");

        const Saved first { u"catalog.json"_s, translation(0) };
        const Saved second { u"localization-assets-shared_assets_all.bundle"_s, translation(1) };
        const Saved third { u"localization-string-tables-english(en)_assets_all.bundle"_s, translation(2) };
        QTest::newRow("all there") << QList<Saved> { first, second, third } << QString();
        QTest::newRow("other letter case, and the first under Drive's own name")
            << QList<Saved> { { u"resources (1).bin"_s, translation(0) },
                   { u"Localization-Assets-Shared_Assets_All.bundle"_s, translation(1) }, third }
            << QString();
        QTest::newRow("one missing")
            << QList<Saved> { first, third }
            << u"❌ Soubor StreamingAssets/aa/StandaloneWindows64/localization-assets-shared_assets_all.bundle ve "
               u"složce chybí (hledám ho jako localization-assets-shared_assets_all.bundle)."_s;
        QTest::newRow("one an HTML page")
            << QList<Saved> { first, second,
                   { third.name,
                       "\n<!DOCTYPE html><html><title>Google Drive - Virus scan warning</title>" + QByteArray(3000, ' ')
                           + "</html>" } }
            << u"❌ Soubor localization-string-tables-english(en)_assets_all.bundle je webová stránka, ne soubor "
               u"StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle. "
               u"Stáhni ho znovu přes „Stáhnout i tak“."_s;
        QTest::newRow("one too small") << QList<Saved> { first, { second.name, "short" }, third }
                                       << u"❌ Soubor localization-assets-shared_assets_all.bundle je příliš malý "
                                          u"(5\u00A0B)."_s;
        QTest::newRow("one with the wrong digest")
            << QList<Saved> { { first.name, translation(5) }, second, third }
            << u"❌ Soubor catalog.json neodpovídá souboru StreamingAssets/aa/catalog.json z katalogu (jiná "
               u"velikost nebo obsah)."_s;
    }

    // The dialog finds and checks every file as soon as the folder is picked; a file that does
    // not pass names itself and no install is offered, so the game stays as it was.
    void folderIsCheckedBeforeAnything()
    {
        QFETCH(QList<Saved>, saved);
        QFETCH(QString, problem);
        const GameEntry entry = digested_entry();
        steam_->add_game(entry);
        for (const Saved &file : saved)
            save(folder_->filePath(file.name), file.bytes);
        QStringList opened;
        ui_hooks::set_url_handler([&opened](const QUrl &url) { opened << url.toString(); });
        ui_hooks::set_folder_handler([this](const QString &) { return folder_->path(); });

        LocalInstallDialog dialog(entry);
        // The links, for the browser.
        dialog.findChild<QPushButton *>(u"local_install_links"_s)->click();
        QStringList links;
        for (const GameFile &file : get_game_files(entry))
            links << QString::fromStdString(file.download_url);
        QCOMPARE(opened, links);

        dialog.findChild<QPushButton *>(u"local_install_folder"_s)->click();
        const auto *result = dialog.findChild<QLabel *>(u"local_install_result"_s);
        auto *install = dialog.findChild<QPushButton *>(u"local_install_start"_s);
        if (!problem.isEmpty()) {
            QCOMPARE(result->text(), problem);
            QVERIFY(!install->isEnabled());
            QVERIFY(dialog.files().empty());
            return;
        }
        QCOMPARE(result->text(), u"✅ Všechny soubory jsou v pořádku."_s);
        QVERIFY(install->isEnabled());
        QCOMPARE(dialog.files().size(), std::size_t(3));

        const auto [ok, last] = run_with_files(entry, dialog.files());
        QVERIFY2(ok, qPrintable(last));
        QCOMPARE(last, u"🎉 Čeština úspěšně nainstalována!"_s);
        const auto files = get_game_files(entry);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(read_all(steam_->replace_target(entry, files[std::size_t(i)])), translation(i));
            QCOMPARE(read_all(steam_->replace_target(entry, files[std::size_t(i)]) + u".backup"_s),
                QByteArray("original game file"));
        }
        QVERIFY(QFile::exists(steam_->marker(entry)));
    }

    // The folder is the player's: a file that changed after the dialog looked is checked again as
    // the job takes it, and the job changes nothing.
    void aFileChangedSinceTheDialogStopsTheJob()
    {
        const GameEntry entry = digested_entry();
        steam_->add_game(entry);
        const auto files = get_game_files(entry);
        std::map<std::string, std::filesystem::path> picked;
        for (int i = 0; i < 3; ++i) {
            const QString path = folder_->filePath(u"f%1"_s.arg(i));
            save(path, translation(i));
            picked[files[std::size_t(i)].file] = path.toStdString();
        }
        save(folder_->filePath(u"f2"_s), "<html><body>" + QByteArray(3000, ' ') + "</body></html>");

        const auto [ok, last] = run_with_files(entry, picked);
        QVERIFY(!ok);
        QVERIFY2(last.startsWith(u"❌ Soubor f2 je webová stránka"_s), qPrintable(last));
        for (const GameFile &file : files) {
            QCOMPARE(read_all(steam_->replace_target(entry, file)), QByteArray("original game file"));
            QVERIFY(!QFile::exists(steam_->replace_target(entry, file) + u".backup"_s));
        }
        QVERIFY(!QFile::exists(steam_->marker(entry)));
    }

    // From the panel of a game Steam has and that is not installed, through the dialog, to the
    // window's own job.
    void thePanelOffersItAndTheWindowRunsTheJob()
    {
        const GameEntry &entry = SteamFixture::entry("memoriapolis");
        steam_->add_game(entry);
        save(folder_->filePath(u"Localization - Localization.csv"_s), translation(3));
        ui_hooks::set_folder_handler([this](const QString &) { return folder_->path(); });
        ui_hooks::set_modal_handler([](QDialog &dialog) {
            if (!qobject_cast<LocalInstallDialog *>(&dialog))
                return int(QDialog::Rejected);
            dialog.findChild<QPushButton *>(u"local_install_folder"_s)->click();
            dialog.findChild<QPushButton *>(u"local_install_start"_s)->click();
            return dialog.result();
        });
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        QVERIFY(show_detail(window, entry));
        auto *button = window.detail_panel->findChild<QPushButton *>(u"detail_install_from_files"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"📂 Nainstalovat ze stažených souborů…"_s);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(steam_->marker(entry)), 30000);
        QCOMPARE(read_all(steam_->replace_target(entry, get_game_files(entry)[0])), translation(3));
        // The job's messages reach the window in batches, after the marker is on the disk.
        QTRY_VERIFY(window.log_history.join(u'\n').contains(u"📂 Localization - Localization.csv ze souboru "_s));

        // Installed, the game is not offered it again.
        QVERIFY(show_detail(window, entry));
        QVERIFY(!window.detail_panel->findChild<QPushButton *>(u"detail_install_from_files"_s));
    }

private:
    std::unique_ptr<SteamFixture> steam_;
    std::unique_ptr<QTemporaryDir> folder_;
};

QTEST_MAIN(LocalInstallTest)
#include "local_install_test.moc"
