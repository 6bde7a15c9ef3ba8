// Installs against the loopback host answering as Google Drive does: its warning page, its
// refusals, mirrors in the catalogue, and files kept in the cache across attempts.
#include "catalogue_files.h"
#include "file_host.h"
#include "game_tree.h"
#include "install/install_worker.h"
#include "job_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using Response = TestFileHost::Response;
using Refusal = TestFileHost::Response::DriveRefusal;
using Warning = TestFileHost::Response::Warning;

namespace {

// 300 * 1024 + 11 is 307211 bytes, so the file does not end on a 1024-byte boundary. The row data,
// the digests and the sizes written into the entries all derive from this one constant.
constexpr qint64 kSize = 300 * 1024 + 11;

QString msg(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// One-file replace-mode entry whose file the test host serves under `id`.
GameEntry single_file_entry(const QString &id)
{
    // The catalogue's own entry is kept apart from its link. The link is built with
    // catalogue_link, so the job has to work out the file id from it as it would for a real entry.
    GameEntry entry = catalogue_entry("cafe_business_manager");
    entry.download_url = TestFileHost::catalogue_link(id).toStdString();
    return entry;
}

// Takes the response by value, so the header goes on this copy and a response shared between rows
// stays as it was.
Response with_retry_after(Response response, const QString &seconds)
{
    response.with_header(u"Retry-After"_s, seconds);
    return response;
}

} // namespace

// Lets a Response be a column of a test table, which QTest stores by meta-type. The macro has to
// stand at global scope, after the anonymous namespace is closed.
Q_DECLARE_METATYPE(TestFileHost::Response)

class DriveTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any table is built. That order matters: driveAnswers_data puts
    // host.base_url() into a row and reads settings.retries, so the host must be up and the
    // settings final by then.
    void initTestCase()
    {
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
        settings.stall_timeout = std::chrono::milliseconds(2000);
        settings.retry_second = std::chrono::milliseconds(10);
    }

    // QTest calls this before every row, not just every function. A fresh tree means that no
    // marker, backup or cached file of one row can decide the next. The host is not renewed, so
    // its request list keeps growing over the whole run.
    void init()
    {
        tree = std::make_unique<GameTree>();
        QVERIFY(tree->is_valid());
    }

    // QTest also calls this after a failed row, so the old tree is gone before init() builds the
    // next.
    void cleanup() { tree.reset(); }

    void driveAnswers_data()
    {
        QTest::addColumn<Response>("response");
        // The job's last message; empty when the file is installed.
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("requests");

        // driveAnswers() checks the installed file against the digest of the same seed and size, 7
        // and kSize. Change them in both places.
        const Response file = Response::pattern(7, kSize);
        const QString quota = msg("❌ Google Drive má u souboru resources.assets vyčerpaný limit stahování. Zkus to "
                                  "znovu za několik hodin.");
        const QString wall = msg("❌ Google Drive teď dočasně odmítá stahování z tvé sítě. Zkus to znovu později.");
        const QString html = msg("❌ Google Drive vrátil HTML místo souboru (resources.assets).");
        // The first request plus every retry, taken from the settings so that the expected count
        // follows them.
        const int retried = 1 + settings.retries;

        // Two requests: the first gets the page, the second sends its form and gets the file.
        QTest::newRow("warning page, the form's uuid required") << Response::drive_warning(file) << QString() << 2;
        // One request in all: the file comes with the first answer, so no form is sent.
        QTest::newRow("warning page, confirm=t enough")
            << Response::drive_warning(file, Warning { false, u"get"_s, {}, false }) << QString() << 1;
        QTest::newRow("warning page with a POST form")
            << Response::drive_warning(file, Warning { true, u"post"_s, {}, false }) << QString() << 2;
        // Three requests: the first page, then two forms that each bring the page back. After that
        // the job gives up and reports HTML instead of a file.
        QTest::newRow("warning page again after each form: sent twice")
            << Response::drive_warning(file, Warning { true, u"get"_s, {}, true }) << html << 3;
        // The host's count sees only requests that reach it, so the expected message is what shows
        // that the job stopped at the form. The .invalid domain is reserved and never resolves.
        QTest::newRow("form sent to another host")
            << Response::drive_warning(file, Warning { true, u"get"_s, u"https://files.invalid/download"_s, false })
            << html << 1;
        // The action keeps the test host's own address and changes nothing but the scheme, so the
        // refusal can only come from http.
        QTest::newRow("form sent over http") << Response::drive_warning(
            file, Warning { true, u"get"_s, host.base_url().replace(u"https:"_s, u"http:"_s) + u"/download"_s, false })
                                             << html << 1;
        // This row and the next serve the same page under different statuses and expect the same
        // message, so the page's content has to decide and not the status alone. One request means
        // that a used-up quota is not retried.
        QTest::newRow("quota, 200") << Response::drive(Refusal::quota) << quota << 1;
        QTest::newRow("quota, 403") << Response::drive(Refusal::quota).with_status(403) << quota << 1;
        QTest::newRow("sharing off: sign-in redirect")
            << Response::drive(Refusal::sign_in)
            << msg("❌ Soubor resources.assets není na Google Drive sdílený veřejně. Dej prosím vědět autorovi "
                   "(Nahlásit chybu).")
            << 1;
        QTest::newRow("deleted: 404 page")
            << Response::drive(Refusal::not_found)
            << msg("❌ Soubor resources.assets na Google Drive už není. Dej prosím vědět autorovi (Nahlásit chybu).")
            << 1;
        QTest::newRow("rate-limit wall, 429") << Response::drive(Refusal::rate_limit) << wall << 1;
        QTest::newRow("rate-limit wall, 403") << Response::drive(Refusal::rate_limit).with_status(403) << wall << 1;
        // The body is no Drive page at all; the 429 status alone has to lead to the same message
        // as the wall.
        QTest::newRow("plain 429") << Response::bytes("slow down").with_status(429) << wall << 1;
        // A wait of a minute or more is reported at once, not sat through: 120 s gives 2 min after
        // a single request.
        QTest::newRow("rate-limit wall, 429, Retry-After 120 s")
            << with_retry_after(Response::drive(Refusal::rate_limit), u"120"_s)
            << msg("❌ Google Drive teď dočasně odmítá stahování z tvé sítě. Zkus to znovu za 2\u00A0min.") << 1;
        // Minutes are rounded up: 601 s is just over 10 min, so the player reads 11.
        QTest::newRow("rate-limit wall, 403, Retry-After 601 s")
            << with_retry_after(Response::drive(Refusal::rate_limit).with_status(403), u"601"_s)
            << msg("❌ Google Drive teď dočasně odmítá stahování z tvé sítě. Zkus to znovu za 11\u00A0min.") << 1;
        // Under a minute the wall is waited out, as often as any other passing fault.
        QTest::newRow("rate-limit wall, 429, Retry-After 1 s, every time")
            << with_retry_after(Response::drive(Refusal::rate_limit), u"1"_s)
            << msg("❌ Google Drive teď dočasně odmítá stahování z tvé sítě. Zkus to znovu za 1\u00A0min.") << retried;
        // The first request meets the wall, the second gets the file, and the job succeeds without
        // the player having to start it again.
        QTest::newRow("rate-limit wall, Retry-After 1 s, then the file")
            << Response::sequence({ with_retry_after(Response::drive(Refusal::rate_limit), u"1"_s), file }) << QString()
            << 2;
        QTest::newRow("malware")
            << Response::drive(Refusal::malware)
            << msg("❌ Google Drive označil soubor resources.assets za nebezpečný a nedovolí ho stáhnout. Dej prosím "
                   "vědět autorovi (Nahlásit chybu).")
            << 1;
        // The padding takes the body past 3000 bytes, far more than the 100 bytes that
        // mirrors_data expects to be refused as too small. The row therefore expects the message
        // about HTML.
        QTest::newRow("some other page") << Response::bytes(
            "<!DOCTYPE html><html><title>Hello</title>" + QByteArray(3000, ' ') + "</html>")
                                                .with_content_type(u"text/html"_s)
                                         << html << 1;
    }

    // Each answer: what the player reads, how often the host was asked, and a refused file
    // leaves the game as it was.
    void driveAnswers()
    {
        // QFETCH finds a column by the variable's name, so these names and types must match the
        // addColumn calls.
        QFETCH(Response, response);
        QFETCH(QString, last);
        QFETCH(int, requests);
        const GameEntry entry = single_file_entry(u"drive"_s);
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        host.serve(u"drive"_s, response);
        // Earlier rows have left their requests in the list. Remembering its length lets
        // mid(before) pick out those of this job.
        const qsizetype before = host.requests().size();

        const JobRecord job = run_job(entry, JobAction::install, settings);
        QVERIFY(!job.timed_out);
        const auto seen = host.requests().mid(before);
        QCOMPARE(seen.size(), requests);
        // No refusal has an empty message, so an empty string can stand for success.
        if (last.isEmpty()) {
            QVERIFY2(job.succeeded(), qPrintable(job.messages.join(u'\n')));
            QCOMPARE(TestFileHost::file_sha256(game_file), TestFileHost::pattern_sha256(7, kSize));
            return;
        }
        // Comparing the whole list also checks that the job reported its end exactly once.
        QCOMPARE(job.done, QList<bool> { false });
        QCOMPARE(job.last(), last);
        QCOMPARE(job.of_kind(JobMessage::Kind::failure).size(), 1);
        // No English word of the host's reaches the player.
        for (const QString &m : job.messages)
            QVERIFY2(!m.contains(u"Too Many"_s) && !m.contains(u"Forbidden"_s), qPrintable(m));
        QVERIFY(!tree->marker_exists(entry));
        // The original bytes must still be there, or be back, and no backup may lie beside them.
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QVERIFY(!QFileInfo::exists(game_file + u".backup"_s));
    }

    // The form goes back as a browser sends it: its method, to its action, with every hidden
    // input, and nothing that identifies the player.
    void theFormIsSentAsABrowserSendsIt_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("get") << u"get"_s;
        QTest::newRow("post") << u"post"_s;
    }

    // The run must succeed before its requests are read, since a job that failed early could show
    // a form that never led to the file.
    void theFormIsSentAsABrowserSendsIt()
    {
        QFETCH(QString, method);
        const GameEntry entry = single_file_entry(u"form"_s);
        tree->add_game(entry);
        tree->add_original_files(entry);
        host.serve(
            u"form"_s, Response::drive_warning(Response::pattern(8, kSize), Warning { true, method, {}, false }));
        const qsizetype before = host.requests().size();
        QVERIFY(run_job(entry, JobAction::install, settings).succeeded());
        const auto seen = host.requests().mid(before);
        // seen[0] is the request answered with the page, seen[1] the form. QCOMPARE leaves the
        // function on a mismatch, so the indexing below never runs past the list.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].method, method.toUpper());
        QCOMPARE(seen[1].field(u"id"_s), u"form"_s);
        QCOMPARE(seen[1].field(u"export"_s), u"download"_s);
        QCOMPARE(seen[1].field(u"confirm"_s), u"t"_s);
        QCOMPARE(seen[1].field(u"uuid"_s), u"5d0e4a4b-9c1f-4a52-8f47-3c2a1e0b7d66"_s);
        QVERIFY(!seen[1].has_header(u"Cookie"_s));
        if (method == u"post"_s)
            QCOMPARE(seen[1].path, u"/download"_s);
    }

    void mirrors_data()
    {
        QTest::addColumn<Response>("primary");
        // What each mirror serves, in the catalogue's order.
        QTest::addColumn<QList<Response>>("mirrors");
        // The mirror that serves the file (0-based), or -1 when the job fails with `last`.
        QTest::addColumn<int>("served_by");
        // Also used when served_by is -2: the job then fails with this message without having
        // asked any mirror.
        QTest::addColumn<QString>("last");

        // mirrors() writes the digest of seed 9 into the entry. The other file has the same
        // length, so its size cannot give it away and only the digest can.
        const Response good = Response::pattern(9, kSize);
        const Response other = Response::pattern(10, kSize);
        const QString quota = msg("❌ Google Drive má u souboru resources.assets vyčerpaný limit stahování. Zkus to "
                                  "znovu za několik hodin.");
        QTest::newRow("quota, the mirror serves")
            << Response::drive(Refusal::quota) << QList<Response> { good } << 0 << QString();
        QTest::newRow("5xx every time, the mirror serves")
            << Response::bytes("busy").with_status(503) << QList<Response> { good } << 0 << QString();
        QTest::newRow("broken connection every time, the mirror serves")
            << Response::pattern(9, kSize).drop_after(1000) << QList<Response> { good } << 0 << QString();
        QTest::newRow("deleted, the first mirror deleted too, the second serves")
            << Response::drive(Refusal::not_found) << QList<Response> { Response::drive(Refusal::not_found), good } << 1
            << QString();
        // The first mirror answers without an error but with the wrong bytes, so the job has to go
        // on to index 1.
        QTest::newRow("a mirror with other bytes is passed over")
            << Response::drive(Refusal::quota) << QList<Response> { other, good } << 1 << QString();
        QTest::newRow("the only mirror has other bytes: the host's refusal stands")
            << Response::drive(Refusal::quota) << QList<Response> { other } << -1 << quota;
        // The primary does deliver a file, of 100 bytes, so the fault lies in the file and the
        // good mirror must stay unused.
        QTest::newRow("a file too small is no refusal: no mirror asked")
            << Response::pattern(9, 100) << QList<Response> { good } << -2
            << msg("❌ Stažený soubor resources.assets je příliš malý (100\u00A0B).");
    }

    void mirrors()
    {
        QFETCH(Response, primary);
        QFETCH(QList<Response>, mirrors);
        QFETCH(int, served_by);
        QFETCH(QString, last);
        GameEntry entry = single_file_entry(u"primary"_s);
        // Size and digest describe the good file whatever the primary serves; the digest is what
        // lets the job accept or pass over a mirror's bytes.
        entry.size = std::uint64_t(kSize);
        entry.sha256 = TestFileHost::pattern_sha256(9, kSize).toHex().toStdString();
        host.serve(u"primary"_s, primary);
        QStringList names;
        // The number in the name is the index that served_by refers to, and the order of push_back
        // is the order in which the mirrors are to be asked.
        for (qsizetype i = 0; i < mirrors.size(); ++i) {
            names << u"mirror%1"_s.arg(i);
            host.serve(names.back(), mirrors[i]);
            entry.mirrors.push_back(host.download_url(names.back()).toStdString());
        }
        tree->add_game(entry);
        const QString game_file = tree->add_original_files(entry).front();
        const qsizetype before = host.requests().size();

        const JobRecord job = run_job(entry, JobAction::install, settings);
        QVERIFY(!job.timed_out);
        QStringList asked;
        // One id per request, in order. Retries repeat an id, so the checks below look at the last
        // id and at presence, not at the whole list.
        for (const auto &request : host.requests().mid(before))
            asked << request.file_id;
        if (served_by >= 0) {
            QVERIFY2(job.succeeded(), qPrintable(job.messages.join(u'\n')));
            QCOMPARE(TestFileHost::file_sha256(game_file), TestFileHost::pattern_sha256(9, kSize));
            // The log says where the file came from.
            const QString from = host.base_url().mid(8);
            QVERIFY2(job.messages.contains(msg("📥 resources.assets staženo z ") + from + u" (zrcadlo)."_s),
                qPrintable(job.messages.join(u'\n')));
            QCOMPARE(asked.last(), names[served_by]);
            // Mirrors after the one that served are not asked.
            QVERIFY(!asked.contains(u"mirror%1"_s.arg(served_by + 1)));
            return;
        }
        QCOMPARE(job.done, QList<bool> { false });
        QCOMPARE(job.last(), last);
        // For -1 the first mirror must have been asked, for -2 it must not: the comparison covers
        // both kinds of failure.
        QCOMPARE(asked.contains(u"mirror0"_s), served_by == -1);
        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QVERIFY(!tree->marker_exists(entry));
        // Bytes no digest vouches for are not kept for a later attempt.
        if (served_by == -1)
            QVERIFY(!QFileInfo::exists(tree->cache_folder(entry) + u"/resources.assets"_s));
    }

    // A refused third file leaves the first two in the cache; the next attempt asks the host
    // only for the third.
    void wholeFilesAreKeptAcrossAttempts()
    {
        GameEntry entry = catalogue_entry("coffie_simulator");
        std::vector<GameFile> files = get_game_files(entry);
        QCOMPARE(files.size(), std::size_t(3));
        QStringList ids;
        // Seeds 20, 21, 22 and sizes kSize, kSize + 1, kSize + 2 make every file different in
        // content and length, so files swapped between targets would be noticed.
        for (std::size_t i = 0; i < files.size(); ++i) {
            ids << file_id(files[i]);
            files[i].size = std::uint64_t(kSize + qint64(i));
            files[i].sha256 = TestFileHost::pattern_sha256(20 + quint32(i), kSize + qint64(i)).toHex().toStdString();
            host.serve(ids.back(), Response::pattern(20 + quint32(i), kSize + qint64(i)));
        }
        entry.files = files;
        // Replaces the answer set for the third id in the loop; the first two still serve their
        // files.
        host.serve(ids[2], Response::drive(Refusal::quota));
        tree->add_game(entry);
        const QStringList targets = tree->add_original_files(entry);
        // Counts over the host's whole history, so the expected numbers below add up from one
        // attempt to the next.
        const auto asked = [this](const QString &id) {
            const auto all = host.requests();
            return std::count_if(all.begin(), all.end(), [&](const auto &r) { return r.file_id == id; });
        };

        QCOMPARE(run_job(entry, JobAction::install, settings).done, QList<bool> { false });
        QCOMPARE(asked(ids[0]), 1);
        QCOMPARE(asked(ids[1]), 1);

        // Seed 22 and kSize + 2 are what the loop gave the third file, so the bytes now fit the
        // digest in the entry.
        host.serve(ids[2], Response::pattern(22, kSize + 2));
        const JobRecord again = run_job(entry, JobAction::install, settings);
        QVERIFY2(again.succeeded(), qPrintable(again.messages.join(u'\n')));
        QCOMPARE(asked(ids[0]), 1);
        QCOMPARE(asked(ids[1]), 1);
        // Two in all: the refusal in the first attempt and the file in this one.
        QCOMPARE(asked(ids[2]), 2);
        // Two messages, as many as there are files that were not asked for again.
        QCOMPARE(again.starting_with(msg("📦 ")).size(), 2);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(TestFileHost::file_sha256(targets[i]), TestFileHost::pattern_sha256(20 + quint32(i), kSize + i));

        // A cached file that is no longer the catalogue's bytes is fetched again; the others not.
        QCOMPARE(run_job(entry, JobAction::uninstall, settings).done, QList<bool> { true });
        // The damaged copy has exactly the expected kSize bytes, so a check of the length alone
        // would take it for the real file.
        write_file(tree->cache_folder(entry) + u"/StreamingAssets_aa_catalog.json"_s, QByteArray(kSize, 'x'));
        QVERIFY(run_job(entry, JobAction::install, settings).succeeded());
        QCOMPARE(asked(ids[0]), 2);
        // Still one request since the start: the cached copy outlived the uninstall and was used
        // again.
        QCOMPARE(asked(ids[1]), 1);
        QCOMPARE(TestFileHost::file_sha256(targets[0]), TestFileHost::pattern_sha256(20, kSize));
    }

private:
    // Shared by every job of the suite; the tests read it but do not change it after
    // initTestCase().
    net::DownloadSettings settings;
    TestFileHost host;
    // Holds a tree only between init() and cleanup().
    std::unique_ptr<GameTree> tree;
};

// Runs the suite with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DriveTest)
#include "drive_test.moc"
