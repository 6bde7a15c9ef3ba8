// A newer signed catalogue fetched from the local TLS host while the window is open, and every
// way a document can fail to be one.
#include "catalogue/envelope.h"
#include "file_host.h"
#include "install/job_manager.h"
#include "library_test_support.h"
#include "message_box_capture.h"
#include "online/catalogue_update.h"
#include "pages/settings_page.h"
#include "pages/ui_hooks.h"
#include "platform/paths.h"
#include "small_disk.h"
#include "steam_fixture.h"
#include "test_release_key.h"
#include "theme/theme.h"
#include "tools/catalogue_signing.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace library_test;
using Response = TestFileHost::Response;
using json = nlohmann::json;

namespace {

// The id the host serves the envelope under. init() points the catalogue address at it, so serving
// something new here changes what the next check receives.
const QString kFileId = u"catalogue-envelope"_s;

// The test key that this suite has compiled in: its catalogues may offer a release.
catalogue_signing::KeyPair release_key_pair()
{
    return { std::string(kTestReleasePrivateKey), std::string(kTestReleasePublicKey),
        *catalogue_trust::public_key_from_pem(kTestReleasePublicKey) };
}

// A key pair and the envelopes signed with it. The application is given the public key of maker_
// only, so an envelope from stranger_ is just as well formed but signed by a key it does not know.
struct Signer {
    catalogue_signing::KeyPair pair = *catalogue_signing::generate_key();
    // Signs the very text it packs, so any later change to the packed catalogue breaks the
    // signature.
    QByteArray envelope(const std::string &catalogue) const
    {
        return QByteArray::fromStdString(catalogue_trust::make_envelope(catalogue,
            catalogue_trust::key_id(pair.public_der), *catalogue_signing::sign(pair.private_pem, catalogue)));
    }
};

// The tests look this game up by its id, search for it by "nová", and find its name in the raw
// JSON to tamper with it.
json new_game()
{
    return { { "id", "nova_hra" }, { "name", "Nová hra" }, { "icon", "🆕" }, { "engine", "Unity" },
        { "steam_id", "9999901" }, { "install_dir", "Nova_Data" }, { "file", "resources.assets" },
        { "download_url", "https://drive.google.com/uc?export=download&id=novahra1" }, { "translation_type", "AI" },
        { "game_version", "1.0" }, { "version", "1.0" } };
}

// The compiled-in catalogue with the new game third, under this serial; `change` may alter it.
std::string catalogue(std::int64_t serial, const std::function<void(json &)> &change = {})
{
    json document = json::parse(builtin_catalogue_json());
    document["serial"] = serial;
    document["expires"] = format_utc_time(utc_now() + std::int64_t { 30 } * 86400);
    document["games"].insert(document["games"].begin() + 2, new_game());
    if (change)
        change(document);
    return document.dump(1);
}

// Looks for an entry such as "12:34:56 · Katalog · message". The pattern is bound only at the
// start, so a message may be just the beginning of the entry, as with a failed download whose
// reason varies. Escaping keeps its dots and parentheses literal.
bool logged(const QStringList &log, const QString &message)
{
    const QRegularExpression line(u"^\\d\\d:\\d\\d:\\d\\d · Katalog · "_s + QRegularExpression::escape(message));
    return std::any_of(log.begin(), log.end(), [&](const QString &entry) { return line.match(entry).hasMatch(); });
}

} // namespace

class CatalogueUpdateTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        apply_theme(*qApp);
        QVERIFY2(host_.start(), qPrintable(host_.error()));
        host_.activate();
        QVERIFY(keys_.isValid());
        const QString pem = keys_.filePath(u"maker.pub"_s);
        QFile file(pem);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(maker_.pair.public_pem));
        // Closed before its path is handed over, so the key has left the buffer when the
        // application reads it.
        file.close();
        qputenv("PREKLADY_CATALOGUE_KEY_FILE", pem.toUtf8());
        ui_hooks::set_url_handler([](const QUrl &) {});
    }

    // Makes the fixture anew for each test. The first test goes on to serial 6 while later ones
    // expect 5 to be accepted, so nothing kept may pass from one to the next.
    void init()
    {
        steam_ = std::make_unique<SteamFixture>(1);
        // Set again each time, because one test points it at an address that refuses connections.
        qputenv("PREKLADY_CATALOGUE_URL", host_.download_url(kFileId).toUtf8());
        boxes_ = std::make_unique<MessageBoxCapture>(QDialog::Rejected);
    }

    void cleanup()
    {
        boxes_.reset();
        flush_deletions();
        steam_.reset();
    }

    void aNewerCatalogueShowsInTheOpenLibrary()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        window.resize(980, 620);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.catalogue().games.size(), std::size_t(39));
        page_of(window)->complete();
        QScrollBar *bar = page_of(window)->verticalScrollBar();
        QVERIFY(bar->maximum() > 200);
        bar->setValue(200);

        host_.serve(kFileId, Response::bytes(maker_.envelope(catalogue(5))));
        window.check_catalogue();
        QTRY_VERIFY(window.catalogue().find("nova_hra"));
        QCOMPARE(window.catalogue().serial, std::int64_t(5));
        QVERIFY(logged(window.log_history, u"Přijat katalog vydání 5 (40 her)."_s));
        LibraryPage *page = page_of(window);
        QVERIFY(page);
        page->complete();
        QVERIFY(card_in(page, "nova_hra"));
        QVERIFY(rows(page).indexOf(u"nova_hra"_s) > rows(page).indexOf(u"local_supermarket"_s));
        QTRY_COMPARE(page->verticalScrollBar()->value(), 200);

        // The search text stays, and the new game answers it.
        page->search_field()->setText(u"nová"_s);
        host_.serve(kFileId, Response::bytes(maker_.envelope(catalogue(6))));
        window.check_catalogue();
        QTRY_COMPARE(window.catalogue().serial, std::int64_t(6));
        page = page_of(window);
        QCOMPARE(page->search_field()->text(), u"nová"_s);
        QTRY_COMPARE(rows(page).filter(QRegularExpression(u"^[a-z_0-9]+$"_s)), QStringList { u"nova_hra"_s });

        // The settings page shows when the last check succeeded.
        window.show_settings();
        auto *label = window.content_widget->findChild<QLabel *>(u"catalogue_check_label"_s);
        QVERIFY(label);
        QVERIFY2(!label->text().contains(u"zatím žádná"_s), qPrintable(label->text()));
        auto *button = window.content_widget->findChild<QPushButton *>(u"catalogue_refresh"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"⟳ Obnovit katalog"_s);
    }

    void aRefusedDocumentLeavesTheCatalogueInPlace_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        QByteArray tampered = maker_.envelope(catalogue(9));
        {
            json envelope = json::parse(tampered.toStdString());
            std::string bytes = *catalogue_trust::base64_decode(envelope["catalogue"].get<std::string>());
            bytes[bytes.find("Nová hra")] = 'M';
            envelope["catalogue"] = catalogue_trust::base64_encode(bytes);
            tampered = QByteArray::fromStdString(envelope.dump());
        }
        QTest::newRow("a tampered byte") << tampered << u"Katalog odmítnut: Katalog nemá platný podpis"_s;
        QTest::newRow("a signature by an unknown key")
            << stranger_.envelope(catalogue(9)) << u"Katalog odmítnut: Katalog nemá platný podpis"_s;
        QTest::newRow("an older serial") << maker_.envelope(catalogue(4))
                                         << u"Katalog odmítnut: vydání 4 je starší než už přijaté vydání 5."_s;
        QTest::newRow("over the cap") << maker_.envelope(catalogue(9)) + QByteArray(int(kCatalogueMaxBytes), ' ')
                                      << u"❌ Katalog je větší než 4\u00A0MiB."_s;
        QTest::newRow("an entry with ../") << maker_.envelope(
            catalogue(9, [](json &document) { document["games"][0]["install_dir"] = "../../../.."; }))
                                           << u"Katalog odmítnut: počet her, které porušují pravidla katalogu: 1."_s;
    }

    void aRefusedDocumentLeavesTheCatalogueInPlace()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        host_.serve(kFileId, Response::bytes(maker_.envelope(catalogue(5))));
        window.check_catalogue();
        QTRY_COMPARE(window.catalogue().serial, std::int64_t(5));

        host_.serve(kFileId, Response::bytes(document));
        window.check_catalogue();
        QTRY_VERIFY(logged(window.log_history, reason));
        QVERIFY(!window.catalogue_update().running());
        QCOMPARE(window.catalogue().serial, std::int64_t(5));
        QVERIFY(window.catalogue().find("nova_hra"));
        // The next start takes the kept one, not the refused one.
        MainWindow next;
        QVERIFY(QTest::qWaitFor([&next] { return !next.recovering(); }));
        QCOMPARE(next.catalogue().serial, std::int64_t(5));
    }

    // The state folder's disk is full when a newer catalogue arrives: it is used for the run,
    // and the log and the settings page say that it could not be kept.
    void aCatalogueThatCannotBeSavedIsSaidSo()
    {
        const auto state = platform::state_folder();
        QVERIFY(state);
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        const SmallDisk disk(platform::path_to_utf8(*state), std::size_t { 16 } * 1024);
        if (!disk.unavailable_reason().empty())
            QSKIP(("needs a small disk of its own (root): " + disk.unavailable_reason()).c_str());
        {
            QFile filler(QString::fromStdString(platform::path_to_utf8(*state / "filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) { }
        }
        host_.serve(kFileId, Response::bytes(maker_.envelope(catalogue(9))));
        window.check_catalogue();
        QTRY_COMPARE(window.catalogue().serial, std::int64_t(9));
        QTRY_VERIFY(logged(window.log_history, u"❌ Katalog vydání 9 nelze uložit do složky stavu"_s));
        window.show_settings();
        auto *label = window.content_widget->findChild<QLabel *>(u"catalogue_save_error_label"_s);
        QVERIFY(label);
        QVERIFY(!label->isHidden());
        QVERIFY2(
            label->text().startsWith(u"❌ Katalog vydání 9 nelze uložit do složky stavu"_s), qPrintable(label->text()));
    }

    // A frozen host: it goes on serving the catalogue it had, past its expiry. From then on the
    // catalogue's release is offered no more, in this run and at the next start.
    void aFrozenHostPastExpiryOffersNoRelease()
    {
        const std::int64_t expires = utc_now() + 2;
        const std::string frozen = catalogue(9, [expires](json &document) {
            document["expires"] = format_utc_time(expires);
            const auto build = [](const char *url) {
                return json { { "url", url }, { "size", 41000000 }, { "sha256", std::string(64, 'a') } };
            };
            document["application"] = { { "version", "9.0.0" }, { "notes", "Nová verze." },
                { "windows", build("https://h/PrekladyVortana-9.0.0-win64.exe") },
                { "linux", build("https://h/preklady-vortana-9.0.0-linux-x86_64.tar.gz") } };
        });
        host_.serve(kFileId, Response::bytes(releaser_.envelope(frozen)));
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        window.check_catalogue();
        QTRY_COMPARE(window.catalogue().serial, std::int64_t(9));
        auto *badge = window.findChild<QLabel *>(u"update_badge"_s);
        QVERIFY(badge);
        QVERIFY(!badge->isHidden());

        QTRY_VERIFY_WITH_TIMEOUT(utc_now() > expires, 5000);
        window.check_catalogue();
        QTRY_VERIFY(logged(window.log_history, u"⚠ Katalog vypršel"_s));
        QVERIFY(badge->isHidden());
        MainWindow next;
        QVERIFY(QTest::qWaitFor([&next] { return !next.recovering(); }));
        QCOMPARE(next.catalogue().serial, std::int64_t(9));
        auto *next_badge = next.findChild<QLabel *>(u"update_badge"_s);
        QVERIFY(next_badge && next_badge->isHidden());
    }

    // A release names a setup that the program runs: a key from the environment vouches for the
    // catalogue, but its release is left out, in this run and at the next start.
    void aReleaseSignedByAKeyFromTheEnvironmentIsNotOffered()
    {
        const std::string offered = catalogue(7, [](json &document) {
            const auto build = [](const char *url) {
                return json { { "url", url }, { "size", 41000000 }, { "sha256", std::string(64, 'a') } };
            };
            document["application"] = { { "version", "9.0.0" }, { "notes", "Nová verze." },
                { "windows", build("https://h/PrekladyVortana-9.0.0-win64.exe") },
                { "linux", build("https://h/preklady-vortana-9.0.0-linux-x86_64.tar.gz") } };
        });
        host_.serve(kFileId, Response::bytes(maker_.envelope(offered)));
        {
            MainWindow window;
            QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
            window.check_catalogue();
            QTRY_COMPARE(window.catalogue().serial, std::int64_t(7));
            QVERIFY(window.catalogue().find("nova_hra"));
            QVERIFY(!window.catalogue().application);
            QVERIFY(logged(window.log_history,
                u"Záznam o vydání aplikace vynechán z katalogu: katalog nepodepsal vestavěný klíč programu"_s));
            auto *badge = window.findChild<QLabel *>(u"update_badge"_s);
            QVERIFY(badge && badge->isHidden());
        }
        MainWindow next;
        QVERIFY(QTest::qWaitFor([&next] { return !next.recovering(); }));
        QCOMPARE(next.catalogue().serial, std::int64_t(7));
        QVERIFY(!next.catalogue().application);
        auto *badge = next.findChild<QLabel *>(u"update_badge"_s);
        QVERIFY(badge && badge->isHidden());
    }

    // A host that never stops sending: the catalogue is cut off at its limit while it arrives,
    // and the one in use stays.
    void aCatalogueThatNeverEndsIsCutOffAtItsLimit()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        host_.serve(kFileId, Response::pattern(3, qint64(1) << 40).without_content_length());
        window.check_catalogue();
        QTRY_VERIFY_WITH_TIMEOUT(logged(window.log_history, u"❌ Katalog je větší než 4\u00A0MiB."_s), 20000);
        QVERIFY(!window.catalogue_update().running());
        QCOMPARE(window.catalogue().serial, builtin_catalogue().serial);
    }

    void aStartWithoutANetworkUsesTheKeptCatalogue()
    {
        {
            MainWindow window;
            QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
            host_.serve(kFileId, Response::bytes(maker_.envelope(catalogue(5))));
            window.check_catalogue();
            QTRY_COMPARE(window.catalogue().serial, std::int64_t(5));
        }
        qputenv("PREKLADY_CATALOGUE_URL", (TestFileHost::refused_base_url() + u"/download?id=x"_s).toUtf8());
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        QCOMPARE(window.catalogue().serial, std::int64_t(5));
        page_of(window)->complete();
        QVERIFY(card_in(page_of(window), "nova_hra"));
        window.check_catalogue();
        QTRY_VERIFY(logged(window.log_history, u"Katalog nelze stáhnout: "_s));
        QCOMPARE(window.catalogue().serial, std::int64_t(5));
    }

    void theSecondRequestIsConditional()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        host_.serve(kFileId,
            Response::sequence({ Response::bytes(maker_.envelope(catalogue(5)))
                                     .with_header(u"ETag"_s, u"\"v5\""_s)
                                     .with_header(u"Last-Modified"_s, u"Wed, 16 Dec 2026 10:00:00 GMT"_s),
                Response::bytes({}).with_status(304) }));
        window.check_catalogue();
        QTRY_COMPARE(window.catalogue().serial, std::int64_t(5));
        QSignalSpy succeeded(&window.catalogue_update(), &CatalogueUpdate::succeeded);
        window.check_catalogue();
        QTRY_COMPARE(succeeded.size(), 1);
        const auto requests = host_.requests();
        QVERIFY(requests.size() >= 2);
        QCOMPARE(requests.last().header(u"If-None-Match"_s), u"\"v5\""_s);
        QCOMPARE(requests.last().header(u"If-Modified-Since"_s), u"Wed, 16 Dec 2026 10:00:00 GMT"_s);
        QVERIFY(!requests.at(requests.size() - 2).has_header(u"If-None-Match"_s));
        QCOMPARE(window.catalogue().serial, std::int64_t(5));
    }

    void anInstalledGameMissingFromTheCatalogueStaysWithItsUninstall()
    {
        const GameEntry &installed = *builtin_catalogue().find("cafe_manager");
        steam_->install(installed);
        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        host_.serve(kFileId, Response::bytes(maker_.envelope(catalogue(5, [](json &document) {
            json kept = json::array();
            for (const json &game : document["games"]) {
                if (game["id"] != "cafe_manager" && game["id"] != "cafe_business_manager")
                    kept.push_back(game);
            }
            document["games"] = kept;
        }))));
        window.check_catalogue();
        QTRY_COMPARE(window.catalogue().serial, std::int64_t(5));
        QVERIFY(window.catalogue().find("cafe_manager"));
        QVERIFY(!window.catalogue().find("cafe_business_manager"));
        page_of(window)->complete();
        auto card = card_in(page_of(window), "cafe_manager");
        QVERIFY(card);
        QVERIFY(rows(page_of(window)).indexOf(u"cafe_manager"_s) >= 0);
    }

    void aDownloadThatDiffersFromTheCatalogueStopsTheJob()
    {
        GameEntry entry = *builtin_catalogue().find("cafe_business_manager");
        // Larger than the least a download accepts, and as long as what the host sends.
        const QByteArray published(4096, 'a');
        entry.download_url = TestFileHost::catalogue_link(u"digest-file"_s).toStdString();
        entry.size = std::uint64_t(published.size());
        entry.sha256 = QCryptographicHash::hash(published, QCryptographicHash::Sha256).toHex().toStdString();
        steam_->add_game(entry);
        const QString target = steam_->replace_target(entry, get_game_files(entry).front(), 0);
        host_.serve(u"digest-file"_s, Response::bytes(QByteArray(4096, 'b')));

        MainWindow window;
        QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
        QSignalSpy done(&window.jobs(), &JobManager::job_done);
        window.jobs().start(entry, JobAction::install);
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done.front().at(2).toBool(), false);
        QCOMPARE(
            boxes_->texts(), QStringList { u"Soubor resources.assets neodpovídá katalogu – instalace zastavena."_s });
        QFile game_file(target);
        QVERIFY(game_file.open(QIODevice::ReadOnly));
        QCOMPARE(game_file.readAll(), QByteArray("original game file"));
        QVERIFY(!QFile::exists(steam_->marker(entry)));
    }

private:
    TestFileHost host_;
    QTemporaryDir keys_;
    // Trusted through PREKLADY_CATALOGUE_KEY_FILE: for the catalogue, never for a release.
    Signer maker_;
    Signer releaser_ { release_key_pair() };
    Signer stranger_;
    std::unique_ptr<SteamFixture> steam_;
    std::unique_ptr<MessageBoxCapture> boxes_;
};

QTEST_MAIN(CatalogueUpdateTest)
#include "catalogue_update_test.moc"
