// Closing the window while a job downloads: the application must end at once, with exit code
// 0, every job thread joined and the game file untouched. The test runs the real window in a
// child process (this same program, started with kChildFlag) and watches it from outside.

#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "child_process.h"
#include "file_host.h"
#include "game_tree.h"
#include "install/core/file_host.h"
#include "install/job_manager.h"
#include "message_box_capture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

constexpr char kChildFlag[] = "--close-while-downloading";

GameEntry test_entry()
{
    return *builtin_catalogue().find("cafe_business_manager");
}

// The child: the application's own start-up and window; one job; the window closed while the
// download is under way. Prints how long the closing took.
int run_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    setup_application(app);
    QElapsedTimer closing;
    {
        MainWindow window;
        if (!QTest::qWaitFor([&window] { return !window.recovering(); }))
            return 9;
        window.show();
        bool asked = false;
        QObject::connect(&window.jobs(), &JobManager::job_progress, &window,
            [&](const QString &, JobAction, const JobMessage &message) {
                if (asked || message.kind != JobMessage::Kind::progress)
                    return;
                asked = true;
                QTimer::singleShot(50, &window, [&] {
                    std::cout << "closing" << std::endl;
                    closing.start();
                    // The player answers the question with "Zavřít".
                    press_in_every_box(u"Zavřít"_s);
                    window.close();
                    QCoreApplication::quit();
                });
            });
        if (window.jobs().start(test_entry(), JobAction::install) == nullptr)
            return 3;
        if (QApplication::exec() != 0)
            return 4;
    }
    std::cout << "closed_ms=" << closing.elapsed() << std::endl;
    return 0;
}

} // namespace

class CloseWhileRunningTest final : public QObject
{
    Q_OBJECT

private slots:
    void closingTheWindowAbandonsTheDownloadAndExitsCleanly()
    {
        TestFileHost host;
        QVERIFY2(host.start(), qPrintable(host.error()));
        host.activate();
        GameTree tree;
        const GameEntry entry = test_entry();
        tree.add_game(entry);
        const QString game_file = tree.add_original_files(entry).front();
        const QString id
            = QString::fromStdString(file_host::file_id_from_link(get_game_files(entry)[0].download_url).value());
        host.serve(id, TestFileHost::Response::pattern(51, 64 << 20).stall_after(3 << 20));

        // Started with fork and exec: QProcess's way of starting children defeats ThreadSanitizer.
        const QString out_file = tree.root() + u"/child.out"_s;
        const QString err_file = tree.root() + u"/child.err"_s;
        ChildProcess child;
        ChildProcess::Options options;
        options.stdout_file = out_file.toStdString();
        options.stderr_file = err_file.toStdString();
        QVERIFY(child.start({ QCoreApplication::applicationFilePath().toStdString(), kChildFlag }, options));
        // The stall limit is 30 s; far less shows that the download was abandoned.
        int exit_code = -1;
        const bool ended = child.wait(60000, exit_code);
        const QString out = QString::fromLocal8Bit(read_file(out_file));
        const QString err = QString::fromLocal8Bit(read_file(err_file));
        QVERIFY2(ended, qPrintable(out + err));
        QVERIFY2(exit_code == 0, qPrintable(u"exit code %1\n"_s.arg(exit_code) + out + err));
        QVERIFY2(out.contains(u"closing"_s), qPrintable(out + err));
        QVERIFY2(!err.contains(u"Destroyed while thread"_s), qPrintable(err));
        const qsizetype at = out.indexOf(u"closed_ms="_s);
        QVERIFY(at >= 0);
        const int closed_ms = out.mid(at + 10).trimmed().toInt();
        QVERIFY2(closed_ms < 10000, qPrintable(out));
        qInfo() << "window closed and jobs joined in" << closed_ms << "ms";

        QCOMPARE(read_file(game_file), GameTree::original_bytes(get_game_files(entry)[0]));
        QVERIFY(!tree.marker_exists(entry));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return run_child(argc, argv);
    QCoreApplication app(argc, argv);
    CloseWhileRunningTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "close_while_running_test.moc"
