// A job held up inside the system (a copy to a drive that stopped answering) must not keep the
// process alive when its window closes: the window gives its jobs a few seconds, then the process
// ends, its game lock with it, and the next start takes back what the job left half done.
// The real window runs in a child process (this same program, started with kChildFlag); the
// test stops the job's thread from outside with ptrace, just as it is about to rename the second
// translated file over its game file, where nothing inside the application can wake it.
// In a test run the same end is a fault: a suite whose job never ends must not pass for it.

#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "child_process.h"
#include "file_host.h"
#include "game_tree.h"
#include "install/core/file_host.h"
#include "install/core/job.h"
#include "install/install_worker.h"
#include "install/job_manager.h"
#include "message_box_capture.h"
#include "platform/file_lock.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <semaphore>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char kChildFlag[] = "--exit-while-stuck";
constexpr char kStartAgainFlag[] = "--start-again";
constexpr char kTestRunFlag[] = "--stuck-in-a-test-run";

// Well above JobManager::kShutdownLimit, well below the test's own time-out.
constexpr int kEndBoundMs = 15000;

GameEntry test_entry()
{
    // Three files replaced in the game's own folder: stopped at the second, the game is a mixture.
    return *builtin_catalogue().find("coffie_simulator");
}

// Straight to the descriptor: the job's thread and the interface thread both write, and the
// parent reads lines.
void say(const std::string &line)
{
    const std::string text = line + '\n';
    [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
}

// The child: the application's own start-up and window, one install. The job's thread says who
// it is and waits before its job until the parent has hold of it ("go"); "close" closes the
// window. "closed" is printed only if the window's end came back, which a stuck job must not
// allow: the process is to end inside the shutdown.
int run_child(int argc, char **argv)
{
    // As the program runs for a player, whatever the test run set.
    qunsetenv(JobManager::kStuckJobAbortsEnv);
    QApplication app(argc, argv);
    setup_application(app);
    std::binary_semaphore go(0);
    {
        MainWindow window;
        if (!QTest::qWaitFor([&window] { return !window.recovering(); }))
            return 9;
        window.show();
        QObject::connect(&window.jobs(), &JobManager::job_created, &window, [&go](InstallWorker *job) {
            QObject::connect(
                job, &QThread::started, job,
                [&go] {
                    say("job_thread " + std::to_string(::getpid()) + ' ' + std::to_string(::gettid()));
                    go.acquire();
                },
                Qt::DirectConnection);
        });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        std::string pending;
        const auto close_window = [&window] {
            say("closing");
            press_in_every_box(QStringLiteral("Zavřít"));
            window.close();
            QCoreApplication::quit();
        };
        QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
            char chunk[256];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                input.setEnabled(false);
                close_window();
                return;
            }
            pending.append(chunk, std::size_t(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line == "go")
                    go.release();
                else if (line == "close")
                    close_window();
            }
        });
        if (window.jobs().start(test_entry(), JobAction::install) == nullptr)
            return 3;
        if (QApplication::exec() != 0)
            return 4;
    }
    say("closed");
    return 0;
}

// The child of a test run: a window whose one job never gets past its start, closed at once.
int run_stuck_in_a_test_run(int argc, char **argv)
{
    qputenv(JobManager::kStuckJobAbortsEnv, "1");
    QApplication app(argc, argv);
    setup_application(app);
    std::binary_semaphore never(0);
    {
        MainWindow window;
        if (!QTest::qWaitFor([&window] { return !window.recovering(); }))
            return 9;
        window.show();
        QObject::connect(&window.jobs(), &JobManager::job_created, &window, [&never](InstallWorker *job) {
            QObject::connect(
                job, &QThread::started, job, [&never] { never.acquire(); }, Qt::DirectConnection);
        });
        if (window.jobs().start(test_entry(), JobAction::install) == nullptr)
            return 3;
        say("closing");
        press_in_every_box(QStringLiteral("Zavřít"));
        window.close();
    }
    say("closed");
    return 0;
}

// The next start: the window's own start-up, which settles what an ended process left.
int run_start_again(int argc, char **argv)
{
    QApplication app(argc, argv);
    setup_application(app);
    MainWindow window;
    if (!QTest::qWaitFor([&window] { return !window.recovering(); }))
        return 9;
    window.show();
    QCoreApplication::processEvents();
    say("started");
    return 0;
}

// A C string of the traced process, read a page at a time (the string may end just before an
// unmapped page).
std::optional<std::string> read_string(pid_t pid, std::uint64_t address)
{
    std::string text;
    const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    while (text.size() < 8192) {
        char chunk[4096];
        const std::size_t want = std::min<std::uint64_t>(sizeof chunk, page - address % page);
        iovec local { chunk, want };
        iovec remote { reinterpret_cast<void *>(address), want };
        const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (n <= 0)
            return std::nullopt;
        const char *end = static_cast<const char *>(std::memchr(chunk, '\0', std::size_t(n)));
        text.append(chunk, end ? std::size_t(end - chunk) : std::size_t(n));
        if (end)
            return text;
        address += std::uint64_t(n);
    }
    return std::nullopt;
}

// The new name of a rename system call at its entry; nothing for any other call.
std::optional<std::uint64_t> rename_destination(const __ptrace_syscall_info &info)
{
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
        return std::nullopt;
#ifdef SYS_rename
    if (info.entry.nr == SYS_rename)
        return info.entry.args[1];
#endif
    if (info.entry.nr == SYS_renameat || info.entry.nr == SYS_renameat2)
        return info.entry.args[3];
    return std::nullopt;
}

// One thread of the child under ptrace (seized, never the whole process). Whatever the test's
// outcome, the destructor leaves nothing traced behind: a thread still held is ended with its
// process and reaped here, so that the child itself can be reaped.
class ThreadTrace final
{
public:
    ThreadTrace(pid_t pid, pid_t tid)
        : pid_(pid)
        , tid_(tid)
    {
        sigemptyset(&child_signal_);
        sigaddset(&child_signal_, SIGCHLD);
        // Stops are awaited with sigtimedwait: SIGCHLD stays pending instead of being dropped.
        pthread_sigmask(SIG_BLOCK, &child_signal_, &old_mask_);
    }
    ~ThreadTrace()
    {
        if (attached_) {
            ::kill(pid_, SIGKILL);
            wait_for_end(10000);
        }
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    ThreadTrace(const ThreadTrace &) = delete;
    ThreadTrace &operator=(const ThreadTrace &) = delete;

    // Takes hold of the thread and stops it; empty when done, else why not.
    std::string seize()
    {
        if (::ptrace(PTRACE_SEIZE, tid_, nullptr, reinterpret_cast<void *>(std::intptr_t(PTRACE_O_TRACESYSGOOD))) != 0)
            return std::string("ptrace(PTRACE_SEIZE) is not permitted here: ") + std::strerror(errno);
        attached_ = true;
        if (::ptrace(PTRACE_INTERRUPT, tid_, nullptr, nullptr) != 0)
            return std::string("PTRACE_INTERRUPT: ") + std::strerror(errno);
        int status = 0;
        if (!next_stop(status, 10000) || !WIFSTOPPED(status) || (status >> 16) != PTRACE_EVENT_STOP)
            return "the job's thread did not stop when asked";
        return {};
    }

    // Lets the thread run until, for the `nth` time, it is about to rename a file over one of
    // `destinations`, and leaves it stopped there, inside that system call. Empty when done.
    std::string run_until_rename_over(const QStringList &destinations, int nth, int timeout_ms)
    {
        QElapsedTimer since;
        since.start();
        QStringList renamed;
        int signal = 0;
        while (true) {
            if (::ptrace(PTRACE_SYSCALL, tid_, nullptr, reinterpret_cast<void *>(std::intptr_t(signal))) != 0)
                return std::string("PTRACE_SYSCALL: ") + std::strerror(errno);
            signal = 0;
            int status = 0;
            const int left = timeout_ms - int(since.elapsed());
            if (!next_stop(status, std::max(left, 0)))
                return "the job did not get to the second game file in time; renames seen: "
                    + renamed.join(u", "_s).toStdString();
            if (!WIFSTOPPED(status))
                return "the job's thread ended before its second game file; renames seen: "
                    + renamed.join(u", "_s).toStdString();
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info {};
                if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid_, reinterpret_cast<void *>(sizeof info), &info) <= 0)
                    return std::string("PTRACE_GET_SYSCALL_INFO: ") + std::strerror(errno);
                const auto address = rename_destination(info);
                if (!address)
                    continue;
                const auto name = read_string(pid_, *address);
                if (!name)
                    return "the name of a rename could not be read";
                renamed << QString::fromStdString(*name);
                if (destinations.contains(renamed.back()) && --nth == 0)
                    return {};
            } else if ((status >> 16) == 0) {
                signal = WSTOPSIG(status); // a signal on its way to the thread: deliver it
            }
        }
    }

    // Waits for the thread (and so its process) to end, leaving it held meanwhile; false when it
    // still runs.
    bool wait_for_end(int timeout_ms)
    {
        QElapsedTimer since;
        since.start();
        int status = 0;
        while (attached_) {
            if (!next_stop(status, std::max(0, timeout_ms - int(since.elapsed()))))
                return false;
        }
        return true;
    }

private:
    // The thread's next stop or its end (attached_ false then); false on time-out.
    bool next_stop(int &status, int timeout_ms)
    {
        QElapsedTimer since;
        since.start();
        while (true) {
            const pid_t done = ::waitpid(tid_, &status, __WALL | WNOHANG);
            if (done == tid_) {
                if (WIFEXITED(status) || WIFSIGNALED(status))
                    attached_ = false;
                return true;
            }
            if (done < 0 && errno != EINTR) {
                attached_ = false;
                status = 0;
                return true;
            }
            const qint64 left = timeout_ms - since.elapsed();
            if (left <= 0)
                return false;
            const timespec wait { 0, long(std::min<qint64>(left, 10)) * 1000000 };
            ::sigtimedwait(&child_signal_, nullptr, &wait);
        }
    }

    pid_t pid_;
    pid_t tid_;
    bool attached_ = false;
    sigset_t child_signal_ {};
    sigset_t old_mask_ {};
};

// Every file under `folder` whose name holds ".preklady-": a temporary copy or a file kept for
// undoing, neither of which may outlive its job.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().contains(u".preklady-"_s))
            found << path;
    }
    return found;
}

platform::FileLock::Outcome try_game_lock(const QString &game_folder)
{
    platform::FileLock lock;
    std::error_code error;
    return lock.try_lock(install_job::game_lock_path(game_folder.toStdString()), error);
}

} // namespace

class ExitWhileStuckTest final : public QObject
{
    Q_OBJECT

private slots:
    void aJobStuckInTheSystemDoesNotKeepTheProcessAlive()
    {
        TestFileHost host;
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
        GameTree tree;
        const GameEntry entry = test_entry();
        tree.add_game(entry);
        const QStringList game_files = tree.add_original_files(entry);
        const QString folder = tree.game_folder(entry);
        const std::vector<GameFile> files = get_game_files(entry);
        QList<QByteArray> translations;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const QString id = QString::fromStdString(file_host::file_id_from_link(files[i].download_url).value());
            host.serve(id, TestFileHost::Response::pattern(quint32(70 + i), 256 << 10));
            translations << TestFileHost::pattern(quint32(70 + i), 256 << 10);
        }
        const auto translated_count = [&] {
            int count = 0;
            for (qsizetype i = 0; i < game_files.size(); ++i)
                count += read_file(game_files[i]) == translations[i] ? 1 : 0;
            return count;
        };
        const auto original_count = [&] {
            int count = 0;
            for (qsizetype i = 0; i < game_files.size(); ++i)
                count += read_file(game_files[i]) == GameTree::original_bytes(files[std::size_t(i)]) ? 1 : 0;
            return count;
        };

        // Started with fork and exec: QProcess's way of starting children defeats ThreadSanitizer.
        const QString err_file = tree.root() + u"/child.err"_s;
        ChildProcess child;
        ChildProcess::Options options;
        options.stdin_pipe = true;
        options.stdout_pipe = true;
        options.stderr_file = err_file.toStdString();
        QVERIFY(child.start({ QCoreApplication::applicationFilePath().toStdString(), kChildFlag }, options));
        std::string line;
        QVERIFY2(child.read_line(line, 60000) && line.starts_with("job_thread "),
            qPrintable(QString::fromStdString(line) + QString::fromLocal8Bit(read_file(err_file))));
        const QStringList ids = QString::fromStdString(line).split(u' ');
        QCOMPARE(ids.size(), 3);
        const pid_t pid = ids[1].toInt();
        const pid_t tid = ids[2].toInt();

        ThreadTrace trace(pid, tid);
        if (const std::string why = trace.seize(); !why.empty()) {
            child.kill();
            QSKIP(why.c_str());
        }
        QVERIFY(child.write_stdin("go\n"));
        const std::string stopped = trace.run_until_rename_over(game_files, 2, 60000);
        QVERIFY2(stopped.empty(), stopped.c_str());

        // Held just before its second game file: the game is a mixture, the journal says so,
        // the copy waits beside its game file, and the game is locked.
        QCOMPARE(translated_count(), 1);
        QCOMPARE(original_count(), int(game_files.size()) - 1);
        QVERIFY(install_job::has_unfinished_job(entry));
        QVERIFY(!leftovers(folder).isEmpty());
        QCOMPARE(try_game_lock(folder), platform::FileLock::Outcome::busy);

        QElapsedTimer closing;
        closing.start();
        QVERIFY(child.write_stdin("close\n"));
        const bool ended = trace.wait_for_end(kEndBoundMs);
        const qint64 took = closing.elapsed();
        QVERIFY2(ended,
            qPrintable(u"the process still runs %1 ms after its window closed\n"_s.arg(took)
                + QString::fromLocal8Bit(read_file(err_file))));
        int exit_code = -1;
        QVERIFY(child.wait(5000, exit_code));
        QStringList said;
        while (child.read_line(line, 1000))
            said << QString::fromStdString(line);
        const QString report = said.join(u'\n') + u'\n' + QString::fromLocal8Bit(read_file(err_file));
        QVERIFY2(exit_code == 0, qPrintable(u"exit code %1\n"_s.arg(exit_code) + report));
        QVERIFY2(said.contains(u"closing"_s) && !said.contains(u"closed"_s), qPrintable(report));
        // The window gave the job its time before it let go, and not much more.
        QVERIFY2(took >= std::chrono::milliseconds(JobManager::kShutdownLimit).count() - 500,
            qPrintable(u"ended %1 ms after the close\n"_s.arg(took) + report));
        qInfo() << "the process ended" << took << "ms after its window closed";

        QCOMPARE(try_game_lock(folder), platform::FileLock::Outcome::held);
        QVERIFY(install_job::has_unfinished_job(entry));

        // The next start settles it: the game whole, as it was or fully translated, and
        // nothing of the job left.
        ChildProcess again;
        ChildProcess::Options again_options;
        again_options.stdout_pipe = true;
        again_options.stderr_file = err_file.toStdString();
        QVERIFY(again.start({ QCoreApplication::applicationFilePath().toStdString(), kStartAgainFlag }, again_options));
        QVERIFY2(
            again.read_line(line, 60000) && line == "started", qPrintable(QString::fromLocal8Bit(read_file(err_file))));
        QVERIFY(again.wait(30000, exit_code));
        QCOMPARE(exit_code, 0);

        QVERIFY(!install_job::has_unfinished_job(entry));
        QCOMPARE(leftovers(folder), QStringList());
        const bool all_original = original_count() == game_files.size();
        const bool all_translated = translated_count() == game_files.size();
        QVERIFY2(all_original || all_translated, "the game is left a mixture");
        QCOMPARE(tree.marker_exists(entry), all_translated);
    }

    // The same stuck job in a test run: the process aborts after the limit and says which job.
    void aStuckJobFailsATestRunLoudly()
    {
        GameTree tree;
        tree.add_game(test_entry());
        tree.add_original_files(test_entry());
        const QString err_file = tree.root() + u"/child.err"_s;
        ChildProcess child;
        ChildProcess::Options options;
        options.stdout_pipe = true;
        options.stderr_file = err_file.toStdString();
        QElapsedTimer closing;
        QVERIFY(child.start({ QCoreApplication::applicationFilePath().toStdString(), kTestRunFlag }, options));
        std::string line;
        QVERIFY2(
            child.read_line(line, 60000) && line == "closing", qPrintable(QString::fromLocal8Bit(read_file(err_file))));
        closing.start();
        int exit_code = 0;
        QVERIFY(child.wait(kEndBoundMs, exit_code));
        const qint64 took = closing.elapsed();
        QStringList said;
        while (child.read_line(line, 1000))
            said << QString::fromStdString(line);
        const QString errors = QString::fromLocal8Bit(read_file(err_file));
        QVERIFY2(exit_code != 0, qPrintable(said.join(u'\n') + u'\n' + errors));
        QVERIFY2(!said.contains(u"closed"_s), qPrintable(said.join(u'\n')));
        QVERIFY2(errors.contains(u"The install job of coffie_simulator did not end within 5 s of the shutdown"_s),
            qPrintable(errors));
        QVERIFY2(took >= std::chrono::milliseconds(JobManager::kShutdownLimit).count() - 500,
            qPrintable(u"ended %1 ms after the close"_s.arg(took)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return run_child(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kStartAgainFlag) == 0)
        return run_start_again(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kTestRunFlag) == 0)
        return run_stuck_in_a_test_run(argc, argv);
    QCoreApplication app(argc, argv);
    ExitWhileStuckTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "exit_while_stuck_unix_test.moc"
