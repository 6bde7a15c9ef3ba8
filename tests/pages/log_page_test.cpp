/*
 * Checks the log page against the window's log_history: entries are stored oldest first and shown
 * newest first, as plain text. show_log() builds a page from the history as it is at that moment
 * and puts it in content_widget, so a test that changes the history has to call it again, or clear
 * the log, to see the change. The later tests fill the history through add_log() and through real
 * jobs instead of setting it directly, which also covers the time and game name put before a
 * message.
 */
#include "app/mainwindow.h"
#include "catalogue/catalogue.h"
#include "install/job_manager.h"
#include "message_box_capture.h"
#include "page_test_support.h"
#include "pages/log_page.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The texts of the page's rows, top to bottom.
QStringList row_texts(const QWidget *page)
{
    QStringList texts;
    // A row without a label still adds an empty string, so the number of texts equals the number
    // of rows.
    for (const QFrame *row : page->findChildren<QFrame *>(u"log_row"_s)) {
        const QLabel *label = row->findChild<QLabel *>();
        texts.append(label ? label->text() : QString());
    }
    return texts;
}

bool shows_empty_line(const QWidget *page)
{
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text() == u"Žádné záznamy."_s)
            return true;
    }
    return false;
}

} // namespace

// The tests build their own MainWindow, so log entries do not carry over from one to the next.
class LogPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyLog();
    void newestFirstAsPlainSnapshot();
    void clearingShowsAFreshPage();
    void addedMessagesAreStamped();
    void jobMessagesReachTheLog();

private:
    // Has to come before folders_, because members are destroyed in reverse order and the
    // directory must go last.
    QTemporaryDir home_;
    std::optional<test_support::IsolatedFolders> folders_;
};

void LogPageTest::initTestCase()
{
    QVERIFY(home_.isValid());
    folders_.emplace(home_.path().toStdString());
    apply_theme(*qApp);
}

void LogPageTest::emptyLog()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_log();
    QVERIFY(qobject_cast<LogPage *>(window.content_widget));
    QVERIFY(shows_empty_line(window.content_widget));
    // The notice about no entries is a label outside the rows, so it must not be counted as one.
    QVERIFY(row_texts(window.content_widget).isEmpty());
    QVERIFY(button_with_text(window.content_widget, u"Vymazat log"_s));
}

void LogPageTest::newestFirstAsPlainSnapshot()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // The middle entry holds tags and an entity, which must come out letter by letter and not as
    // bold text and "&".
    window.log_history = { u"A"_s, u"B <b>tučně</b> &amp;"_s, u"C"_s };
    window.show_log();
    QWidget *page = window.content_widget;
    // The parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(row_texts(page), (QStringList { u"C"_s, u"B <b>tučně</b> &amp;"_s, u"A"_s }));
    QVERIFY(!shows_empty_line(page));
    for (const QFrame *row : page->findChildren<QFrame *>(u"log_row"_s))
        QCOMPARE(row->findChild<QLabel *>()->textFormat(), Qt::PlainText);

    // What is added while the page is shown waits for the next page.
    window.log_history.append(u"D"_s);
    QCOMPARE(row_texts(page).size(), 3);
    window.show_log();
    QCOMPARE(row_texts(window.content_widget).first(), u"D"_s);
}

void LogPageTest::clearingShowsAFreshPage()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    window.log_history = { u"A"_s, u"B"_s };
    // Reached through the sidebar, as the user does.
    QPushButton *log_item = button_with_text(window.sidebar(), u"  🗒  Log"_s);
    QVERIFY(log_item);
    QTest::mouseClick(log_item, Qt::LeftButton);
    // Carries out deletions already waiting, so the flush further down tells about the page opened
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A QPointer turns null when its widget is deleted, which lets the test tell a page waiting
    // for deletion from one already gone.
    QPointer<QWidget> old_page = window.content_widget;
    QCOMPARE(row_texts(old_page).size(), 2);

    // The button sits on the page that its own click replaces, so deleting that page at once would
    // destroy the sender in the middle of its signal.
    QTest::mouseClick(button_with_text(old_page, u"Vymazat log"_s), Qt::LeftButton);
    QVERIFY(window.log_history.isEmpty());
    QCOMPARE(window.active_filter, u"log"_s);
    QVERIFY(window.content_widget != old_page);
    QVERIFY(shows_empty_line(window.content_widget));
    QVERIFY(row_texts(window.content_widget).isEmpty());
    // The new page must take the old one's place in the layout, at index 1, and not be added
    // behind it.
    QCOMPARE(window.body_layout->itemAt(1)->widget(), window.content_widget);
    QVERIFY(window.detail_panel->isHidden());
    // The pressed page survives its own handler and goes once the event loop runs.
    QVERIFY(old_page);
    // Deferred deletions are sent by hand because the test does not return to the event loop here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old_page);
    // The sidebar still highlights "Log".
    QVERIFY(button_with_text(window.sidebar(), u"  🗒  Log"_s)->styleSheet().contains(u"#f5c400"_s));

    // Pressing it on the empty page shows the same empty page again.
    old_page = window.content_widget;
    QTest::mouseClick(button_with_text(old_page, u"Vymazat log"_s), Qt::LeftButton);
    QVERIFY(window.content_widget != old_page);
    QVERIFY(shows_empty_line(window.content_widget));
    QVERIFY(window.log_history.isEmpty());
}

void LogPageTest::addedMessagesAreStamped()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.add_log(u"Coffie Simulator"_s, u"⬇ Stahuji StreamingAssets/aa/catalog.json..."_s);
    window.add_log(u"Coffie Simulator"_s, u"❌ Chyba: <disk> plný"_s);
    window.show_log();
    const QStringList rows = row_texts(window.content_widget);
    // Also guards rows[0] and rows[1] below, since QCOMPARE leaves the test when the size differs.
    QCOMPARE(rows.size(), 2);
    // Anchored at both ends, so the row is the time, the name and the message with nothing added,
    // and "<disk>" must come through unescaped. This message was added second and is therefore
    // expected in rows[0].
    const QRegularExpression failure(u"^\\d\\d:\\d\\d:\\d\\d · Coffie Simulator · ❌ Chyba: <disk> plný$"_s);
    const QRegularExpression download(
        u"^\\d\\d:\\d\\d:\\d\\d · Coffie Simulator · ⬇ Stahuji StreamingAssets/aa/catalog\\.json\\.\\.\\.$"_s);
    QVERIFY2(failure.match(rows[0]).hasMatch(), qPrintable(rows[0]));
    QVERIFY2(download.match(rows[1]).hasMatch(), qPrintable(rows[1]));
}

void LogPageTest::jobMessagesReachTheLog()
{
    // The pointer is kept after the loop, so the catalogue's entries have to stay in place until
    // both jobs are done.
    const GameEntry *coffie = nullptr;
    for (const GameEntry &game : builtin_catalogue().games) {
        if (game.id == "coffie_simulator")
            coffie = &game;
    }
    QVERIFY(coffie);

    // Steam is nowhere to be found here, so both jobs end after their search; the install's
    // failure box is answered at once.
    MessageBoxCapture boxes(QDialog::Rejected);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QSignalSpy finished(&window.jobs(), &JobManager::job_done);
    QVERIFY(window.jobs().start(*coffie, JobAction::install));
    // wait() counts signals that arrive after it is called, so job_done has to come through the
    // event loop and not from inside start(). The second job starts once the first has reported
    // its end.
    QVERIFY(finished.wait(10000));
    QVERIFY(window.jobs().start(*coffie, JobAction::uninstall));
    QVERIFY(finished.wait(10000));

    window.show_log();
    QStringList rows = row_texts(window.content_widget);
    const QRegularExpression stamp(u"^\\d\\d:\\d\\d:\\d\\d · Coffie Simulator · "_s);
    // The time differs from run to run, so the prefix is checked by pattern and cut off in place,
    // leaving texts that can be compared exactly.
    for (QString &row : rows) {
        QVERIFY2(stamp.match(row).hasMatch(), qPrintable(row));
        row.remove(stamp);
    }
    // Newest first: the upper two rows come from the uninstall and the lower two from the install,
    // with the failure above the search that led to it.
    QCOMPARE(rows,
        (QStringList { u"❌ Hra nenalezena."_s, u"🔍 Hledám hru..."_s, u"❌ Hra nebyla nalezena ve Steam knihovně."_s,
            u"🔍 Hledám hru v Steam knihovně..."_s }));
}

QTEST_MAIN(LogPageTest)
#include "log_page_test.moc"
