// Two windows of the application on one game: one reinstalls (its download is slow), the other
// uninstalls meanwhile. Each job runs in a process of its own (this same program, started with
// a child flag), as two windows would; the second must be refused and the original survive.

#include "child_process.h"
#include "game_tree.h"
#include "install/core/job.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The program is both the test and its children: main looks for these flags before QTest sees the
// arguments.
constexpr char kReinstallFlag[] = "--reinstall-slowly";
constexpr char kUninstallFlag[] = "--uninstall";
// Stands for the downloaded file, so the content of a game file tells whether the translation or
// the original is in place.
const std::string kTranslation = "přeloženo";

// The result of find is dereferenced directly, so this id must exist in the built-in catalogue.
// Parent and child both call this and therefore work on the same game.
GameEntry test_entry()
{
    return *builtin_catalogue().find("cafe_business_manager");
}

// Lets a job run without a network: the download hook writes the translation itself and reports
// success. With slow_download it first announces itself and then stands still.
install_job::Hooks printing_hooks(bool slow_download)
{
    install_job::Hooks hooks;
    // std::endl flushes. Output to a pipe is otherwise held back in a buffer, and the parent would
    // wait for a line the child has not yet let go.
    hooks.send = [](const install_job::Message &message) { std::cout << message.text << std::endl; };
    hooks.download = [slow_download](const std::string &, const std::filesystem::path &dest, const std::string &) {
        if (slow_download) {
            // The download goes on until the test closes this process's input.
            std::cout << "downloading" << std::endl;
            std::string ignored;
            // getline returns at the end of input as well as at a line, so closing the pipe is
            // enough to let the job go on.
            std::getline(std::cin, ignored);
        }
        std::ofstream(dest, std::ios::binary | std::ios::trunc) << kTranslation;
        return install_job::DownloadResult::success();
    };
    return hooks;
}

// The child: one job, its messages on standard output; exit code 0 when it succeeded. A second
// argument is the state folder of another copy of the application.
int run_child(const char *flag, const char *other_state)
{
    // Must be set before the job looks for its state folder. Only the child's environment changes,
    // so the parent keeps its own folder.
    if (other_state != nullptr)
        qputenv("APPDATA", other_state);
    // Anything but the reinstall flag means uninstall; main lets only these two through.
    const bool reinstall = std::strcmp(flag, kReinstallFlag) == 0;
    const bool ok = reinstall ? install_job::run_install(test_entry(), printing_hooks(true))
                              : install_job::run_uninstall(test_entry(), printing_hooks(false));
    return ok ? 0 : 1;
}

// Collects lines until read_line has no more to give. The tests call it before wait(), so that a
// child cannot stall on a full pipe while the parent waits for its exit.
QStringList read_all(ChildProcess &child)
{
    QStringList lines;
    std::string line;
    while (child.read_line(line, 30000))
        lines << QString::fromStdString(line);
    return lines;
}

QByteArray translation_bytes()
{
    return QByteArray::fromStdString(kTranslation);
}

} // namespace

// Each test installs in this process first, then starts a reinstall in a child and holds it inside
// its download. The moment of the clash is therefore set by the test and not left to timing.
class TwoWindowsTest final : public QObject
{
    Q_OBJECT

private slots:
    void anUninstallDuringAReinstallIsRefusedAndTheOriginalSurvives()
    {
        GameTree tree;
        QVERIFY(tree.is_valid());
        const GameEntry entry = test_entry();
        tree.add_game(entry);
        const QString game_file = tree.add_original_files(entry).front();
        const QString backup = game_file + u".backup"_s;
        const QByteArray original = GameTree::original_bytes(get_game_files(entry)[0]);
        // Gives the state both windows start from: the translation in the game file and the
        // original in the backup.
        QVERIFY(install_job::run_install(entry, printing_hooks(false)));
        QCOMPARE(read_file(backup), original);

        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        ChildProcess reinstall;
        ChildProcess::Options slow;
        // The input pipe lets the test decide when the download ends; the output pipe tells when
        // it has begun.
        slow.stdin_pipe = true;
        slow.stdout_pipe = true;
        QVERIFY(reinstall.start({ program, kReinstallFlag }, slow));
        std::string line;
        QStringList reinstall_lines;
        // The line comes from the download hook, so once it is read the reinstall is at work on
        // the game. An uninstall started sooner could get there first. The lines before it are
        // kept for the failure text.
        while (line != "downloading") {
            QVERIFY2(reinstall.read_line(line, 30000), qPrintable(reinstall_lines.join(u'\n')));
            reinstall_lines << QString::fromStdString(line);
        }

        ChildProcess uninstall;
        ChildProcess::Options piped;
        piped.stdout_pipe = true;
        QVERIFY(uninstall.start({ program, kUninstallFlag }, piped));
        const QStringList refused = read_all(uninstall);
        int exit_code = -1;
        QVERIFY(uninstall.wait(30000, exit_code));
        // run_child turns a failed job into 1. The whole output is compared next, so the refusal
        // must be the only thing said.
        QCOMPARE(exit_code, 1);
        QCOMPARE(refused, QStringList { u"❌ Na této hře právě pracuje jiné okno aplikace."_s });
        // The game file holds the translation now, so the backup is where the original survives.
        QCOMPARE(read_file(backup), original);

        // Must come before read_all: the child waits for its input to end, and reading first would
        // leave both sides waiting.
        reinstall.close_stdin();
        reinstall_lines << read_all(reinstall);
        QVERIFY(reinstall.wait(30000, exit_code));
        QVERIFY2(exit_code == 0, qPrintable(reinstall_lines.join(u'\n')));
        QCOMPARE(reinstall_lines.back(), u"🎉 Čeština úspěšně nainstalována!"_s);
        QCOMPARE(read_file(game_file), translation_bytes());
        // The reinstall ran over an already translated file. Had it taken a new backup from that
        // file, the original would be lost.
        QCOMPARE(read_file(backup), original);

        // With the reinstall over, the uninstall runs and brings the original back.
        ChildProcess again;
        QVERIFY(again.start({ program, kUninstallFlag }, piped));
        const QStringList restored = read_all(again);
        QVERIFY(again.wait(30000, exit_code));
        QVERIFY2(exit_code == 0, qPrintable(restored.join(u'\n')));
        QCOMPARE(read_file(game_file), original);
        // A finished uninstall leaves neither the backup nor the marker behind.
        QVERIFY(!QFile::exists(backup));
        QVERIFY(!tree.marker_exists(entry));
    }

    // Two copies of the application with state folders of their own (a Flatpak and a native
    // build, two users of one Steam library) share nothing but the game: its lock is there.
    void aCopyWithAnotherStateFolderIsRefusedWhileTheFirstHoldsTheGame()
    {
        GameTree tree;
        QVERIFY(tree.is_valid());
        const GameEntry entry = test_entry();
        tree.add_game(entry);
        const QString game_file = tree.add_original_files(entry).front();
        const QString backup = game_file + u".backup"_s;
        const QByteArray original = GameTree::original_bytes(get_game_files(entry)[0]);
        QVERIFY(install_job::run_install(entry, printing_hooks(false)));
        // A folder of its own inside the test's tree, so the other copy has no record of the
        // install made above.
        const std::string other_state = QString(tree.root() + u"/other-copy/appdata"_s).toStdString();

        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        ChildProcess reinstall;
        ChildProcess::Options slow;
        slow.stdin_pipe = true;
        slow.stdout_pipe = true;
        QVERIFY(reinstall.start({ program, kReinstallFlag }, slow));
        std::string line;
        while (line != "downloading")
            QVERIFY(reinstall.read_line(line, 30000));

        ChildProcess::Options piped;
        piped.stdout_pipe = true;
        // Both jobs are tried, since either would change the game's files. The last line must be
        // the refusal; any earlier ones serve the failure text.
        for (const char *flag : { kUninstallFlag, kReinstallFlag }) {
            ChildProcess other;
            QVERIFY(other.start({ program, flag, other_state }, piped));
            const QStringList refused = read_all(other);
            int exit_code = -1;
            QVERIFY(other.wait(30000, exit_code));
            QCOMPARE(exit_code, 1);
            QVERIFY2(!refused.isEmpty() && refused.back() == u"❌ Na této hře právě pracuje jiné okno aplikace."_s,
                qPrintable(refused.join(u'\n')));
            // Checked after each refused job, so a change can be traced to the one that made it.
            QCOMPARE(read_file(backup), original);
            QCOMPARE(read_file(game_file), translation_bytes());
        }

        reinstall.close_stdin();
        const QStringList reinstalled = read_all(reinstall);
        int exit_code = -1;
        QVERIFY(reinstall.wait(30000, exit_code));
        QVERIFY2(exit_code == 0, qPrintable(reinstalled.join(u'\n')));

        // The game is free again, but its record is the first copy's: the other copy, which
        // knows nothing of that install, keeps its hands off and says whose it is.
        ChildProcess other;
        QVERIFY(other.start({ program, kUninstallFlag, other_state }, piped));
        const QStringList refused = read_all(other);
        QVERIFY(other.wait(30000, exit_code));
        QCOMPARE(exit_code, 1);
        // The lock is free by now, so this refusal has another cause and another text. What stands
        // in the parentheses is not compared.
        QVERIFY2(!refused.isEmpty() && refused.back().startsWith(u"❌ Hru spravuje jiná instalace aplikace ("_s),
            qPrintable(refused.join(u'\n')));
        QCOMPARE(read_file(backup), original);
        QCOMPARE(read_file(game_file), translation_bytes());
        // The copy that owns it takes it back.
        QVERIFY(install_job::run_uninstall(entry, printing_hooks(false)));
        // The other copy's attempts have not spoiled the first copy's record, which still leads
        // back to the original.
        QCOMPARE(read_file(game_file), original);
    }

    // A killed process cannot clean up after itself, so its hold on the game has to end with it.
    void aLockLeftByAProcessThatDiedDoesNotBlock()
    {
        GameTree tree;
        QVERIFY(tree.is_valid());
        const GameEntry entry = test_entry();
        tree.add_game(entry);
        const QString game_file = tree.add_original_files(entry).front();
        const QByteArray original = GameTree::original_bytes(get_game_files(entry)[0]);
        QVERIFY(install_job::run_install(entry, printing_hooks(false)));

        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        {
            ChildProcess reinstall;
            ChildProcess::Options slow;
            slow.stdin_pipe = true;
            slow.stdout_pipe = true;
            QVERIFY(reinstall.start({ program, kReinstallFlag }, slow));
            std::string line;
            while (line != "downloading")
                QVERIFY(reinstall.read_line(line, 30000));
            // The child is waiting in its download hook at this point, with the reinstall begun
            // and not finished.
            reinstall.kill();
            int exit_code = 0;
            QVERIFY(reinstall.wait(30000, exit_code));
            // run_child returns only 0 or 1, so a negative code shows that the kill ended the
            // process. Starting from 0 makes the check fail unless wait() stores such a code.
            QVERIFY(exit_code < 0);
        }

        ChildProcess uninstall;
        ChildProcess::Options piped;
        piped.stdout_pipe = true;
        QVERIFY(uninstall.start({ program, kUninstallFlag }, piped));
        const QStringList lines = read_all(uninstall);
        int exit_code = -1;
        QVERIFY(uninstall.wait(30000, exit_code));
        QVERIFY2(exit_code == 0, qPrintable(lines.join(u'\n')));
        // The uninstall also has to cope with the reinstall that was cut short, and still find the
        // original.
        QCOMPARE(read_file(game_file), original);
    }
};

int main(int argc, char **argv)
{
    // A child must not reach qExec, or it would run the tests again and start children of its own.
    if (argc > 1 && (std::strcmp(argv[1], kReinstallFlag) == 0 || std::strcmp(argv[1], kUninstallFlag) == 0))
        return run_child(argv[1], argc > 2 ? argv[2] : nullptr);
    QCoreApplication app(argc, argv);
    TwoWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "two_windows_test.moc"
