// Another user on the machine listens where a start of the application looks for its running
// window, or a window of this user hangs: the start must neither end on a stranger's word nor
// wait past the handover's limit, and opens a window of its own. The application runs as a
// real child process; the other user's listener runs as "nobody" (setpriv), where the tests run
// as root.

#include "app/single_window.h"
#include "child_process.h"
#include "isolated_folders.h"
#include "qt_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Squat {
    sharedTempName, // another user at the name a start once used in the shared temporary folder
    ownName, // another user's socket, somehow at the start's own name in its own folder
    hungWindow, // a window of this same user that takes no request
};

constexpr char kSetpriv[] = "/usr/bin/setpriv";

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SingleWindowSquatTest final : public QObject
{
    Q_OBJECT

private slots:
    void theStartOpensItsOwnWindowWithinTheLimit_data()
    {
        QTest::addColumn<Squat>("squat");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<bool>("runtime_dir");
        const QString answer = u"answer"_s;
        const QString silent = u"silent"_s;
        QTest::newRow("another user in /tmp, answering; no XDG_RUNTIME_DIR")
            << Squat::sharedTempName << answer << false;
        QTest::newRow("another user in /tmp, silent") << Squat::sharedTempName << silent << true;
        QTest::newRow("another user's socket at the own name, answering") << Squat::ownName << answer << true;
        QTest::newRow("another user's socket at the own name, silent; no XDG_RUNTIME_DIR")
            << Squat::ownName << silent << false;
        QTest::newRow("a window of this user that never answers") << Squat::hungWindow << silent << true;
        QTest::newRow("a peer of this user answering with an endless line")
            << Squat::hungWindow << u"endless"_s << true;
        QTest::newRow("a peer of this user answering with garbage") << Squat::hungWindow << u"garbage"_s << true;
    }

    void theStartOpensItsOwnWindowWithinTheLimit()
    {
        QFETCH(Squat, squat);
        QFETCH(QString, answers);
        QFETCH(bool, runtime_dir);
        const bool other_user = squat != Squat::hungWindow;
        if (other_user && ::geteuid() != 0)
            QSKIP("Another user's listener needs the tests to run as root.");
        if (other_user && !QFileInfo(QString::fromLatin1(kSetpriv)).isExecutable())
            QSKIP("setpriv is not installed.");

        QTemporaryDir home;
        QVERIFY(home.isValid());
        test_support::IsolatedFolders folders(home.path().toStdString());
        if (runtime_dir) {
            QVERIFY(QDir().mkpath(home.path() + u"/run"_s));
            QVERIFY(QFile::setPermissions(
                home.path() + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            folders.set("XDG_RUNTIME_DIR", QString(home.path() + u"/run"_s).toStdString());
        } else {
            folders.set("XDG_RUNTIME_DIR", std::nullopt);
        }
        // Nothing leaves this machine, and the start says how long its look for a window took.
        folders.set("PREKLADY_FILE_HOST", "https://127.0.0.1:9");
        folders.set("QT_LOGGING_RULES", "qt.qpa.*=false;preklady.window.info=true");
        const QString own = single_window::socket_address();
        QVERIFY(!own.isEmpty());

        // The listener's program and folder, where another user can reach them.
        QTemporaryDir squat_dir;
        QVERIFY(squat_dir.isValid());
        QVERIFY(QFile::setPermissions(squat_dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::WriteOther | QFileDevice::ExeOther));
        const QString squatter_program = squat_dir.path() + u"/socket_squatter"_s;
        QVERIFY(QFile::copy(QStringLiteral(SOCKET_SQUATTER_PATH), squatter_program));
        QString bound_at;
        switch (squat) {
        case Squat::sharedTempName:
            bound_at = QDir::tempPath() + u'/' + QFileInfo(own).fileName();
            QFile::remove(bound_at);
            break;
        case Squat::ownName:
            bound_at = squat_dir.path() + u"/s"_s;
            break;
        case Squat::hungWindow:
            bound_at = own;
            break;
        }
        std::vector<std::string> argv { squatter_program.toStdString(), bound_at.toStdString(), answers.toStdString() };
        if (other_user)
            argv.insert(argv.begin(), { kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups" });
        ChildProcess squatter;
        ChildProcess::Options piped;
        piped.stdin_pipe = true;
        piped.stdout_pipe = true;
        QVERIFY(squatter.start(argv, piped));
        std::string line;
        QVERIFY2(squatter.read_line(line, 10000) && line == "listening", line.c_str());
        if (squat == Squat::ownName) {
            // Bound where its user may; the name moves, the socket stays bound to it.
            std::error_code error;
            std::filesystem::rename(bound_at.toStdString(), own.toStdString(), error);
            QVERIFY2(!error, error.message().c_str());
        }

        const QString err_file = home.path() + u"/app.err"_s;
        ChildProcess app;
        ChildProcess::Options options;
        options.stderr_file = err_file.toStdString();
        QVERIFY(app.start({ PREKLADY_APP_PATH }, options));
        static const QRegularExpression looked(u"Looking for a running window took (\\d+) ms"_s);
        QRegularExpressionMatch match;
        QElapsedTimer clock;
        clock.start();
        while (!(match = looked.match(QString::fromUtf8(read_all(err_file)))).hasMatch()) {
            int exit_code = 0;
            // A start that took the stranger's answer for a window's ends here, with no window.
            QVERIFY2(!app.wait(100, exit_code),
                qPrintable(u"the start ended (%1) without a window of its own:\n"_s.arg(exit_code)
                    + QString::fromUtf8(read_all(err_file))));
            QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::fromUtf8(read_all(err_file))));
        }
        const int took_ms = match.captured(1).toInt();
        qInfo() << "the start's look for a running window took" << took_ms << "ms";
        // The waits of the look, measured by the start itself; a little over the limit for the
        // last call that returns at it.
        QVERIFY2(took_ms <= int(single_window::kHandoverLimit.count()) + 300, qPrintable(QString::number(took_ms)));
        if (squat == Squat::hungWindow) {
            // The hung window keeps its name; the start runs on with a window of its own.
            int exit_code = 0;
            QVERIFY(!app.wait(1000, exit_code));
        } else {
            // The start listens at its own name now, and its window answers there.
            QTRY_VERIFY_WITH_TIMEOUT(single_window::hand_over_to_running_window(), 20000);
        }
        app.kill();
        squatter.close_stdin();
        if (squat == Squat::sharedTempName)
            QFile::remove(bound_at);
    }
};

QTEST_GUILESS_MAIN(SingleWindowSquatTest)

#include "single_window_squat_unix_test.moc"
