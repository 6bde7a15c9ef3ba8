#include "app/mainwindow.h"
#include "catalogue/app_settings.h"
#include "isolated_folders.h"
#include "library/library_page.h"
#include "qt_environment.h"
#include "theme/theme.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

class MainWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameAndInitialState();
    void refreshKeepsOneContentPage();
    void focusPassesToTheNewPage();

private:
    QTemporaryDir home_;
    // Optional because it needs the path of home_, which is checked first. Declared after home_,
    // so it is destroyed before the folder is removed.
    std::optional<test_support::IsolatedFolders> folders_;
};

void MainWindowTest::initTestCase()
{
    QVERIFY(home_.isValid());
    folders_.emplace(home_.path().toStdString());
    apply_theme(*qApp);
}

void MainWindowTest::frameAndInitialState()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QCOMPARE(window.windowTitle(), u"Překlady od VORTANA"_s);
    QCOMPARE(window.minimumSize(), QSize(860, 560));
    QCOMPARE(window.size(), QSize(980, 620));
    QCOMPARE(window.styleSheet(), STYLE);

    QCOMPARE(window.active_filter, u"all"_s);
    QVERIFY(window._search_query.isEmpty());
    QVERIFY(window.steam_path_override.isEmpty());
    QVERIFY(window.log_history.isEmpty());
    QCOMPARE(window.log_label->text(), u"✅ Připraveno"_s);
    QCOMPARE(window.log_label->textFormat(), Qt::PlainText);

    QWidget *root = window.centralWidget();
    QCOMPARE(root->objectName(), u"root"_s);

    auto *pill = window.findChild<QLabel *>(u"version_pill"_s);
    QVERIFY(pill);
    QCOMPARE(pill->text(), u"v1.0.4a"_s);
    QCOMPARE(pill->text(), u"v"_s + QString::fromUtf8(app_settings::APP_VERSION));
    auto *update = window.findChild<QPushButton *>(u"update_button"_s);
    QVERIFY(update);
    QCOMPARE(update->text(), u"⬇ Zkontrolovat aktualizace"_s);
    const std::unique_ptr<QPushButton> reference(gold_btn(u"x"_s, true));
    QCOMPARE(update->styleSheet(), reference->styleSheet());

    // Header and status bar have fixed heights; the body row holds sidebar, page, panel.
    auto *column = qobject_cast<QVBoxLayout *>(root->layout());
    QVERIFY(column);
    QCOMPARE(column->count(), 3);
    QCOMPARE(column->itemAt(0)->widget()->height(), 60);
    QCOMPARE(column->itemAt(0)->widget()->minimumHeight(), 60);
    QCOMPARE(column->itemAt(2)->widget()->maximumHeight(), 30);
    QCOMPARE(column->itemAt(1)->layout(), window.body_layout);
    QCOMPARE(window.body_layout->count(), 3);
    QCOMPARE(window.body_layout->itemAt(0)->widget()->maximumWidth(), 200);
    QCOMPARE(window.body_layout->itemAt(1)->widget(), window.content_widget);
    QCOMPARE(window.body_layout->itemAt(2)->widget(), window.detail_panel.data());
    QCOMPARE(window.detail_panel->maximumWidth(), 240);
}

void MainWindowTest::refreshKeepsOneContentPage()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QPointer<QWidget> first = window.content_widget;
    // The same filter: the page shown reads the disk again in place.
    window.refresh_content();
    QCOMPARE(window.content_widget, first.data());
    // Another filter, twice: a new page each time.
    window.active_filter = u"installed"_s;
    window.refresh_content();
    QPointer<QWidget> second = window.content_widget;
    window.active_filter = u"unity"_s;
    window.refresh_content();
    QWidget *third = window.content_widget;

    QVERIFY(first != second && second != third);
    QCOMPARE(window.body_layout->count(), 3);
    QCOMPARE(window.body_layout->itemAt(1)->widget(), third);
    QCOMPARE(window.body_layout->itemAt(0)->widget(), window.sidebar());
    QCOMPARE(window.body_layout->itemAt(2)->widget(), window.detail_panel.data());

    // Replaced pages are out of sight at once, past their parent's edge, and go once the page
    // shown has come whole, between its frames.
    QVERIFY(first && second);
    for (const QWidget *replaced : { first.data(), second.data() })
        QVERIFY(!replaced->geometry().intersects(replaced->parentWidget()->rect()));
    QTRY_VERIFY(!first && !second);
    QTRY_VERIFY(third->isVisible());
}

void MainWindowTest::focusPassesToTheNewPage()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Typing in the search field while a new catalogue replaces the page: the keys go on to
    // the new page's field, not to one out of sight.
    auto *page = qobject_cast<LibraryPage *>(window.content_widget);
    QVERIFY(page);
    page->search_field()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), page->search_field());
    window.active_filter = u"installed"_s;
    window.refresh_content();
    auto *next = qobject_cast<LibraryPage *>(window.content_widget);
    QVERIFY(next && next != page);
    QTRY_COMPARE(QApplication::focusWidget(), next->search_field());
}

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
