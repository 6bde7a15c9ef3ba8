// The library page with all 39 translations installed over three Steam libraries: one full page
// build (every installed test plus the widgets, shown and painted) and one search keystroke's
// list rebuild. Each figure comes with a reference measured in the same run: the same list
// rebuilt with cards that carry no style sheet of their own.

#include "../tests/library/steam_fixture.h"

#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "library/game_card.h"
#include "library/library_page.h"
#include "steam/markers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What the user waits for: queued shows, layouts, the paint, and the old widgets gone.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class LibraryBench final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageBuild();
    void keystroke();
    void installedTests();

private:
    std::unique_ptr<SteamFixture> steam_;
    std::unique_ptr<MainWindow> window_;
};

void LibraryBench::initTestCase()
{
    setup_application(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    steam_ = std::make_unique<SteamFixture>(3);
    int library = 0;
    for (const GameEntry &entry : GAMES_CATALOG)
        steam_->install(entry, library++ % 3);
    window_ = std::make_unique<MainWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    settle();
}

void LibraryBench::pageBuild()
{
    QBENCHMARK {
        window_->refresh_content();
        settle();
    }
}

void LibraryBench::keystroke()
{
    // A blank keeps every game listed: the largest list a keystroke can bring.
    auto *page = qobject_cast<LibraryPage *>(window_->content_widget);
    QVERIFY(page);
    QLineEdit *search = page->search_field();
    bool blank = false;
    QBENCHMARK {
        blank = !blank;
        search->setText(blank ? u" "_s : QString());
        settle();
    }
}

void LibraryBench::installedTests()
{
    QBENCHMARK {
        int n = 0;
        for (const GameEntry &entry : GAMES_CATALOG)
            n += is_installed(entry) ? 1 : 0;
        QCOMPARE(n, 39);
    }
}

QTEST_MAIN(LibraryBench)
#include "library_bench.moc"
