/*
 * Tests the news page in three ways: as it looks on opening, as it draws a given document, and as
 * it fetches one from a local test host. describe() turns the page's layout into a list of short
 * strings, so a whole page, styles included, is compared in one step. Drawing cases open the page
 * and hand it a document directly; fetching cases set the host's address and its answer before
 * they build the window, then let the event loop run until the page settles. Leaving, reopening
 * and closing are judged by QPointers turning null and by the number of requests the host has
 * seen. init() puts address and time-out back before each row, so a case that needs others sets
 * them itself.
 */
#include "app/mainwindow.h"
#include "catalogue/app_settings.h"
#include "file_host.h"
#include "isolated_folders.h"
#include "online/document_fetch.h"
#include "online_test_support.h"
#include "qt_environment.h"
#include "theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

#if defined(__SANITIZE_THREAD__)
// The test host is a child process started after Qt's own threads exist. Its child only runs
// exec, so ThreadSanitizer's refusal to go on after a fork in a threaded process does not
// apply. Weak, so that a shared definition elsewhere wins.
extern "C" __attribute__((weak)) const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
#endif

// Lets a response be a column of a data table, as failedFetchSaysSoAndRetries_data() uses it.
Q_DECLARE_METATYPE(TestFileHost::Response)

namespace {

// describe() tells title and date labels apart by these exact sheets, so a change of style on the
// page shows up as an "unexpected label" line.
const QString kTitleSheet = u"font-size: 22px; font-weight: 900; color: #f5c400; margin-bottom: 16px;"_s;
const QString kDateSheet
    = u"color: #555577; font-size: 11px; font-weight: 700; letter-spacing: 1px; margin-top: 12px; margin-bottom: 4px;"_s;

QJsonValue json(const QString &text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A mistyped fixture aborts the run; otherwise it would become an empty document and could
    // pass for an empty page.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture");
    // QJsonDocument holds an array or an object. The cases with a bare string or null at the top
    // level therefore build their QJsonValue themselves.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// One line per layout item: "title", "loading", "date <text>", "<symbol> <colour> <text>" for a
// change row (checked to be followed by its 4-pixel gap), "stretch" for the closing stretch.
QStringList describe(QVBoxLayout *layout)
{
    // Whatever is not recognised gets a line of its own instead of being skipped, so a comparison
    // fails and its output names the odd item.
    QStringList lines;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Covers both the closing stretch and fixed gaps. A gap that follows a change row is
        // consumed together with the row further down, so "spacing" appears just for a gap in
        // another place.
        if (QSpacerItem *spacer = item->spacerItem()) {
            lines << (spacer->expandingDirections() & Qt::Vertical ? u"stretch"_s : u"spacing"_s);
            continue;
        }
        QWidget *widget = item->widget();
        // Labels must be tried before the rows: QLabel derives from QFrame, so the cast to QFrame
        // below would accept them too.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->styleSheet() == kTitleSheet && label->text() == u"📰 Novinky"_s)
                lines << u"title"_s;
            else if (label->styleSheet() == kDateSheet && label->textFormat() == Qt::PlainText)
                lines << u"date "_s + label->text();
            else if (label->text() == u"⏳ Načítám novinky..."_s
                && label->styleSheet() == u"color: #555577; font-size: 13px;"_s)
                lines << u"loading"_s;
            else if (label->text() == u"⚠ Novinky se nepodařilo načíst."_s)
                lines << u"failed"_s;
            else
                lines << u"unexpected label "_s + label->text();
            continue;
        }
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            lines << (button->text() == u"⟳ Zkusit znovu"_s ? u"retry"_s : u"unexpected button"_s);
            continue;
        }
        auto *row = qobject_cast<QFrame *>(widget);
        auto *row_layout = row ? qobject_cast<QHBoxLayout *>(row->layout()) : nullptr;
        // The four items are the coloured strip, the symbol, the text and a closing spacer.
        if (!row_layout || row_layout->count() != 4
            || row->styleSheet() != u"QFrame { background: #1e1e3a; border-radius: 6px; }"_s) {
            lines << u"unexpected widget"_s;
            continue;
        }
        auto *strip = qobject_cast<QFrame *>(row_layout->itemAt(0)->widget());
        auto *symbol = qobject_cast<QLabel *>(row_layout->itemAt(1)->widget());
        auto *text = qobject_cast<QLabel *>(row_layout->itemAt(2)->widget());
        // Takes the second word of the strip's sheet without its semicolon: "background: #4caf50;
        // border-radius: 3px;" gives "#4caf50".
        const QString color = strip->styleSheet().section(u' ', 1, 1).chopped(1);
        // The sheets are rebuilt from that colour and compared whole, which also proves that strip
        // and symbol share it. The text must be plain, since it comes from the fetched document.
        const bool well_formed = strip->minimumWidth() == 4 && strip->maximumWidth() == 4
            && strip->styleSheet() == u"background: "_s + color + u"; border-radius: 3px;"_s
            && symbol->styleSheet() == u"color: "_s + color + u"; font-size: 14px; font-weight: 700; padding: 0 10px;"_s
            && text->textFormat() == Qt::PlainText && !text->wordWrap()
            && text->styleSheet() == u"color: #e8e8ff; font-size: 12px;"_s
            && row_layout->itemAt(3)->spacerItem() != nullptr;
        // Null if the row is the last item of the layout, which counts as malformed like a gap of
        // the wrong height or one that stretches.
        QSpacerItem *gap = i + 1 < layout->count() ? layout->itemAt(i + 1)->spacerItem() : nullptr;
        if (!well_formed || !gap || gap->sizeHint().height() != 4 || (gap->expandingDirections() & Qt::Vertical)) {
            lines << u"malformed row"_s;
            continue;
        }
        // Steps over the gap just checked, so a row and its gap make one line.
        ++i;
        lines << symbol->text() + u' ' + color + u' ' + text->text();
    }
    return lines;
}

void flush_deletions()
{
    // processEvents() leaves objects given to deleteLater() alive, so their deletion is sent here.
    // The null receiver means every object waiting in this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class NewsPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadingPage();
    void renders_data();
    void renders();
    void laterDeliveryReplacesEarlier();
    void fetchFillsPage();
    void twoOpeningsDeliverToNewest();
    void leavingBeforeDocumentArrives();
    void failedFetchSaysSoAndRetries_data();
    void failedFetchSaysSoAndRetries();
    void closingWindowAbandonsFetch();

private:
    qsizetype changelog_requests() const;
    static void wait_for_fetches(MainWindow &window);

    // Declared before folders_ and so destroyed after it: the folder exists for as long as the
    // isolation refers to it.
    QTemporaryDir home_;
    // Optional because it can be set up only once initTestCase() has checked that the temporary
    // folder is valid.
    std::optional<test_support::IsolatedFolders> folders_;
    // One host for the whole run. Its list of requests is not emptied between cases, so they
    // compare with a count taken at their start.
    TestFileHost host_;
    const QString changelog_id_ = online_test::file_id(app_settings::CHANGELOG_URL);
    // Two entries share a date and the third has its own, and each has a different type.
    const QByteArray document_ = R"([{"date":"14. 12. 2026","type":"add","text":"Nová čeština: Hollow Knight"},
        {"date":"14. 12. 2026","type":"fix","text":"Opraveno hledání knihoven Steamu"},
        {"date":"2. 12. 2026","type":"update","text":"Aktualizace překladu Subnautica"}])";
    // The page for document_: three rows under two date headings, because the second entry repeats
    // the date of the first. The spaces inside a date become no-break spaces, so it cannot be
    // split at a line end.
    const QStringList filled_ = { u"title"_s, u"date 14.\u00A012.\u00A02026"_s,
        u"+ #4caf50 Nová čeština: Hollow Knight"_s, u"✱ #2196f3 Opraveno hledání knihoven Steamu"_s,
        u"date 2.\u00A012.\u00A02026"_s, u"↺ #f5c400 Aktualizace překladu Subnautica"_s, u"stretch"_s };
};

void NewsPageTest::initTestCase()
{
    QVERIFY(home_.isValid());
    folders_.emplace(home_.path().toStdString());
    apply_theme(*qApp);
    // The host must be running before any data function asks for its addresses; QtTest calls those
    // after this method.
    QVERIFY2(host_.start(), qPrintable(host_.error()));
    host_.activate();
}

void NewsPageTest::init()
{
    // The cases that render documents directly let their fetch fail at once.
    qputenv("PREKLADY_FILE_HOST", TestFileHost::refused_base_url().toUtf8());
    // Short enough for the rows without an answer to fail well within the five seconds that the
    // QTRY macros wait by default.
    online::set_document_timeout(std::chrono::milliseconds(500));
}

qsizetype NewsPageTest::changelog_requests() const
{
    const QList<TestFileHost::Request> requests = host_.requests();
    // Counts by file id, so requests for other documents do not disturb the result.
    return std::count_if(requests.begin(), requests.end(),
        [this](const TestFileHost::Request &request) { return request.file_id == changelog_id_; });
}

// Until no request of the window is open any more, and what their ends queued has been
// handled. Each fetch has a network manager of its own, a child of the page that asked.
void NewsPageTest::wait_for_fetches(MainWindow &window)
{
    QTRY_VERIFY(window.findChildren<QNetworkReply *>().isEmpty());
    // First lets the result that a finished reply has queued reach its page, then removes the
    // widgets which that delivery has replaced.
    QCoreApplication::processEvents();
    flush_deletions();
}

void NewsPageTest::loadingPage()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // Nothing below runs the event loop, so no result can arrive and the page is still in its
    // loading state when it is described.
    window.show_news();
    auto *page = qobject_cast<QScrollArea *>(window.content_widget);
    QVERIFY(page);
    QVERIFY(page->widgetResizable());
    QCOMPARE(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(page->styleSheet(), u"QScrollArea { border: none; background: transparent; }"_s);
    QCOMPARE(page->widget()->styleSheet(), u"background: transparent;"_s);
    QVERIFY(window._news_layout);
    // The layout belongs to the widget inside the scroll area, not to the area itself.
    QCOMPARE(window._news_layout->parentWidget(), page->widget());
    QCOMPARE(window._news_layout->contentsMargins(), QMargins(24, 20, 24, 20));
    QCOMPARE(window._news_layout->spacing(), 0);
    QCOMPARE(describe(window._news_layout), (QStringList { u"title"_s, u"loading"_s, u"stretch"_s }));
}

void NewsPageTest::renders_data()
{
    QTest::addColumn<QJsonValue>("document");
    QTest::addColumn<QStringList>("page");

    // The loading label goes and nothing takes its place; an empty list is not a failure.
    QTest::newRow("empty list") << json(u"[]"_s) << QStringList { u"title"_s, u"stretch"_s };
    // A heading is written whenever the date differs from that of the entry before. Entries are
    // not grouped, so A, A, B, A gives three headings and the first date appears twice.
    QTest::newRow("dates A A B A") << json(
        uR"([{"date":"1. 3. 2026","type":"add","text":"a1"},{"date":"1. 3. 2026","type":"fix","text":"a2"},
                    {"date":"2. 3. 2026","type":"update","text":"b"},{"date":"1. 3. 2026","type":"remove","text":"a3"}])"_s)
                                   << QStringList { u"title"_s, u"date 1.\u00A03.\u00A02026"_s, u"+ #4caf50 a1"_s,
                                          u"✱ #2196f3 a2"_s, u"date 2.\u00A03.\u00A02026"_s, u"↺ #f5c400 b"_s,
                                          u"date 1.\u00A03.\u00A02026"_s, u"− #f44336 a3"_s, u"stretch"_s };
    // A date in year-month-day form is turned round and loses its leading zeros: 2026-01-03
    // becomes 3. 1. 2026.
    QTest::newRow("a date as 2026-01-03")
        << json(uR"([{"date":"2026-01-03","type":"add","text":"a"}])"_s)
        << QStringList { u"title"_s, u"date 3.\u00A01.\u00A02026"_s, u"+ #4caf50 a"_s, u"stretch"_s };
    // A missing date counts as an empty one. It gets a heading with no text, both at the very
    // start and when it follows "D", and the second entry without a date shares the first heading.
    QTest::newRow("no date first") << json(uR"([{"text":"x"},{"text":"y"},{"date":"D","text":"z"},{"text":"w"}])"_s)
                                   << QStringList { u"title"_s, u"date "_s, u"+ #4caf50 x"_s, u"+ #4caf50 y"_s,
                                          u"date D"_s, u"+ #4caf50 z"_s, u"date "_s, u"+ #4caf50 w"_s, u"stretch"_s };
    // The type has to match exactly, case included. Other strings, and a number, null or bool,
    // still show the entry with the plus symbol.
    QTest::newRow("other kinds take the plus")
        << json(uR"([{"date":"D","type":"Update","text":"case"},{"date":"D","type":"FIX","text":"upper"},
                    {"date":"D","type":"new","text":"unknown"},{"date":"D","text":"absent"},
                    {"date":"D","type":3,"text":"number"},{"date":"D","type":null,"text":"null"},
                    {"date":"D","type":true,"text":"bool"},{"date":"D","type":"","text":"empty"}])"_s)
        << QStringList { u"title"_s, u"date D"_s, u"+ #4caf50 case"_s, u"+ #4caf50 upper"_s, u"+ #4caf50 unknown"_s,
               u"+ #4caf50 absent"_s, u"+ #4caf50 number"_s, u"+ #4caf50 null"_s, u"+ #4caf50 bool"_s,
               u"+ #4caf50 empty"_s, u"stretch"_s };
    // A missing text keeps the row with its symbol, whereas a text of null drops the entry, as the
    // last table row shows.
    QTest::newRow("no text") << json(uR"([{"date":"D","type":"fix"}])"_s)
                             << QStringList { u"title"_s, u"date D"_s, u"✱ #2196f3 "_s, u"stretch"_s };
    QTest::newRow("markup stays text") << json(
        uR"([{"date":"<b>D</b>","text":"<img src='x.png'><a href='https://x'>odkaz</a>"}])"_s)
                                       << QStringList { u"title"_s, u"date <b>D</b>"_s,
                                              u"+ #4caf50 <img src='x.png'><a href='https://x'>odkaz</a>"_s,
                                              u"stretch"_s };
    // Anything but a list at the top level is drawn like an empty list.
    QTest::newRow("top level object") << json(uR"({"date":"D","text":"x"})"_s)
                                      << QStringList { u"title"_s, u"stretch"_s };
    QTest::newRow("top level text") << QJsonValue(u"novinky"_s) << QStringList { u"title"_s, u"stretch"_s };
    QTest::newRow("top level null") << QJsonValue(QJsonValue::Null) << QStringList { u"title"_s, u"stretch"_s };
    // Entries are dropped one by one and the rest still shows. A list or object as type drops the
    // entry, where a number would merely give the plus. The rows "ok" and "ok2" share one heading,
    // so the dropped entries between them do not interrupt the run of equal dates.
    QTest::newRow("unreadable entries skipped")
        << json(uR"([1, "text", null, [{"text":"nested"}], {"date":"D","text":"ok"},
                    {"date":5,"text":"date number"}, {"date":"D","text":["list"]}, {"date":"D","text":null},
                    {"date":"D","type":["fix"],"text":"type list"}, {"date":"D","type":{"a":1},"text":"type object"},
                    {"date":"D","type":"fix","text":"ok2"}])"_s)
        << QStringList { u"title"_s, u"date D"_s, u"+ #4caf50 ok"_s, u"✱ #2196f3 ok2"_s, u"stretch"_s };
}

void NewsPageTest::renders()
{
    QFETCH(QJsonValue, document);
    QFETCH(QStringList, page);
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_news();
    // Called before the event loop runs again, so the refused fetch of the same page cannot have
    // replaced the document.
    window._render_changelog(document);
    QCOMPARE(describe(window._news_layout), page);
    flush_deletions();
    // The labels directly on the page are the title and the dates; those of a row belong to the
    // row's frame. For "dates A A B A" the 9 lines less the stretch less 4 rows leave 4 labels, a
    // title and three dates. A loading label merely taken out of the layout and not deleted would
    // make it 5.
    QCOMPARE(window._news_layout->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size(),
        page.size() - 1 - page.filter(u" #"_s).size());
}

void NewsPageTest::laterDeliveryReplacesEarlier()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_news();
    window._render_changelog(json(uR"([{"date":"A","text":"first"},{"date":"B","text":"second"}])"_s));
    window._render_changelog(json(uR"([{"date":"C","type":"fix","text":"third"}])"_s));
    QCOMPARE(
        describe(window._news_layout), (QStringList { u"title"_s, u"date C"_s, u"✱ #2196f3 third"_s, u"stretch"_s }));
    flush_deletions();
    const QWidget *inner = window._news_layout->parentWidget();
    // Labels are frames too, hence three. Widgets left over from the first document would raise
    // the number.
    QCOMPARE(inner->findChildren<QFrame *>(Qt::FindDirectChildrenOnly).size(), 3); // title, date, row
}

void NewsPageTest::fetchFillsPage()
{
    // Set before the window and its page exist, so that the fetch started by show_news() goes to
    // the host.
    qputenv("PREKLADY_FILE_HOST", host_.base_url().toUtf8());
    host_.serve(changelog_id_, TestFileHost::Response::bytes(document_).with_content_type(u"application/json"_s));
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_news();
    QTRY_COMPARE(describe(window._news_layout), filled_);
}

void NewsPageTest::twoOpeningsDeliverToNewest()
{
    qputenv("PREKLADY_FILE_HOST", host_.base_url().toUtf8());
    host_.serve(changelog_id_, TestFileHost::Response::bytes(document_));
    const qsizetype before = changelog_requests();
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_news();
    QPointer<QWidget> first = window.content_widget;
    // Replaces the first page while its fetch is still open.
    window.show_news();
    QWidget *second = window.content_widget;
    flush_deletions();
    QVERIFY(!first);
    // The first page took its request with it, sent or not; the second one's arrives.
    QTRY_COMPARE(describe(window._news_layout), filled_);
    wait_for_fetches(window);
    // One request is certain, since the page was filled. The first page's request may have reached
    // the host before it was dropped, which makes two.
    QVERIFY(changelog_requests() >= before + 1 && changelog_requests() <= before + 2);
    QCOMPARE(window.content_widget, second);
    // Up from the inner widget through the viewport to the scroll area, which shows that the
    // layout being filled is that of the second page.
    QCOMPARE(window._news_layout->parentWidget()->parentWidget()->parentWidget(), second);
    // Each delivery empties the page first, so the document shows once.
    QCOMPARE(describe(window._news_layout), filled_);
}

void NewsPageTest::leavingBeforeDocumentArrives()
{
    qputenv("PREKLADY_FILE_HOST", host_.base_url().toUtf8());
    host_.serve(changelog_id_, TestFileHost::Response::bytes(document_));
    const qsizetype before = changelog_requests();
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_news();
    QPointer<QWidget> news = window.content_widget;
    // The delivery is a queued call, so it cannot arrive before control returns to the loop.
    window.show_settings();
    flush_deletions();
    QVERIFY(!news);
    // The window's pointer to the layout must be cleared with the page, or a late result would be
    // drawn into a deleted layout.
    QVERIFY(!window._news_layout);

    QWidget *settings = window.content_widget;
    // A result drawn into the wrong page would add objects here, so the number is compared again
    // at the end.
    const qsizetype settings_children = settings->findChildren<QObject *>().size();
    wait_for_fetches(window);
    // The page took its request with it, whether or not it had gone out yet.
    QVERIFY(changelog_requests() <= before + 1);
    // Gives a delivery that slipped past the wait some time to do its damage before the page is
    // checked.
    QTest::qWait(200);
    QCOMPARE(window.content_widget, settings);
    QCOMPARE(settings->findChildren<QObject *>().size(), settings_children);
    for (const QLabel *label : window.findChildren<QLabel *>())
        QVERIFY(!label->text().contains(u"Hollow Knight"_s));
}

void NewsPageTest::failedFetchSaysSoAndRetries_data()
{
    // The base address decides where the page asks and the response what host_ would answer. The
    // first three rows fail because of the address, although a good document is ready.
    QTest::addColumn<QString>("base_url");
    QTest::addColumn<TestFileHost::Response>("response");
    QTest::addColumn<QString>("logged"); // the start of the log line's message

    using Response = TestFileHost::Response;
    const QByteArray html = "<!DOCTYPE html><html><body>Google Drive - Virus scan warning</body></html>";
    const QString no_fetch = u"Novinky nelze stáhnout: "_s;
    const QString unreadable = u"Novinky nelze přečíst: "_s;
    const QString too_large = u"❌ Novinky jsou větší než 1\u00A0MiB."_s;
    QTest::newRow("refused") << TestFileHost::refused_base_url() << Response::bytes(document_) << no_fetch;
    QTest::newRow("silent") << host_.silent_base_url() << Response::bytes(document_) << no_fetch;
    QTest::newRow("untrusted") << host_.untrusted_base_url() << Response::bytes(document_) << no_fetch;
    // The request is accepted but gets no answer, so it ends with the 500 ms time-out from init().
    QTest::newRow("never answers") << host_.base_url() << Response::hang() << no_fetch;
    // The download itself succeeds here, so the log must speak of reading and not of fetching; the
    // same goes for the next two rows.
    QTest::newRow("html page") << host_.base_url()
                               << Response::bytes(html).with_content_type(u"text/html; charset=utf-8"_s) << unreadable;
    QTest::newRow("garbage") << host_.base_url()
                             << Response::bytes("[{\"date\": ").with_content_type(u"application/json"_s) << unreadable;
    // Not the same as an empty list: without any JSON value the document counts as unreadable.
    QTest::newRow("whitespace only") << host_.base_url() << Response::bytes(" \n") << unreadable;
    // 2 MiB against a limit of 1 MiB.
    QTest::newRow("announced over the limit")
        << host_.base_url() << Response::pattern(7, qint64 { 2 } * 1024 * 1024) << too_large;
    // Cut off while it arrives, not when it has ended.
    QTest::newRow("a document that never ends")
        << host_.base_url() << Response::pattern(7, qint64(1) << 40).without_content_length() << too_large;
}

void NewsPageTest::failedFetchSaysSoAndRetries()
{
    QFETCH(QString, base_url);
    QFETCH(TestFileHost::Response, response);
    QFETCH(QString, logged);
    qputenv("PREKLADY_FILE_HOST", base_url.toUtf8());
    host_.serve(changelog_id_, response);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show_news();
    // The request has ended in some way by now, and its result has been drawn.
    wait_for_fetches(window);
    QCOMPARE(describe(window._news_layout), (QStringList { u"title"_s, u"failed"_s, u"retry"_s, u"stretch"_s }));
    // Looks for the start of the message only, as the rest depends on the kind of failure. The
    // full log is printed if the line is missing.
    QVERIFY2(std::any_of(window.log_history.begin(), window.log_history.end(),
                 [&](const QString &line) { return line.contains(u" · Novinky · "_s + logged); }),
        qPrintable(window.log_history.join(u'\n')));

    // The host has the document now: the button asks again and the page fills.
    qputenv("PREKLADY_FILE_HOST", host_.base_url().toUtf8());
    // Replaces the failing response for the same id.
    host_.serve(changelog_id_, TestFileHost::Response::bytes(document_));
    // Needs no name: the description above has shown that the retry button is the one button on
    // the page.
    QPushButton *retry = window._news_layout->parentWidget()->findChild<QPushButton *>();
    QVERIFY(retry);
    retry->click();
    QTRY_COMPARE(describe(window._news_layout), filled_);
}

void NewsPageTest::closingWindowAbandonsFetch()
{
    // A time-out far longer than the test may take: closing must not wait for it.
    online::set_document_timeout(std::chrono::minutes(10));
    qputenv("PREKLADY_FILE_HOST", host_.base_url().toUtf8());
    host_.serve(changelog_id_, TestFileHost::Response::hang());
    const qsizetype before = changelog_requests();

    // On the heap, so that the moment of destruction can be chosen and timed.
    auto window = std::make_unique<MainWindow>();
    QVERIFY(QTest::qWaitFor([&window] { return !window->recovering(); }));
    window->show_news();
    // Waits until the host has seen the request, so that closing meets a fetch which is really
    // under way and not one still to be sent.
    QTRY_COMPARE(changelog_requests(), before + 1);
    QPointer<QNetworkReply> fetch = window->findChild<QNetworkReply *>();
    QVERIFY(fetch && fetch->isRunning());

    QElapsedTimer closing;
    closing.start();
    window.reset();
    // Far above what closing takes even on a slow machine, and far below the 600 seconds that
    // waiting for the time-out would cost.
    QVERIFY(closing.elapsed() < 60'000);
    QVERIFY(!fetch);
    // Anything still queued for the closed window would be delivered here, inside the case, and
    // not during a later one.
    QCoreApplication::processEvents();
    flush_deletions();
}

QTEST_MAIN(NewsPageTest)
#include "news_page_test.moc"
