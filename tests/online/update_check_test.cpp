/*
 * Runs the update check and the update installs against a test host and compares what the player
 * would get: dialog titles and texts, log lines, opened addresses and files on disk. The check
 * goes through a MainWindow's header button while a ModalRecorder notes the dialogs that appear.
 * The install functions instead take an UpdateDialog and a hand-made ReleaseRecord whose size and
 * hash come from chosen bytes, so that serving other bytes must fail the verification. Host,
 * environment variable and timeouts are shared by the whole run, which is why request counts are
 * compared with a count taken just before the step under test.
 */
#include "app/mainwindow.h"
#include "catalogue/app_settings.h"
#include "file_host.h"
#include "install/network.h"
#include "isolated_folders.h"
#include "online/document_fetch.h"
#include "online/update_check.h"
#include "online_test_support.h"
#include "platform/paths.h"
#include "platform/portable_manifest.h"
#include "platform/self_update.h"
#include "platform/sha256.h"
#include "qt_environment.h"
#include "small_disk.h"
#include "theme/theme.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using online_test::ModalRecorder;

namespace {

// What the download button opens when the answer gives no usable address: download_url is absent,
// as in "later letter", or is not a web address, as in "file address".
const QString kChannel = online_test::text(app_settings::YOUTUBE_URL);
// Also the expected text for a version that is absent, malformed or not a string: such answers
// count as "nothing newer", not as an error.
const QString kNewest = u"Používáš nejnovější verzi (1.0.4a)."_s;
// Shared by network failures and by bodies that are not a JSON object. An answer labelled as HTML
// has the shorter title "Chyba" instead.
const QString kFailed = u"Chyba při kontrole aktualizací"_s;

// Compared with the label's raw rich text, so colour, tags and spacing must match the dialog
// character for character. The running version is fixed at 1.0.4a; raising the program's version
// means changing this, kNewest and the rows that lie around 1.0.4a.
QString version_line(const QString &latest)
{
    return u"Aktuální verze: <b>1.0.4a</b><br>Nová verze: <b style='color:#2ecc71'>"_s + latest + u"</b>"_s;
}

// Presses "⬇ Stáhnout" of an update dialog, so the test sees what it opens.
void press_download(QDialog &dialog)
{
    // The recorder hands over message dialogs too. They have no such button, findChild gives null,
    // and the press is skipped, so the recorded addresses stay empty.
    if (auto *download = dialog.findChild<QPushButton *>(u"download"_s))
        download->click();
}

} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase once, init before
// every row, and a slot ending in _data fills the table for the slot of the same name without that
// ending.
class UpdateCheckTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void answers_data();
    void answers();
    void failures_data();
    void failures();
    void waitsBehindConnectingDialog();
    void signedRelease_data();
    void signedRelease();
    void applyUpdate_data();
    void applyUpdate();
    void packageForDebInstall_data();
    void packageForDebInstall();
    void portableUpdate_data();
    void portableUpdate();
    void startRemovesDownloadsThatServed();

private:
    // Kept out of the slots section, since Qt Test would otherwise see it as one of the class's
    // slots rather than a plain helper.
    void check(MainWindow &window);

    // Declared before folders_, because members are destroyed in reverse order: the directory is
    // deleted only after the object that was given its path.
    QTemporaryDir home_;
    // Optional because it is built in initTestCase, after the temporary directory is known to
    // exist.
    std::optional<test_support::IsolatedFolders> folders_;
    TestFileHost host_;
    // Taken from the address the program itself uses, so what is served under this id is what the
    // window asks for. A later serve() under the same id replaces the earlier answer; failures()
    // relies on that.
    const QString version_id_ = online_test::file_id(app_settings::VERSION_JSON_URL);
};

// Sets up what the whole run shares. If a check here fails, Qt Test runs none of the test
// functions, so they may take the folders and the host for granted.
void UpdateCheckTest::initTestCase()
{
    QVERIFY(home_.isValid());
    folders_.emplace(home_.path().toStdString());
    apply_theme(*qApp);
    QVERIFY2(host_.start(), qPrintable(host_.error()));
    host_.activate();

    // Pins the program's default. It has to be read before the next call, which shortens the
    // timeout for the rest of the run.
    QCOMPARE(online::document_timeout(), 10000ms);
    // The silent hosts below would otherwise hold each case for the full 10 seconds.
    online::set_document_timeout(700ms);
    // The builds served here are tiny and one group of rows breaks its first transfer off, so the
    // size floor is zero and the retry unit only 10 ms. The settings hold for the later tests as
    // well.
    net::DownloadSettings settings;
    settings.minimum_size = 0;
    settings.retry_second = 10ms;
    settings.stall_timeout = 2000ms;
    online::set_update_download_settings(settings);
}

// Points the program back at the working host before each row. failures() changes the variable,
// and a failed check there returns at once, so the reset cannot be left to its end.
void UpdateCheckTest::init()
{
    qputenv("PREKLADY_FILE_HOST", host_.base_url().toUtf8());
}

// One row per answer of the version document. Values must follow the column order and have the
// exact column types, because QFETCH looks them up by name and type at run time.
void UpdateCheckTest::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    // Empty means that the test sets no label on the response.
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // the message, or the update dialog's version line
    QTest::addColumn<QString>("opened"); // what "⬇ Stáhnout" opens

    const QString json = u"application/json"_s;
    const QString update = u"Dostupná aktualizace"_s;
    const QString none = u"Žádná aktualizace"_s;

    // An address alone is no reason to offer anything: the version equals the running one, so
    // download_url is ignored.
    QTest::newRow("same version") << QByteArray(R"({"version":"1.0.4a","download_url":"https://example.org/x"})")
                                  << json << 200 << u"info"_s << none << kNewest << QString();
    QTest::newRow("no version") << QByteArray(R"({"download_url":"https://example.org/x"})") << json << 200 << u"info"_s
                                << none << kNewest << QString();
    QTest::newRow("newer") << QByteArray(
        R"({"version":"1.0.5","download_url":"https://example.org/Preklady-1.0.5.zip"})")
                           << json << 200 << u"update"_s << update << version_line(u"1.0.5"_s)
                           << u"https://example.org/Preklady-1.0.5.zip"_s;
    // Versions compare as versions: only a later one is offered.
    QTest::newRow("later letter") << QByteArray(R"({"version":"1.0.4b"})") << json << 200 << u"update"_s << update
                                  << version_line(u"1.0.4b"_s) << kChannel;
    // As text "1.0.10" sorts before "1.0.4a", because '1' is less than '4'. Compared by number, 10
    // is greater than 4 and the update is offered.
    QTest::newRow("later by number not text") << QByteArray(R"({"version":"1.0.10"})") << json << 200 << u"update"_s
                                              << update << version_line(u"1.0.10"_s) << kChannel;
    QTest::newRow("older") << QByteArray(R"({"version":"1.0.3"})") << json << 200 << u"info"_s << none << kNewest
                           << QString();
    // A version without a letter comes before the same version with one: 1.0.4, then 1.0.4a, then
    // 1.0.4b.
    QTest::newRow("older letter") << QByteArray(R"({"version":"1.0.4"})") << json << 200 << u"info"_s << none << kNewest
                                  << QString();
    QTest::newRow("empty version") << QByteArray(R"({"version":"","download_url":""})") << json << 200 << u"info"_s
                                   << none << kNewest << QString();
    // Without the space this would be newer than 1.0.4a. The version is not trimmed, so a stray
    // character makes it no version at all, and nothing is offered.
    QTest::newRow("trailing space") << QByteArray(R"({"version":"1.0.5 ","download_url":null})") << json << 200
                                    << u"info"_s << none << kNewest << QString();
    // Letters are not folded: "1.0.4A" is not offered as later than "1.0.4a".
    QTest::newRow("other case") << QByteArray(R"({"version":"1.0.4A"})") << json << 200 << u"info"_s << none << kNewest
                                << QString();
    // A JSON number is not converted to text; 1.5 would otherwise look newer than 1.0.4a. A wrong
    // type leads to the "newest" message, not to a failure.
    QTest::newRow("version not text") << QByteArray(R"({"version":1.5,"download_url":42})") << json << 200 << u"info"_s
                                      << none << kNewest << QString();
    // The version line is rich text, so a version holding tags would be rendered as markup. It
    // must be turned down before it reaches that label.
    QTest::newRow("markup in version") << QByteArray(R"({"version":"<img src=x>2"})") << json << 200 << u"info"_s
                                       << none << kNewest << QString();
    // The version is good, so the update is still offered, but the file: address is dropped and
    // the button opens the channel instead.
    QTest::newRow("file address") << QByteArray(R"({"version":"2.0.0","download_url":"file:///C:/Windows/calc.exe"})")
                                  << json << 200 << u"update"_s << update << version_line(u"2.0.0"_s) << kChannel;
    // The HTTP status does not decide here: a readable body is used even with 404 or 500.
    QTest::newRow("status 404 still read") << QByteArray(R"({"version":"1.0.5"})") << json << 404 << u"update"_s
                                           << update << version_line(u"1.0.5"_s) << kChannel;
    QTest::newRow("status 500 still read")
        << QByteArray(R"({"version":"1.0.4a"})") << QString() << 500 << u"info"_s << none << kNewest << QString();
    // The label is searched for text/html rather than compared as a whole, so the charset after it
    // does not matter.
    QTest::newRow("html with charset") << QByteArray("<!DOCTYPE html><html><body>Přihlášení</body></html>")
                                       << u"text/html; charset=utf-8"_s << 200 << u"info"_s << u"Chyba"_s
                                       << u"Server vrátil HTML místo JSON."_s << QString();
    // The label is checked before the body is parsed; otherwise this body would offer 1.0.5.
    QTest::newRow("html label wins over json body")
        << QByteArray(R"({"version":"1.0.5"})") << u"text/html"_s << 200 << u"info"_s << u"Chyba"_s
        << u"Server vrátil HTML místo JSON."_s << QString();
    // The capital letters are not recognised as HTML, so the body is parsed as usual and its
    // version 1.0.4a gives the "newest" message.
    QTest::newRow("html search is case-sensitive")
        << QByteArray(R"({"version":"1.0.4a"})") << u"TEXT/HTML"_s << 200 << u"info"_s << none << kNewest << QString();
    // Valid JSON, but the top level has to be an object. The version inside the list is not looked
    // for, and the message differs from the one for unparsable text.
    QTest::newRow("json list") << QByteArray(R"([{"version":"1.0.5"}])") << json << 200 << u"info"_s << kFailed
                               << u"Odpověď serveru není objekt JSON."_s << QString();
    // Positions in the message count from 1: the very first character, 'T', is already no JSON
    // value.
    QTest::newRow("garbage") << QByteArray("Tohle neni JSON") << u"text/plain"_s << 200 << u"info"_s << kFailed
                             << u"Odpověď serveru není platný JSON: neplatná hodnota (znak 1)."_s << QString();
    // The body has 19 characters: the brace, 9 for the quoted name, the colon, 7 for the quoted
    // version and the comma. The reported position is thus the last character received.
    QTest::newRow("cut off") << QByteArray(R"({"version":"1.0.5",)") << json << 200 << u"info"_s << kFailed
                             << u"Odpověď serveru není platný JSON: neukončený objekt (znak 19)."_s << QString();
    // Reported with a message of its own instead of a JSON error at some position.
    QTest::newRow("empty body") << QByteArray() << json << 200 << u"info"_s << kFailed
                                << u"Server vrátil prázdnou odpověď."_s << QString();
}

// Serves one row's answer, presses the header's button and compares the single dialog that
// follows, the addresses it opened and the log.
void UpdateCheckTest::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, content_type);
    QFETCH(int, status);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, opened);

    TestFileHost::Response response = TestFileHost::Response::bytes(body).with_status(status);
    if (!content_type.isEmpty())
        response.with_content_type(content_type);
    host_.serve(version_id_, response);

    MainWindow window;
    // A new window may still be recovering. The button is pressed only after that has ended;
    // qWaitFor gives up after 5 seconds by default and the row then fails.
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // Must exist before check(), because its callback acts on the dialog while that dialog is
    // open.
    ModalRecorder recorder([](QDialog &dialog) {
        // Twice: the dialog stays open and opens the address again.
        press_download(dialog);
        press_download(dialog);
    });
    check(window);

    QCOMPARE(recorder.shown.size(), 1);
    const ModalRecorder::Shown &shown = recorder.shown[0];
    QCOMPARE(shown.kind, kind);
    QCOMPARE(shown.title, title);
    // The two kinds of dialog keep their text in different places: the update dialog in its
    // version line, the others in the message.
    QCOMPARE(kind == u"update"_s ? shown.versions : shown.message, text);
    QVERIFY(!shown.connecting_visible);
    // Two presses must give two equal addresses. With a message dialog there was nothing to press,
    // so nothing may have been opened.
    if (opened.isEmpty()) {
        QVERIFY(recorder.opened.isEmpty());
    } else {
        QCOMPARE(recorder.opened.size(), 2);
        QCOMPARE(recorder.opened[0].toString(), opened);
        QCOMPARE(recorder.opened[1].toString(), opened);
    }
    QVERIFY(window.log_history.last().contains(u" · Aktualizace · "_s));
}

// Each row picks an address of the host that misbehaves in its own way, or the good address with a
// body that does.
void UpdateCheckTest::failures_data()
{
    QTest::addColumn<QString>("base_url");
    // What the trusted host does: "document" answers, "hang" accepts the request and never
    // answers, "endless" sends a document that never ends.
    QTest::addColumn<QString>("served");
    QTest::addColumn<QString>("message");

    const QString stalled = u"Server neodpověděl včas (bez odezvy déle než 700\u00A0ms)."_s;
    const QString untrusted = u"Certifikát serveru není důvěryhodný, spojení bylo odmítnuto."_s;
    const QString document = u"document"_s;
    QTest::newRow("refused") << TestFileHost::refused_base_url() << document << u"Server odmítl spojení."_s;
    // Here the wait is for the TLS handshake, in the next row for the answer to a request already
    // accepted. Both must end with the same message.
    QTest::newRow("silent before TLS") << host_.silent_base_url() << document << stalled;
    QTest::newRow("never answers the request") << host_.base_url() << u"hang"_s << stalled;
    // An unknown certificate and one issued for another name are refused with the same words.
    QTest::newRow("untrusted certificate") << host_.untrusted_base_url() << document << untrusted;
    QTest::newRow("certificate for another name") << host_.wrong_name_base_url() << document << untrusted;
    QTest::newRow("a document that never ends")
        << host_.base_url() << u"endless"_s << u"Dokument s verzí je větší než 64\u00A0KiB."_s;
}

// Checks that a failed fetch ends in exactly one dialog with the reason, that the log says the
// same, and that the window can check again afterwards.
void UpdateCheckTest::failures()
{
    QFETCH(QString, base_url);
    QFETCH(QString, served);
    QFETCH(QString, message);
    // Overrides the address that init() has just set, before the window is created.
    qputenv("PREKLADY_FILE_HOST", base_url.toUtf8());
    using Response = TestFileHost::Response;
    // The plain document offers 1.0.5, so if a bad certificate were accepted, an update dialog
    // would appear and the title check fail. The endless one is 1 << 40 bytes, that is 1 TiB, sent
    // without a Content-Length: the 64 KiB limit has to be enforced on the bytes as they arrive.
    host_.serve(version_id_,
        served == u"hang"_s          ? Response::hang()
            : served == u"endless"_s ? Response::pattern(4, qint64(1) << 40).without_content_length()
                                     : Response::bytes(R"({"version":"1.0.5"})"));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    ModalRecorder recorder;
    check(window);
    QCOMPARE(recorder.shown.size(), 1);
    QCOMPARE(recorder.shown[0].title, kFailed);
    QCOMPARE(recorder.shown[0].message, message);
    QVERIFY(!recorder.shown[0].connecting_visible);
    // section(..., 1) drops the text before the first separator and keeps the rest, so the line is
    // compared without its leading field.
    QCOMPARE(window.log_history.last().section(u" · "_s, 1), u"Aktualizace · Chyba: "_s + message);

    // Nothing is left behind: the next check starts at once and succeeds.
    qputenv("PREKLADY_FILE_HOST", host_.base_url().toUtf8());
    // Replaces the row's answer under the same id; with the old one, the "hang" and "endless" rows
    // would fail a second time.
    host_.serve(version_id_, TestFileHost::Response::bytes(R"({"version":"1.0.4a"})"));
    check(window);
    // The recorder goes on counting: one dialog from the failure, one from this check.
    QCOMPARE(recorder.shown.size(), 2);
    QCOMPARE(recorder.shown[1].message, kNewest);
}

// Shows that the window stays responsive during a check and that a second check cannot start
// inside the first. The silent answer holds the check for the 700 ms timeout, and the timer at 150
// ms falls well within it.
void UpdateCheckTest::waitsBehindConnectingDialog()
{
    host_.serve(version_id_, TestFileHost::Response::hang());
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    ModalRecorder recorder;
    const qsizetype requests_before = host_.requests().size();

    // Fires while the check waits for the silent host: the connecting dialog is up, events are
    // handled, and a second press of the header's button starts nothing.
    bool connecting_seen = false;
    // Both flags start false, so a timer that never fires fails the test. They are checked after
    // check() because a QVERIFY inside the lambda would only leave the lambda.
    bool modal = false;
    QTimer::singleShot(150, &window, [&] {
        connecting_seen = online_test::connecting_dialog_visible();
        // activeModalWidget() is null when no modal dialog is open, so it is tested before the
        // title is read.
        modal = QApplication::activeModalWidget() != nullptr
            && QApplication::activeModalWidget()->windowTitle() == u"Kontrola aktualizací"_s;
        // Called from within the running check. Had it started another one, there would be a
        // second request and a second dialog below.
        window.check_for_updates();
    });
    check(window);
    QVERIFY(connecting_seen);
    QVERIFY(modal);
    QCOMPARE(recorder.shown.size(), 1);
    QCOMPARE(recorder.shown[0].title, kFailed);
    // The host's list holds the requests of earlier tests too, so only the difference means
    // anything.
    QCOMPARE(host_.requests().size(), requests_before + 1);
}

namespace {

// Describes `bytes` as a signed record would: address, size and lower-case hex SHA-256. The bytes
// given here need not be the ones served; a mismatch is made by serving something else under the
// same address.
ReleaseFile release_file(const QString &url, const QByteArray &bytes)
{
    return { url.toStdString(), std::uint64_t(bytes.size()),
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString() };
}

} // namespace

// The single column "offered" stands for both the badge and the dialog, so the two can never
// disagree in a passing row.
void UpdateCheckTest::signedRelease_data()
{
    QTest::addColumn<QString>("version"); // empty: the catalogue has no release record
    QTest::addColumn<bool>("this_system"); // the record has a build for the system the test runs on
    QTest::addColumn<bool>("expired"); // the catalogue is past its expiry, as a frozen host serves it
    QTest::addColumn<bool>("offered"); // the badge shows and the dialog offers to install
    QTest::addColumn<quint64>("size"); // the signed size of the build

    // 512 << 20 is 536870912 bytes. The limit includes that value: a build of exactly this size is
    // offered, one byte more is not.
    const quint64 cap = quint64(512) << 20;
    QTest::newRow("newer") << u"1.0.5"_s << true << false << true << quint64(1);
    QTest::newRow("newer letter") << u"1.0.4b"_s << true << false << true << quint64(1);
    QTest::newRow("newer by number") << u"1.0.10"_s << true << false << true << quint64(1);
    QTest::newRow("the same") << u"1.0.4a"_s << true << false << false << quint64(1);
    QTest::newRow("older") << u"1.0.4"_s << true << false << false << quint64(1);
    // A release that cannot be installed here is not offered even though its version is newer; the
    // check falls back to the version document.
    QTest::newRow("newer but not for this system") << u"1.0.5"_s << false << false << false << quint64(1);
    QTest::newRow("no record") << QString() << true << false << false << quint64(1);
    // Same release as in the first row; the catalogue's expiry alone withdraws the offer.
    QTest::newRow("newer, in a catalogue past its expiry") << u"1.0.5"_s << true << true << false << quint64(1);
    QTest::newRow("newer of 512 MiB") << u"1.0.5"_s << true << false << true << cap;
    QTest::newRow("newer but over 512 MiB") << u"1.0.5"_s << true << false << false << cap + 1;
}

// The catalogue fetched after the first paint holds the release: the header's badge costs no
// request, and the header's button offers the signed build instead of the version document's page.
void UpdateCheckTest::signedRelease()
{
    QFETCH(QString, version);
    QFETCH(bool, this_system);
    QFETCH(bool, expired);
    QFETCH(bool, offered);
    QFETCH(quint64, size);
    // No row's release has the version 1.0.9, so the version line tells whether the dialog was
    // filled from the catalogue or from this document.
    host_.serve(version_id_, TestFileHost::Response::bytes(R"({"version":"1.0.9"})"));

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // A child of a window that is not shown reports isVisible() as false, so without this the
    // badge checks below could not succeed.
    window.show();
    auto *badge = window.findChild<QLabel *>(u"update_badge"_s);
    QVERIFY(badge);
    QVERIFY(!badge->isVisible());

    // The change is made on a copy, which is then handed over as a whole; the window's current
    // catalogue stays as it was.
    auto next = std::make_shared<Catalogue>(window.catalogue());
    if (!version.isEmpty()) {
        ReleaseRecord release { version.toStdString(), "Opravy chyb.\nNová hra.", {}, {}, {} };
        ReleaseFile build = release_file(u"https://example.org/build"_s, "x");
        // The hash belongs to the single byte "x" whatever the size says. That does no harm, as
        // nothing is downloaded in this test.
        build.size = size;
        // Picks the slot by comparing two booleans. On Linux `windows` is false, so this_system =
        // true fills linux_archive and false fills the Windows slot; on Windows it is the other
        // way round.
        const bool windows = platform::self_update::system() == platform::self_update::System::windows;
        (windows == this_system ? release.windows : release.linux_archive) = build;
        next->application = release;
    }
    if (expired) {
        next->expires = utc_now() - 60;
        // The expiry is held as a time and as text, and both are set so that they agree.
        next->expires_text = format_utc_time(*next->expires);
    }
    const qsizetype requests_before = host_.requests().size();
    window.apply_catalogue(next);
    // Read right after apply_catalogue() without waiting for events: the badge must already be
    // right, and no request may have been made for it.
    QCOMPARE(badge->isVisible(), offered);
    QCOMPARE(host_.requests().size(), requests_before);

    // Filled from the recorder's callback, while the dialog is open. They keep their initial
    // values when the dialog has no such label or button.
    QString notes;
    bool apply_default = false;
    ModalRecorder recorder([&](QDialog &dialog) {
        if (auto *label = dialog.findChild<QLabel *>(u"notes"_s))
            notes = label->text();
        if (auto *apply = dialog.findChild<QPushButton *>(u"apply"_s))
            apply_default = apply->isDefault() && apply->text() == u"⬆ Aktualizovat a restartovat"_s;
    });
    check(window);
    QCOMPARE(recorder.shown.size(), 1);
    if (offered) {
        QCOMPARE(recorder.shown[0].versions, version_line(version));
        QCOMPARE(notes, u"Opravy chyb.\nNová hra."_s);
        QVERIFY(apply_default);
        // The whole offer comes from the catalogue, so not even the version document is asked for.
        QCOMPARE(host_.requests().size(), requests_before);
    } else {
        // As before: the unsigned document, and its download page.
        QCOMPARE(recorder.shown[0].versions, version_line(u"1.0.9"_s));
        QVERIFY(!apply_default);
        QCOMPARE(host_.requests().size(), requests_before + 1);
    }
}

// The signed build is the same in all rows; what varies is what the host sends for it and whether
// a job is running.
void UpdateCheckTest::applyUpdate_data()
{
    QTest::addColumn<bool>("job_running");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("cut"); // the first transfer breaks off after 30000 bytes
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("kept"); // the download stays in the cache

    // Has to equal the bytes that applyUpdate() builds its record from, or the "verified" rows
    // would turn into mismatches.
    const QByteArray build(70000, 'b');
    const QString mismatch = u"❌ Stažená aktualizace neodpovídá podpisu – nic jsem nespustil."_s;
    QTest::newRow("a job runs") << true << build << false << u"⏳ Nejdřív počkej, až doběhnou instalace."_s << false;
    // The size is right and one byte differs, so only the hash can tell. replace() changes its
    // object in place, hence the copy.
    QTest::newRow("other bytes of the same size")
        << false << QByteArray(build).replace(40000, 1, "c") << false << mismatch << false;
    QTest::newRow("shorter") << false << build.left(69999) << false << mismatch << false;
    QTest::newRow("longer") << false << build + "b" << false << mismatch << false;
    // The changed byte, at 60000, lies behind the cut at 30000 and so in the second transfer. The
    // hash must cover the joined file, not just its first part.
    QTest::newRow("other bytes after a cut")
        << false << QByteArray(build).replace(60000, 1, "c") << true << mismatch << false;
    // Verified, but the test program is neither installed by the setup nor a portable folder.
    QTest::newRow("verified") << false << build << false << u"❌ Tuto kopii programu nelze aktualizovat"_s << true;
    // The two parts join into the signed bytes, so the row gets as far as the uncut one and fails
    // only at the installation.
    QTest::newRow("verified after a cut")
        << false << build << true << u"❌ Tuto kopii programu nelze aktualizovat"_s << true;
}

// Calls apply_update() directly with a dialog and checks the status text, the log, the file in the
// cache and the requests the host saw.
void UpdateCheckTest::applyUpdate()
{
    QFETCH(bool, job_running);
    QFETCH(QByteArray, served);
    QFETCH(bool, cut);
    QFETCH(QString, status);
    QFETCH(bool, kept);
#ifdef _WIN32
    // Wine's schannel does not report the host ending the connection, so a cut is noticed only
    // by the stall timer, past this test's waits; the download unit's own test covers it there.
    if (cut)
        QSKIP("the host's end of a cut connection is not seen under Wine");
#endif
    const QString id = u"release-build"_s;
    using Response = TestFileHost::Response;
    const auto whole = Response::bytes(served).with_ranges(Response::Ranges::honour);
    // The first request gets 30000 bytes and then a closed connection, the second is answered in
    // full or from the asked range. Ranges must be honoured, or the second transfer could not
    // continue the first.
    host_.serve(id, cut ? Response::sequence({ Response(whole).close_after(30000), whole }) : Response::bytes(served));
    // Built from the good bytes, never from `served`; the difference between them is what the
    // mismatch rows test.
    const ReleaseFile build = release_file(net::direct_download_url(id).toString(), QByteArray(70000, 'b'));
    // The same build fills the Windows and the Linux slot, so the test takes the same course on
    // both systems.
    const ReleaseRecord release { "1.0.5", "", build, build, {} };
    const auto path = online::update_download_path(release);
    QVERIFY(path);
    std::error_code ignored;
    // A "kept" row leaves its file under this path. Without the removal the next row could find it
    // there and the exists() check would prove nothing.
    std::filesystem::remove(*path, ignored);

    const qsizetype requests_before = host_.requests().size();
    UpdateDialog dialog(u"1.0.4a"_s, release);
    QStringList log;
    online::apply_update(
        dialog, release, [job_running] { return job_running; }, [&log](const QString &line) { log.append(line); });
    const QString shown = dialog.findChild<QLabel *>(u"status"_s)->text();
    // Only the beginning is compared, as a message may go on after the row's text.
    QVERIFY2(shown.startsWith(status), qPrintable(shown));
    QVERIFY(log.last().startsWith(status));
    QCOMPARE(std::filesystem::exists(*path), kept);
    const QList<TestFileHost::Request> requests = host_.requests().mid(requests_before);
    // A running job is refused before anything is fetched, a cut costs one more request, and
    // otherwise one is enough.
    QCOMPARE(requests.size(), job_running ? 0 : cut ? 2 : 1);
    // The second transfer goes on from where the first broke off.
    if (cut)
        QCOMPARE(requests[1].header(u"Range"_s), u"bytes=30000-"_s);
    // Whatever the outcome in these rows, the button must be usable again so that the player can
    // retry.
    QVERIFY(dialog.findChild<QPushButton *>(u"apply"_s)->isEnabled());
}

// The rows differ in what the host sends and in what the download folder is like beforehand.
void UpdateCheckTest::packageForDebInstall_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<int>("status_code");
    QTest::addColumn<bool>("players_file"); // the download folder holds a file of the package's name
    QTest::addColumn<bool>("other_disk"); // the download folder is on a file system of its own
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("placed"); // the verified package's name, empty when none

    const QByteArray package(50000, 'p');
    const QString verified = u"✅ Balíček odpovídá podpisu."_s;
    const QString mismatch = u"❌ Stažený balíček neodpovídá podpisu – smazal jsem ho."_s;
    QTest::newRow("verified") << package << 200 << false << false << verified << u"preklady-vortana_1.0.5_amd64.deb"_s;
    // The package's name is taken, so the new file gets " (2)" before its extension and the
    // player's file stays.
    QTest::newRow("verified beside the player's file")
        << package << 200 << true << false << verified << u"preklady-vortana_1.0.5_amd64 (2).deb"_s;
    // A plain rename cannot cross file systems, so placing the package here needs another way,
    // with the same naming as above.
    QTest::newRow("verified onto another disk beside the player's file")
        << package << 200 << true << true << verified << u"preklady-vortana_1.0.5_amd64 (2).deb"_s;
    QTest::newRow("other bytes") << QByteArray(package).replace(100, 1, "q") << 200 << true << false << mismatch
                                 << QString();
    // Unlike with the version document, the status counts here: a 404 is a failed download and its
    // body is not checked as a package.
    QTest::newRow("not found") << QByteArray("nic") << 404 << true << false << u"❌ Balíček nové verze nelze stáhnout"_s
                               << QString();
}

// A .deb install is the package manager's: the signed package goes into the download folder,
// and the dialog says how to install it from there. Nothing of the folder is replaced or removed.
void UpdateCheckTest::packageForDebInstall()
{
    QFETCH(QByteArray, served);
    QFETCH(int, status_code);
    QFETCH(bool, players_file);
    QFETCH(bool, other_disk);
    QFETCH(QString, status);
    QFETCH(QString, placed);
    const QString id = u"release-deb"_s;
    host_.serve(id, TestFileHost::Response::bytes(served).with_status(status_code));
    ReleaseRecord release { "1.0.5", "", {}, {}, {} };
    // Only the package is set; the slots for the other builds stay empty, so nothing else could be
    // fetched.
    release.deb = release_file(net::direct_download_url(id).toString(), QByteArray(50000, 'p'));
    QTemporaryDir downloads;
    // The name has a space and accents on purpose, as paths and the printed instructions must cope
    // with both. In the plain "verified" row the folder does not exist yet and has to be created
    // by fetch_package().
    const std::filesystem::path folder = platform::path_from_utf8(downloads.path().toStdString()) / "Stažené soubory";
    const std::filesystem::path own = folder / online::package_file_name(release);
    // The rows spell the name out, so a changed naming scheme is reported here first.
    QCOMPARE(own.filename().string(), "preklady-vortana_1.0.5_amd64.deb");
    std::optional<SmallDisk> disk;
    if (other_disk) {
        disk.emplace(folder.string(), 1 << 20);
        if (!disk->unavailable_reason().empty())
            QSKIP(disk->unavailable_reason().c_str());
    }
    // Written after the disk is set up at this path, so that in the row with both the file lies on
    // that disk.
    if (players_file) {
        std::filesystem::create_directories(folder);
        std::ofstream(own) << "hráčův soubor";
    }

    UpdateDialog dialog(u"1.0.4a"_s, release);
    QStringList log;
    online::fetch_package(dialog, release, folder, [&log](const QString &line) { log.append(line); });
    const QString shown = dialog.findChild<QLabel *>(u"status"_s)->text();
    QVERIFY2(shown.startsWith(status), qPrintable(shown));
    // The file under the package's own name must still hold the player's text, also after a failed
    // download.
    if (players_file) {
        std::ifstream in(own);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), std::string("hráčův soubor"));
    }
    std::size_t files = 0;
    if (std::filesystem::exists(folder)) {
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
            ++files;
    }
    // The folder may hold the player's file and the placed package, nothing more. For "verified
    // beside the player's file" that is 1 + 1 = 2, for "other bytes" 1 + 0 = 1, so a partial
    // download left behind would be noticed.
    QCOMPARE(files, std::size_t(players_file) + std::size_t(!placed.isEmpty()));
    const QString instructions = dialog.findChild<QLabel *>(u"description"_s)->text();
    if (!placed.isEmpty()) {
        const std::filesystem::path path = folder / platform::path_from_utf8(placed.toStdString());
        QCOMPARE(platform::sha256_of_file(path), release.deb->sha256);
        // The leading "./" makes apt take the argument as a file instead of a package name. The
        // quotes are needed for names such as "... (2).deb", whose space and brackets the shell
        // would interpret.
        QVERIFY2(instructions.contains(u"sudo apt install './"_s + placed + u"'"_s), qPrintable(instructions));
        QVERIFY(instructions.contains(QString::fromStdString(folder.string())));
    } else {
        QVERIFY(!instructions.contains(u"sudo apt install './"_s));
    }
    // The private download is gone whatever the outcome.
    const auto cache = online::update_download_path(release);
    // Used here just for its parent, the folder in which the package is downloaded before it is
    // placed.
    QVERIFY(cache);
    QVERIFY(!std::filesystem::exists(cache->parent_path() / online::package_file_name(release)));
#ifndef _WIN32
    // Others must have no access to that folder: the bits have to be exactly those of the owner,
    // 0700. Windows has no such bits to compare.
    QCOMPARE(std::filesystem::status(cache->parent_path()).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
#endif
}

namespace {

// Creates the parent folders as needed and overwrites a file that is already there.
void write_file(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file that cannot be opened gives an empty string, so comparing with the expected text fails
// instead of throwing.
std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A portable folder of `version` as the archive script makes it.
void make_portable(const std::filesystem::path &folder, const std::string &version)
{
    // The library file holds the version as its text, which is how the test later tells which
    // version is in place. All listed files are written before the manifest, since that records
    // their sizes and hashes.
    write_file(folder / "preklady-vortana", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(folder / "preklady-vortana", std::filesystem::perms::owner_all);
    write_file(folder / "lib" / "libQt6Core.so.6", version);
    platform::portable::Manifest manifest { version, {} };
    for (const char *name : { "lib/libQt6Core.so.6", "preklady-vortana" })
        manifest.files.push_back(
            { name, std::filesystem::file_size(folder / name), *platform::sha256_of_file(folder / name) });
    // Written last and not listed in itself. Anything else in the folder that it does not name
    // counts as not belonging to the archive.
    write_file(folder / platform::portable::kManifestName, platform::portable::manifest_text(manifest));
}

} // namespace

// "%1" in a status stands for the folder's path, known only at run time. The first row has no
// status because its success is read from the log.
void UpdateCheckTest::portableUpdate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("swapped");

    QTest::newRow("the archive's own folder") << u"proper"_s << QString() << true;
    QTest::newRow("unpacked among the player's files") << u"player"_s << u"ℹ Složka %1 obsahuje i "_s << false;
    // Has no manifest, so the folder does not count as a portable copy at all.
    QTest::newRow("a build tree") << u"build"_s << u"❌ Tuto kopii programu nelze aktualizovat"_s << false;
    // Said before anything downloads.
    QTest::newRow("a read-only disk") << u"read-only"_s << u"❌ Do složky %1 nelze zapisovat"_s << false;
}

// The portable update end to end: the signed archive from the host, then the folder exchanged
// only when it is the archive's own; otherwise the verified archive waits where the message says.
void UpdateCheckTest::portableUpdate()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(bool, swapped);
    // Checked before any folder or disk is made, as the rest relies on the Linux archive and on
    // tar.
    if (platform::self_update::system() == platform::self_update::System::windows)
        QSKIP("the portable archive is the Linux build's");
    namespace fs = std::filesystem;
    QTemporaryDir root;
    const fs::path base = platform::path_from_utf8(root.path().toStdString());
    const fs::path folder = base / (kind == u"build"_s ? "build" : "Hry");
    std::optional<SmallDisk> disk;
    if (kind == u"read-only"_s) {
        disk.emplace(folder.string(), 1 << 20);
        if (!disk->unavailable_reason().empty())
            QSKIP(disk->unavailable_reason().c_str());
    }
    make_portable(folder, "1.0.4a");
    // Done only after the old version is written, which would fail on a read-only disk.
    if (disk && !disk->make_read_only())
        QSKIP("the small disk cannot be made read-only here");
    // The program's own files and the manifest stay intact; two things the manifest does not list
    // are enough to rule out the exchange.
    if (kind == u"player"_s) {
        write_file(folder / "poznamky.txt", "moje");
        write_file(folder / "Ulozene-pozice" / "save1.dat", "pozice");
    } else if (kind == u"build"_s) {
        fs::remove(folder / platform::portable::kManifestName);
        write_file(folder / "CMakeCache.txt", "cache");
    }
    const fs::path source = base / "src" / "preklady-vortana-1.0.5-linux-x86_64";
    make_portable(source, "1.0.5");
    const fs::path packed = base / "new.tar.gz";
    // tar changes to the parent folder first, so the archive has one top folder,
    // preklady-vortana-1.0.5-linux-x86_64, and no temporary path in its names. The quotes keep
    // paths with spaces together; a non-zero result means packing failed.
    QCOMPARE(std::system(("tar -czf '" + packed.string() + "' -C '" + source.parent_path().string() + "' "
                 + source.filename().string())
                             .c_str()),
        0);
    // Leaves just the installed folder and the archive in `base`, which the count at the end
    // depends on.
    fs::remove_all(base / "src");
    std::ifstream in(packed, std::ios::binary);
    const QByteArray archive = QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));

    const QString id = u"release-archive"_s;
    host_.serve(id, TestFileHost::Response::bytes(archive));
    // Made from the very bytes served, so verification succeeds and the rows differ only in the
    // state of the folder.
    const ReleaseFile build = release_file(net::direct_download_url(id).toString(), archive);
    const ReleaseRecord release { "1.0.5", "", build, build, {} };
    const auto path = online::update_download_path(release);
    QVERIFY(path);

    std::error_code ignored;
    fs::remove(*path, ignored);
    const qsizetype requests_before = host_.requests().size();
    UpdateDialog dialog(u"1.0.4a"_s, release);
    QStringList log;
    // The last argument directs the update at the test's folder; without it, as in applyUpdate(),
    // the running program's own copy is judged.
    online::apply_update(
        dialog, release, [] { return false; }, [&log](const QString &line) { log.append(line); },
        { platform::self_update::installation(folder), folder });
    // The refusal comes before the download, so there is no request and no archive. The checks
    // further down expect the archive, hence the return.
    if (kind == u"read-only"_s) {
        const QString shown = dialog.findChild<QLabel *>(u"status"_s)->text();
        QVERIFY2(shown.startsWith(status.arg(QString::fromStdString(folder.string()))), qPrintable(shown));
        QCOMPARE(host_.requests().size(), requests_before);
        QVERIFY(!fs::exists(*path));
        return;
    }
    const QString shown = dialog.findChild<QLabel *>(u"status"_s)->text();
    // Applies to both outcomes: the new text after an exchange, the old one when the folder was
    // left alone.
    QCOMPARE(read_file(folder / "lib" / "libQt6Core.so.6"), swapped ? "1.0.5" : "1.0.4a");
    if (swapped) {
        QVERIFY2(log.last().startsWith(u"Verze 1.0.5 je na místě"_s), qPrintable(log.last()));
        // The old version goes at the next start, and so does the archive that served.
        QVERIFY(fs::exists(base / ".Hry.update"));
        // Plays the next start: the previous version, set aside in ".Hry.update" beside the
        // folder, is removed and the returned line says so.
        QCOMPARE(platform::self_update::recover_portable(folder), "Předchozí verze programu po aktualizaci smazána.");
        QVERIFY(!fs::exists(base / ".Hry.update"));
        return;
    }
    // QString::arg() warns when the text has no place marker, so it is used only where there is
    // one.
    const QString expected = status.contains(u"%1"_s) ? status.arg(QString::fromStdString(folder.string())) : status;
    QVERIFY2(shown.startsWith(expected), qPrintable(shown));
    // The player finishes by hand here, so the message must name the verified archive and the file
    // must still be there with the signed hash.
    QVERIFY2(shown.contains(QString::fromStdString(path->string())), qPrintable(shown));
    QCOMPARE(platform::sha256_of_file(*path), build.sha256);
    if (kind == u"player"_s) {
        QCOMPARE(read_file(folder / "Ulozene-pozice" / "save1.dat"), "pozice");
        QCOMPARE(read_file(folder / "poznamky.txt"), "moje");
    } else {
        QCOMPARE(read_file(folder / "CMakeCache.txt"), "cache");
    }
    // Counts whatever is neither the program's folder nor the packed archive. A working folder
    // left behind by the refused exchange would make it more than zero.
    std::size_t beside = 0;
    for (const auto &entry : fs::directory_iterator(base))
        beside += entry.path() == folder || entry.path() == packed ? 0 : 1;
    QCOMPARE(beside, std::size_t(0));
}

// Once the new version runs, the downloads of it and of older versions have served; a newer one
// (left for the player to finish by hand) and anything else of the folder stay.
void UpdateCheckTest::startRemovesDownloadsThatServed()
{
    // Needed only to learn the download folder; the release itself is never fetched.
    const ReleaseRecord release { "1.0.5", "", {}, {}, {} };
    const auto path = online::update_download_path(release);
    QVERIFY(path);
    const std::filesystem::path folder = path->parent_path();
    // One name of each kind, setup, archive and package. Against the running 1.0.4a, the first is
    // the same version and the other two are older.
    const std::vector<std::string> served { "preklady-vortana-1.0.4a-setup.exe",
        "preklady-vortana-1.0.3-linux-x86_64.tar.gz", "preklady-vortana_1.0.4_amd64.deb" };
    // Two downloads of a newer version, a file with an unrelated name, and one that looks like a
    // setup but has "x" where the version belongs.
    const std::vector<std::string> kept { "preklady-vortana-1.0.5-setup.exe",
        "preklady-vortana-1.0.5-linux-x86_64.tar.gz", "poznamka.txt", "preklady-vortana-x-setup.exe" };
    for (const auto &names : { served, kept }) {
        for (const std::string &name : names)
            write_file(folder / name, "x");
    }
    QStringList log;
    online::finish_update_at_start([&log](const QString &line) { log.append(line); });
    for (const std::string &name : served)
        QVERIFY2(!std::filesystem::exists(folder / name), name.c_str());
    for (const std::string &name : kept) {
        QVERIFY2(std::filesystem::exists(folder / name), name.c_str());
        std::filesystem::remove(folder / name);
    }
    // The test program's folder is no portable folder: nothing to say about it.
    QVERIFY(log.isEmpty());
}

// Presses the same button the player does. The callers read the recorder right after this returns,
// so they count on the click handler running the check through to its closed dialog.
void UpdateCheckTest::check(MainWindow &window)
{
    window.findChild<QPushButton *>(u"update_button"_s)->click();
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
