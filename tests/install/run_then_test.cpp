// Work run off the interface thread: where its result arrives, when it is dropped, and that a
// work that never ends does not keep the application from ending (a child process, this same
// program started with kChildFlag, watched from outside).

#include "child_process.h"
#include "install/run_then.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr char kChildFlag[] = "--hang-then-quit";

// The child: one work that sleeps for ever, then a second that must still get its turn and
// deliver; then the application ends, the first still asleep.
int run_child(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    async::run_then(
        &app, [] { QThread::sleep(1000000); }, [] {});
    async::run_then(
        &app, [] { return 7; },
        [&app](int value) {
            std::printf("delivered %d\n", value);
            std::fflush(stdout);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    return app.exec();
}

// What a work and its callback saw, for a context on one thread or another.
struct Seen {
    QObject context;
    std::atomic<QThread *> work_thread { nullptr };
    std::atomic<QThread *> done_thread { nullptr };
    std::atomic<int> value { 0 };
    std::atomic<bool> void_done { false };
};
std::atomic<Seen *> asked { nullptr };

// Counts down when destroyed, wherever that happens: tells the test that nothing holds the
// callback any more.
struct Gone {
    QSemaphore *semaphore;
    ~Gone() { semaphore->release(); }
};

} // namespace

class RunThenTest final : public QObject
{
    Q_OBJECT

private slots:
    void result_arrives_on_the_context_thread_data()
    {
        QTest::addColumn<bool>("context_on_own_thread");
        QTest::newRow("interface thread") << false;
        QTest::newRow("another thread") << true;
    }

    void result_arrives_on_the_context_thread()
    {
        QFETCH(bool, context_on_own_thread);
        QThread other;
        Seen seen;
        if (context_on_own_thread) {
            other.start();
            seen.context.moveToThread(&other);
        }
        // Asked for on the context's own thread, as the page or the window asks. The lambda
        // holds nothing: what it needs crosses through an atomic, which a thread checker
        // follows, not through Qt's queue.
        asked.store(&seen, std::memory_order_release);
        QMetaObject::invokeMethod(
            &seen.context,
            [] {
                Seen *s = asked.load(std::memory_order_acquire);
                async::run_then(
                    &s->context,
                    [s] {
                        s->work_thread = QThread::currentThread();
                        return std::make_unique<int>(42); // a result that cannot be copied
                    },
                    [s](std::unique_ptr<int> result) {
                        s->done_thread = QThread::currentThread();
                        s->value = *result;
                    });
                async::run_then(
                    &s->context, [] {}, [s] { s->void_done = true; });
            },
            context_on_own_thread ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
        QTRY_COMPARE(seen.value.load(), 42);
        QTRY_VERIFY(seen.void_done.load());
        QCOMPARE(seen.done_thread.load(), context_on_own_thread ? &other : QThread::currentThread());
        QVERIFY(seen.work_thread.load() != QThread::currentThread());
        QVERIFY(seen.work_thread.load() != &other);
        if (context_on_own_thread) {
            other.quit();
            other.wait();
        }
    }

    void result_is_dropped_when_the_context_goes_first_data()
    {
        QTest::addColumn<bool>("gone_before_work_ends");
        QTest::newRow("gone while working") << true;
        QTest::newRow("gone with the result queued") << false;
    }

    void result_is_dropped_when_the_context_goes_first()
    {
        QFETCH(bool, gone_before_work_ends);
        auto context = std::make_unique<QObject>();
        QSemaphore release_work;
        QSemaphore work_ended;
        QSemaphore callback_gone;
        bool called = false;
        async::run_then(
            context.get(),
            [&] {
                release_work.acquire();
                work_ended.release();
                return 1;
            },
            [&called, gone = std::make_shared<Gone>(Gone { &callback_gone })](int) { called = true; });
        if (gone_before_work_ends) {
            context.reset();
            release_work.release();
        } else {
            release_work.release();
            QVERIFY(work_ended.tryAcquire(1, 5000));
            // The result is posted just after the work returns; let it reach the queue (a sleep,
            // not a wait that would deliver it).
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            context.reset();
        }
        QVERIFY(callback_gone.tryAcquire(1, 5000));
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    void a_hung_work_does_not_keep_the_application_from_ending()
    {
        ChildProcess child;
        ChildProcess::Options options;
        options.stdout_pipe = true;
        QVERIFY(child.start({ QCoreApplication::applicationFilePath().toStdString(), kChildFlag }, options));
        std::string line;
        QVERIFY(child.read_line(line, 10000));
        QCOMPARE(line, std::string("delivered 7"));
        int exit_code = -1;
        QVERIFY2(child.wait(10000, exit_code), "the application waited for a work that never ends");
        QCOMPARE(exit_code, 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return run_child(argc, argv);
    QCoreApplication app(argc, argv);
    RunThenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "run_then_test.moc"
