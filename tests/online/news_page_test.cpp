#include "app/mainwindow.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QString kTitleSheet = u"font-size: 22px; font-weight: 900; color: #f5c400; margin-bottom: 16px;"_s;
const QString kDateSheet =
    u"color: #555577; font-size: 11px; font-weight: 700; letter-spacing: 1px; margin-top: 12px; margin-bottom: 4px;"_s;

QJsonValue json(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture");
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// One line per layout item: "title", "loading", "date <text>", "<symbol> <colour> <text>" for a
// change row (checked to be followed by its 4-pixel gap), "stretch" for the closing stretch.
QStringList describe(QVBoxLayout *layout)
{
    QStringList lines;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QSpacerItem *spacer = item->spacerItem()) {
            lines << (spacer->expandingDirections() & Qt::Vertical ? u"stretch"_s : u"spacing"_s);
            continue;
        }
        QWidget *widget = item->widget();
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->styleSheet() == kTitleSheet && label->text() == u"📰 Novinky"_s)
                lines << u"title"_s;
            else if (label->styleSheet() == kDateSheet && label->textFormat() == Qt::PlainText)
                lines << u"date "_s + label->text();
            else if (label->text() == u"⏳ Načítám novinky..."_s
                     && label->styleSheet() == u"color: #555577; font-size: 13px;"_s)
                lines << u"loading"_s;
            else
                lines << u"unexpected label "_s + label->text();
            continue;
        }
        auto *row = qobject_cast<QFrame *>(widget);
        auto *row_layout = row ? qobject_cast<QHBoxLayout *>(row->layout()) : nullptr;
        if (!row_layout || row_layout->count() != 4 || row->styleSheet() != u"QFrame { background: #1e1e3a; border-radius: 6px; }"_s) {
            lines << u"unexpected widget"_s;
            continue;
        }
        auto *strip = qobject_cast<QFrame *>(row_layout->itemAt(0)->widget());
        auto *symbol = qobject_cast<QLabel *>(row_layout->itemAt(1)->widget());
        auto *text = qobject_cast<QLabel *>(row_layout->itemAt(2)->widget());
        const QString color = strip->styleSheet().section(u' ', 1, 1).chopped(1);
        const bool well_formed =
            strip->minimumWidth() == 4 && strip->maximumWidth() == 4
            && strip->styleSheet() == u"background: "_s + color + u"; border-radius: 3px;"_s
            && symbol->styleSheet() == u"color: "_s + color + u"; font-size: 14px; font-weight: 700; padding: 0 10px;"_s
            && text->textFormat() == Qt::PlainText && !text->wordWrap()
            && text->styleSheet() == u"color: #e8e8ff; font-size: 12px;"_s
            && row_layout->itemAt(3)->spacerItem() != nullptr;
        QSpacerItem *gap = i + 1 < layout->count() ? layout->itemAt(i + 1)->spacerItem() : nullptr;
        if (!well_formed || !gap || gap->sizeHint().height() != 4 || (gap->expandingDirections() & Qt::Vertical)) {
            lines << u"malformed row"_s;
            continue;
        }
        ++i;
        lines << symbol->text() + u' ' + color + u' ' + text->text();
    }
    return lines;
}

void flush_deletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class NewsPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadingPage();
    void renders_data();
    void renders();
    void laterDeliveryReplacesEarlier();
    void deliveryAfterLeavingIsDropped();
    void failedFetchKeepsLoadingLine();

private:
    QTemporaryDir home_;
};

void NewsPageTest::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home_.path() + u"/share"_s).toUtf8());
    qputenv("APPDATA", (home_.path() + u"/appdata"_s).toUtf8());
    qputenv("TEMP", (home_.path() + u"/temp"_s).toUtf8());
    // Nothing listens there: every fetch of this suite fails at once, on this machine.
    qputenv("PREKLADY_FILE_HOST", "https://127.0.0.1:1");
    apply_theme(*qApp);
}

void NewsPageTest::loadingPage()
{
    MainWindow window;
    window.show_news();
    auto *page = qobject_cast<QScrollArea *>(window.content_widget);
    QVERIFY(page);
    QVERIFY(page->widgetResizable());
    QCOMPARE(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(page->styleSheet(), u"QScrollArea { border: none; background: transparent; }"_s);
    QCOMPARE(page->widget()->styleSheet(), u"background: transparent;"_s);
    QVERIFY(window._news_layout);
    QCOMPARE(window._news_layout->parentWidget(), page->widget());
    QCOMPARE(window._news_layout->contentsMargins(), QMargins(24, 20, 24, 20));
    QCOMPARE(window._news_layout->spacing(), 0);
    QCOMPARE(describe(window._news_layout), (QStringList{u"title"_s, u"loading"_s, u"stretch"_s}));
}

void NewsPageTest::renders_data()
{
    QTest::addColumn<QJsonValue>("document");
    QTest::addColumn<QStringList>("page");

    QTest::newRow("empty list") << json(u"[]"_s) << QStringList{u"title"_s, u"stretch"_s};
    QTest::newRow("dates A A B A")
        << json(uR"([{"date":"1. 3. 2026","type":"add","text":"a1"},{"date":"1. 3. 2026","type":"fix","text":"a2"},
                    {"date":"2. 3. 2026","type":"update","text":"b"},{"date":"1. 3. 2026","type":"remove","text":"a3"}])"_s)
        << QStringList{u"title"_s,
                       u"date 1. 3. 2026"_s, u"+ #4caf50 a1"_s, u"✱ #2196f3 a2"_s,
                       u"date 2. 3. 2026"_s, u"↺ #f5c400 b"_s,
                       u"date 1. 3. 2026"_s, u"− #f44336 a3"_s,
                       u"stretch"_s};
    QTest::newRow("no date first")
        << json(uR"([{"text":"x"},{"text":"y"},{"date":"D","text":"z"},{"text":"w"}])"_s)
        << QStringList{u"title"_s, u"date "_s, u"+ #4caf50 x"_s, u"+ #4caf50 y"_s, u"date D"_s,
                       u"+ #4caf50 z"_s, u"date "_s, u"+ #4caf50 w"_s, u"stretch"_s};
    QTest::newRow("other kinds take the plus")
        << json(uR"([{"date":"D","type":"Update","text":"case"},{"date":"D","type":"FIX","text":"upper"},
                    {"date":"D","type":"new","text":"unknown"},{"date":"D","text":"absent"},
                    {"date":"D","type":3,"text":"number"},{"date":"D","type":null,"text":"null"},
                    {"date":"D","type":true,"text":"bool"},{"date":"D","type":"","text":"empty"}])"_s)
        << QStringList{u"title"_s, u"date D"_s, u"+ #4caf50 case"_s, u"+ #4caf50 upper"_s,
                       u"+ #4caf50 unknown"_s, u"+ #4caf50 absent"_s, u"+ #4caf50 number"_s,
                       u"+ #4caf50 null"_s, u"+ #4caf50 bool"_s, u"+ #4caf50 empty"_s, u"stretch"_s};
    QTest::newRow("no text")
        << json(uR"([{"date":"D","type":"fix"}])"_s)
        << QStringList{u"title"_s, u"date D"_s, u"✱ #2196f3 "_s, u"stretch"_s};
    QTest::newRow("markup stays text")
        << json(uR"([{"date":"<b>D</b>","text":"<img src='x.png'><a href='https://x'>odkaz</a>"}])"_s)
        << QStringList{u"title"_s, u"date <b>D</b>"_s, u"+ #4caf50 <img src='x.png'><a href='https://x'>odkaz</a>"_s,
                       u"stretch"_s};
    QTest::newRow("top level object") << json(uR"({"date":"D","text":"x"})"_s) << QStringList{u"title"_s, u"stretch"_s};
    QTest::newRow("top level text") << QJsonValue(u"novinky"_s) << QStringList{u"title"_s, u"stretch"_s};
    QTest::newRow("top level null") << QJsonValue(QJsonValue::Null) << QStringList{u"title"_s, u"stretch"_s};
    QTest::newRow("unreadable entries skipped")
        << json(uR"([1, "text", null, [{"text":"nested"}], {"date":"D","text":"ok"},
                    {"date":5,"text":"date number"}, {"date":"D","text":["list"]}, {"date":"D","text":null},
                    {"date":"D","type":["fix"],"text":"type list"}, {"date":"D","type":{"a":1},"text":"type object"},
                    {"date":"D","type":"fix","text":"ok2"}])"_s)
        << QStringList{u"title"_s, u"date D"_s, u"+ #4caf50 ok"_s, u"✱ #2196f3 ok2"_s, u"stretch"_s};
}

void NewsPageTest::renders()
{
    QFETCH(QJsonValue, document);
    QFETCH(QStringList, page);
    MainWindow window;
    window.show_news();
    window._render_changelog(document);
    QCOMPARE(describe(window._news_layout), page);
    flush_deletions();
    QCOMPARE(window._news_layout->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size(),
             page.size() - 1 - page.filter(u" #"_s).size());
}

void NewsPageTest::laterDeliveryReplacesEarlier()
{
    MainWindow window;
    window.show_news();
    window._render_changelog(json(uR"([{"date":"A","text":"first"},{"date":"B","text":"second"}])"_s));
    window._render_changelog(json(uR"([{"date":"C","type":"fix","text":"third"}])"_s));
    QCOMPARE(describe(window._news_layout), (QStringList{u"title"_s, u"date C"_s, u"✱ #2196f3 third"_s, u"stretch"_s}));
    flush_deletions();
    const QWidget *inner = window._news_layout->parentWidget();
    QCOMPARE(inner->findChildren<QFrame *>(Qt::FindDirectChildrenOnly).size(), 3); // title, date, row
}

void NewsPageTest::deliveryAfterLeavingIsDropped()
{
    MainWindow window;
    window.show_news();
    QPointer<QWidget> news = window.content_widget;
    window.show_settings();
    flush_deletions();
    QVERIFY(!news);
    QVERIFY(!window._news_layout);

    QWidget *settings = window.content_widget;
    const int settings_children = int(settings->findChildren<QObject *>().size());
    window._render_changelog(json(uR"([{"date":"A","text":"late"}])"_s));
    flush_deletions();
    QCOMPARE(window.content_widget, settings);
    QCOMPARE(int(settings->findChildren<QObject *>().size()), settings_children);
    for (const QLabel *label : window.findChildren<QLabel *>())
        QVERIFY(label->text() != u"late"_s);
}

void NewsPageTest::failedFetchKeepsLoadingLine()
{
    MainWindow window;
    window.show_news();
    QTRY_VERIFY(window.findChildren<QThread *>().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(describe(window._news_layout), (QStringList{u"title"_s, u"loading"_s, u"stretch"_s}));
}

QTEST_MAIN(NewsPageTest)
#include "news_page_test.moc"
