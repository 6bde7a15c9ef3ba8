// A second start of the application, while a window runs: it ends with exit code 0 and the
// running window comes to the front.

#include "app/single_window.h"
#include "isolated_home.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

class SingleWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    void aSecondStartRaisesTheRunningWindowAndEnds()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        isolate_from_machine(home);
        QWidget window;
        window.showMinimized();
        single_window::bring_forward_on_later_starts(window);
        QVERIFY(window.windowState().testFlag(Qt::WindowMinimized));

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(PREKLADY_APP_PATH), {});
        QVERIFY(second.waitForStarted());
        // The first window answers from this event loop, so wait while it runs.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(window.isVisible());
        QVERIFY(!window.windowState().testFlag(Qt::WindowMinimized));

        // A user of another state folder (another home) starts on its own.
        QTemporaryDir other_home;
        isolate_from_machine(other_home);
        QVERIFY(!single_window::hand_over_to_running_window());
    }
};

QTEST_MAIN(SingleWindowTest)

#include "single_window_test.moc"
