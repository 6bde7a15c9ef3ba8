// The window on a handheld's 1280 × 800 screen at 200 %: it fits, with its status bar and its
// title bar's close button on screen, and every part of it can be scrolled to. Runs in a real
// window under Xvfb, with QT_SCALE_FACTOR=2.
#include "app/mainwindow.h"
#include "app/settings_file.h"
#include "isolated_folders.h"
#include "platform/paths.h"
#include "theme/theme.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

class WindowFitTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        folders_.emplace(home_.path().toStdString());
        apply_theme(*qApp);
    }
    void fitsTheScreen();
    void savedPlaceOnlyWhereItFits();

private:
    QTemporaryDir home_;
    std::optional<test_support::IsolatedFolders> folders_;
};

void WindowFitTest::fitsTheScreen()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    QCOMPARE(window.screen()->geometry().size(), QSize(640, 400)); // 1280 × 800 at 200 %

    QVERIFY2(window.minimumWidth() <= screen.width() && window.minimumHeight() <= screen.height(),
        qPrintable(u"%1×%2"_s.arg(window.minimumWidth()).arg(window.minimumHeight())));
    QTRY_VERIFY2(screen.contains(window.frameGeometry()),
        qPrintable(u"%1,%2 %3×%4"_s.arg(window.frameGeometry().x())
                       .arg(window.frameGeometry().y())
                       .arg(window.frameGeometry().width())
                       .arg(window.frameGeometry().height())));
    // The status bar, where every result appears, is whole on screen.
    const QRect status(window.log_label->mapToGlobal(QPoint(0, 0)), window.log_label->size());
    QVERIFY(screen.contains(status));
    QVERIFY(window.log_label->visibleRegion().boundingRect().size() == window.log_label->size());

    // The sidebar, the library and the detail panel each scroll to what does not fit.
    for (QWidget *part : QList<QWidget *> { window.sidebar(), window.content_widget, window.detail_panel.data() }) {
        auto *scroll = qobject_cast<QScrollArea *>(part);
        if (!scroll)
            scroll = part->findChild<QScrollArea *>();
        QVERIFY2(scroll, part->metaObject()->className());
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVERIFY(part->geometry().bottom() <= window.centralWidget()->height());
    }
    auto *library = qobject_cast<QScrollArea *>(window.content_widget);
    QVERIFY(library->verticalScrollBar()->maximum() > 0);
    // What is wider than the page (the statistics, the notices) scrolls into sight too.
    QCOMPARE(library->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QTRY_VERIFY(library->widget()->width() <= library->viewport()->width() + library->horizontalScrollBar()->maximum());
}

void WindowFitTest::savedPlaceOnlyWhereItFits()
{
    SettingsFile settings(platform::state_folder());
    // Saved on a bigger screen: it does not fit this one, so the window opens as on a first start.
    settings.set_window(QRect(100, 80, 980, 620), false);
    {
        MainWindow window;
        QVERIFY(window.geometry().width() <= 640 && window.geometry().height() <= 400);
    }
    const QRect fits(8, 20, 630, 360);
    settings.set_window(fits, false);
    MainWindow window;
    QCOMPARE(window.geometry(), fits);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect moved(4, 10, 628, 370);
    window.setGeometry(moved);
    QTRY_COMPARE(window.geometry(), moved);
    QVERIFY(window.close());
    QCOMPARE(SettingsFile(platform::state_folder()).window_geometry(), std::optional<QRect>(moved));
}

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
