// The window with keys alone, as Steam Input's desktop layout drives it from a Steam Deck's
// controls: Tab in reading order, arrows within the sidebar and from card to card, Return
// presses the focused button, Escape closes a box and clears the search, and the focus shows.
// Runs in a real window on a screen of a Steam Deck's size: natively under Xvfb, and for Windows
// under Wine in a desktop that scripts/windows-tests.sh gives it.

#include "../library/library_test_support.h"
#include "app/app_setup.h"
#include "app/keyboard_navigation.h"
#include "app/mainwindow.h"
#include "catalogue_files.h"
#include "file_host.h"
#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/search_field.h"
#include "pages/ui_hooks.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;
using Response = TestFileHost::Response;

class HandheldTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void tabGoesThroughThePartsInReadingOrder();
    void keysAloneInstallAGame();
    void aDoubledPressInstallsOneGame_data();
    void aDoubledPressInstallsOneGame();
    void escapeClosesTheBoxAndClearsTheSearch();
    void arrowsMoveInTheSidebarAndFromCardToCard();
    void focusedButtonLooksDifferent_data();
    void focusedButtonLooksDifferent();
    void fullScreenUnderGamescope_data();
    void fullScreenUnderGamescope();

private:
    // A shown, active window with the focus where it opens.
    void open_window();
    QWidget *focused() const { return QApplication::focusWidget(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focused();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    }
    // Presses Tab until `target` has the focus; false when a whole round passes without it.
    bool tab_to(const QWidget *target);
    QPushButton *sidebar_item(const QString &label) const;
    LibraryList *list() const { return page_of(*window_)->list(); }
    QString current_row() const { return list()->currentIndex().data(LibraryListModel::EntryIdRole).toString(); }
    // With the focus on the list, presses Down until the game's row is the current one.
    bool down_to(const QString &id)
    {
        for (int presses = 0; presses < 50; ++presses) {
            if (focused() == list() && current_row() == id)
                return true;
            if (focused() != list())
                return false;
            QTest::keyClick(focused(), Qt::Key_Down);
        }
        return false;
    }
    // A picture of the window for a look, when PREKLADY_PICTURES names a folder.
    void save_picture(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("PREKLADY_PICTURES");
        if (folder.isEmpty())
            return;
        // The pointer off the cards, whose hover look would read as a second focus.
        QCursor::setPos(window_->mapToGlobal(QPoint(window_->width() - 1, window_->height() - 1)));
        // What the keys just changed is laid out and painted on the next turns of the loop.
        QTest::qWait(300);
        window_->grab().save(folder + u'/' + name + u".png"_s);
    }

    std::unique_ptr<SteamFixture> steam_;
    std::unique_ptr<MainWindow> window_;
    TestFileHost host_;
};

void HandheldTest::initTestCase()
{
    apply_theme(*qApp);
    QVERIFY2(host_.start(), qPrintable(host_.error()));
    host_.activate();
    ui_hooks::set_url_handler([](const QUrl &) {});
}

void HandheldTest::init()
{
    steam_ = std::make_unique<SteamFixture>();
}

void HandheldTest::cleanup()
{
    window_.reset();
    flush_deletions();
    steam_.reset();
    ui_hooks::set_modal_handler(nullptr);
}

void HandheldTest::cleanupTestCase()
{
    ui_hooks::set_url_handler(nullptr);
}

void HandheldTest::open_window()
{
    window_ = std::make_unique<MainWindow>();
    QVERIFY(QTest::qWaitFor([this] { return !window_->recovering(); }));
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // The cards after the first screenful are made once the window has painted.
    QTRY_VERIFY(page_of(*window_) && card_in(page_of(*window_), "cafe_manager"));
    QTest::qWait(200);
}

bool HandheldTest::tab_to(const QWidget *target)
{
    // The detail panel's controls change as the cards pass by: a round and then some.
    const int round = 2 * int(window_->keyboard().reachable().size()) + 20;
    for (int presses = 0; presses <= round; ++presses) {
        if (focused() == target)
            return true;
        if (!focused())
            return false;
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    return false;
}

QPushButton *HandheldTest::sidebar_item(const QString &label) const
{
    for (QPushButton *button : window_->sidebar()->findChildren<QPushButton *>()) {
        if (button->text().endsWith(u"  "_s + label))
            return button;
    }
    return nullptr;
}

// A whole round of Tab from where the window opens visits the header, the sidebar, the search
// line and the cards, and the detail panel, each part once and in that order; Shift+Tab walks
// the same round backwards.
void HandheldTest::tabGoesThroughThePartsInReadingOrder()
{
    open_window();
    QCOMPARE(focused(), page_of(*window_)->search_field());
    save_picture(u"focus-search"_s);

    const QList<QWidget *> parts = window_->reading_order();
    const auto part_of = [&](QWidget *widget) {
        for (int i = 0; i < parts.size(); ++i) {
            if (parts[i] && parts[i]->isAncestorOf(widget))
                return i;
        }
        return -1;
    };
    QList<QWidget *> round;
    do {
        round << focused();
        key(Qt::Key_Tab);
    } while (focused() != round.front() && round.size() < 500);
    QCOMPARE(focused(), round.front());

    // From the header on, the parts follow one another and never come back.
    const auto start = std::find_if(round.begin(), round.end(), [&](QWidget *w) { return part_of(w) == 0; });
    QVERIFY(start != round.end());
    std::rotate(round.begin(), start, round.end());
    QList<int> order;
    for (QWidget *widget : round) {
        const int part = part_of(widget);
        QVERIFY2(part >= 0, qPrintable(widget->objectName()));
        if (order.isEmpty() || order.back() != part)
            order << part;
    }
    // Each part once: the list of parts as visited is the parts' own order.
    QList<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QCOMPARE(order, sorted);
    // Header, sidebar, content; then the detail panel when the game it shows offers anything.
    QCOMPARE(order.mid(0, 3), (QList<int> { 0, 1, 2 }));
    // The search line, then the first card's button, in the content part.
    const qsizetype search = round.indexOf(page_of(*window_)->search_field());
    QVERIFY(search >= 0);
    QVERIFY(round.indexOf(list()) > search);

    QList<QWidget *> backwards;
    for (int i = 0; i < round.size(); ++i) {
        key(Qt::Key_Tab, Qt::ShiftModifier);
        backwards.prepend(focused());
    }
    std::rotate(backwards.begin(), std::find(backwards.begin(), backwards.end(), round.front()), backwards.end());
    QCOMPARE(backwards, round);
}

// From the start, Tab reaches the game's "⬇ Nainstalovat"; Return installs the translation.
void HandheldTest::keysAloneInstallAGame()
{
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    steam_->add_game(entry);
    for (const GameFile &file : get_game_files(entry))
        host_.serve(file_id(file), Response::pattern(7, 70000));
    open_window();

    QCOMPARE(card_of(*window_, "cafe_manager")->action(), u"⬇ Nainstalovat"_s);
    QVERIFY(tab_to(list()));
    QVERIFY(down_to(u"cafe_manager"_s));
    key(Qt::Key_Return);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(steam_->marker(entry)), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(card_of(*window_, "cafe_manager")->action(), u"🗑 Odinstalovat"_s, 20000);
    QCOMPARE(window_->log_label->text(), u"🎉 Čeština úspěšně nainstalována!"_s);
}

void HandheldTest::aDoubledPressInstallsOneGame_data()
{
    QTest::addColumn<bool>("by_mouse");
    QTest::newRow("Return twice") << false;
    QTest::newRow("a double click") << true;
}

// Return pressed twice on a game's row (a Steam Deck's A pressed twice), or a double click on
// its "⬇ Nainstalovat", installs that game once and no other, though the next game's row is
// right below and could be installed too; the focus and the scroll stay on the row through
// the job and after it, and the panel shows the game installed without another press.
void HandheldTest::aDoubledPressInstallsOneGame()
{
    QFETCH(bool, by_mouse);
    const QStringList ids = catalogue_ids();
    const QString next_id = ids.value(ids.indexOf(u"cafe_manager"_s) + 1);
    const GameEntry &entry = SteamFixture::entry("cafe_manager");
    const GameEntry &next = SteamFixture::entry(next_id.toStdString());
    for (const GameEntry *game : { &entry, &next }) {
        steam_->add_game(*game);
        // Slow enough that the second press comes while the job runs.
        for (const GameFile &file : get_game_files(*game))
            host_.serve(file_id(file), Response::pattern(7, 70000).with_chunk_delay(20));
    }
    open_window();
    QStringList started;
    connect(&window_->jobs(), &JobManager::job_created, window_.get(),
        [&started](InstallWorker *job) { started << QString::fromStdString(job->game.id); });
    QVERIFY(tab_to(list()));
    QVERIFY(down_to(u"cafe_manager"_s));
    const auto card = card_of(*window_, "cafe_manager");
    QVERIFY(card);
    const int scroll = page_of(*window_)->verticalScrollBar()->value();
    if (by_mouse) {
        QTest::mouseDClick(card->viewport(), Qt::LeftButton, {}, card->point(GameCard::Part::action));
    } else {
        key(Qt::Key_Return);
        key(Qt::Key_Return);
    }
    QCOMPARE(started, QStringList { u"cafe_manager"_s });
    QVERIFY(card->busy());
    // The busy row's press does nothing, by keys or by the mouse.
    key(Qt::Key_Space);
    QTest::mouseClick(card->viewport(), Qt::LeftButton, {}, card->point(GameCard::Part::action));
    QCOMPARE(started, QStringList { u"cafe_manager"_s });
    QCOMPARE(focused(), list());
    QCOMPARE(current_row(), u"cafe_manager"_s);
    QCOMPARE(page_of(*window_)->verticalScrollBar()->value(), scroll);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(steam_->marker(entry)), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(card_of(*window_, "cafe_manager")->action(), u"🗑 Odinstalovat"_s, 20000);
    QCOMPARE(started, QStringList { u"cafe_manager"_s });
    QVERIFY(!QFile::exists(steam_->marker(next)));
    QCOMPARE(focused(), list());
    QCOMPARE(current_row(), u"cafe_manager"_s);
    // The installed game went up to its section; the page scrolled with it.
    LibraryPage *page = page_of(*window_);
    const QRect row = page->list()->row_rect(*page->rows().find("cafe_manager"));
    QVERIFY(page->viewport()->rect().contains(QRect(page->list()->mapTo(page->viewport(), row.topLeft()), row.size())));
    // The panel, which the keys brought the game to, shows it installed.
    const auto panel_says = [this] {
        QStringList texts;
        for (const QLabel *label : window_->detail_panel->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    };
    QTRY_VERIFY_WITH_TIMEOUT(panel_says().contains(u"✓ Uložena"_s), 10000);
    QVERIFY(panel_says().contains(u"Café Manager"_s));
}

// A failed install's box closes with Escape; in the search line Escape empties it.
void HandheldTest::escapeClosesTheBoxAndClearsTheSearch()
{
    open_window();
    // The game is not in Steam: the install fails with a box, which waits in its own loop.
    QString shown;
    bool closed_by_escape = false;
    ui_hooks::set_modal_handler([&](QDialog &dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(&dialog))
            shown = box->text();
        QTimer::singleShot(300, &dialog, [&dialog] {
            QWidget *target = QApplication::focusWidget();
            QTest::keyClick(target && dialog.isAncestorOf(target) ? target : &dialog, Qt::Key_Escape);
        });
        const int result = dialog.exec();
        closed_by_escape = !dialog.isVisible();
        return result;
    });
    QVERIFY(tab_to(list()));
    QVERIFY(down_to(u"cafe_manager"_s));
    key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(closed_by_escape, 20000);
    QCOMPARE(shown, u"Hra nebyla nalezena ve Steam knihovně."_s);
    // With no window manager under Xvfb, nobody hands the activation back.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));

    SearchField *search = page_of(*window_)->search_field();
    QVERIFY(tab_to(search));
    const qsizetype all = rows(page_of(*window_)).size();
    QTest::keyClicks(search, u"Caf"_s);
    QTRY_VERIFY(rows(page_of(*window_)).size() < all);
    QVERIFY(rows(page_of(*window_)).contains(u"cafe_manager"_s));
    key(Qt::Key_Escape);
    QVERIFY(search->text().isEmpty());
    QTRY_COMPARE(rows(page_of(*window_)).size(), all);
    QCOMPARE(focused(), search);
}

// Down and Up move through the sidebar's items, Return chooses one and the focus stays on it in
// the new sidebar; from the search line Down goes to the cards, and from card to card.
void HandheldTest::arrowsMoveInTheSidebarAndFromCardToCard()
{
    open_window();
    QVERIFY(tab_to(sidebar_item(u"Všechny hry"_s)));
    key(Qt::Key_Down);
    QCOMPARE(focused(), sidebar_item(u"Nainstalované"_s));
    key(Qt::Key_Down);
    QCOMPARE(focused(), sidebar_item(u"Dostupné"_s));
    key(Qt::Key_Up);
    QCOMPARE(focused(), sidebar_item(u"Nainstalované"_s));
    key(Qt::Key_Return);
    flush_deletions();
    QCOMPARE(window_->active_filter, u"installed"_s);
    QCOMPARE(focused(), sidebar_item(u"Nainstalované"_s));
    // Sideways there is nothing in the sidebar: the focus stays.
    key(Qt::Key_Right);
    QCOMPARE(focused(), sidebar_item(u"Nainstalované"_s));

    // Back to the whole list, and on to its search line and its cards, by keys alone.
    key(Qt::Key_Up);
    QCOMPARE(focused(), sidebar_item(u"Všechny hry"_s));
    key(Qt::Key_Return);
    flush_deletions();
    QCOMPARE(window_->active_filter, u"all"_s);
    // Keys that come at once, before the event loop turns, find the new page in its place.
    QVERIFY(tab_to(page_of(*window_)->search_field()));
    QTRY_VERIFY(card_in(page_of(*window_), "cafe_manager"));
    QStringList cards = rows(page_of(*window_));
    cards.removeAll(u"NAINSTALOVANÉ"_s);
    cards.removeAll(u"DOSTUPNÉ KE STAŽENÍ"_s);
    QVERIFY(cards.size() >= 3);
    key(Qt::Key_Down);
    QCOMPARE(focused(), list());
    QCOMPARE(current_row(), cards[0]);
    key(Qt::Key_Down);
    QCOMPARE(current_row(), cards[1]);
    key(Qt::Key_Down);
    QCOMPARE(current_row(), cards[2]);
    key(Qt::Key_Up);
    QCOMPARE(current_row(), cards[1]);
    QCOMPARE(focused(), list());
}

void HandheldTest::focusedButtonLooksDifferent_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("card's install (gold)") << u"card"_s;
    QTest::newRow("sidebar item") << u"sidebar"_s;
    QTest::newRow("header's update check (gold)") << u"header"_s;
}

// The same button, focused by Tab and not: its pixels differ.
void HandheldTest::focusedButtonLooksDifferent()
{
    QFETCH(QString, which);
    open_window();
    if (which == u"card"_s) {
        // The card's action, drawn by the list: the current row's shows the focus.
        const auto card = card_of(*window_, "cafe_manager");
        QVERIFY(card);
        const auto picture = [&card] {
            return card->viewport()->grab(card->page->list()->part_rect(card->entry, GameCard::Part::action)).toImage();
        };
        const QImage unfocused = picture();
        QVERIFY(tab_to(list()));
        QVERIFY(down_to(u"cafe_manager"_s));
        const QImage with_focus = picture();
        QCOMPARE(with_focus.size(), unfocused.size());
        QVERIFY(with_focus != unfocused);
        save_picture(u"focus-"_s + which);
        return;
    }
    QPushButton *button
        = which == u"sidebar"_s ? sidebar_item(u"Dostupné"_s) : window_->findChild<QPushButton *>(u"update_button"_s);
    QVERIFY(button);
    const QImage unfocused = button->grab().toImage();
    QVERIFY(tab_to(button));
    const QImage with_focus = button->grab().toImage();
    QCOMPARE(with_focus.size(), unfocused.size());
    QVERIFY(with_focus != unfocused);
    save_picture(u"focus-"_s + which);
}

void HandheldTest::fullScreenUnderGamescope_data()
{
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<QByteArray>("steam_deck");
    QTest::addColumn<bool>("full_screen");
    QTest::newRow("gamescope") << "gamescope"_ba << QByteArray() << true;
    QTest::newRow("Steam Deck") << QByteArray() << "1"_ba << true;
    QTest::newRow("a desktop") << "KDE"_ba << QByteArray() << false;
    QTest::newRow("a desktop, not a Deck") << "GNOME"_ba
                                           << "0"_ba << false;
}

// Under gamescope the window fills the 1280 × 800 screen and its parts keep their places;
// elsewhere it opens as it always has.
void HandheldTest::fullScreenUnderGamescope()
{
    QFETCH(QByteArray, desktop);
    QFETCH(QByteArray, steam_deck);
    QFETCH(bool, full_screen);
    const auto restore = [previous_desktop = qgetenv("XDG_CURRENT_DESKTOP"), previous_deck = qgetenv("SteamDeck")] {
        qputenv("XDG_CURRENT_DESKTOP", previous_desktop);
        qputenv("SteamDeck", previous_deck);
    };
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    qputenv("SteamDeck", steam_deck);
    QCOMPARE(wants_full_screen(), full_screen);

    window_ = std::make_unique<MainWindow>();
    QVERIFY(QTest::qWaitFor([this] { return !window_->recovering(); }));
    show_main_window(*window_);
    restore();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->isFullScreen(), full_screen);
    if (!full_screen) {
        QCOMPARE(window_->size(), QSize(980, 620));
        return;
    }
    // gamescope gives the window the whole screen.
    window_->setGeometry(window_->screen()->geometry());
    QTRY_COMPARE(window_->size(), QSize(1280, 800));
    QTest::qWait(100);
    QCOMPARE(window_->sidebar()->geometry(), QRect(0, 60, 200, 800 - 60 - 30));
    QCOMPARE(window_->detail_panel->geometry(), QRect(1280 - 240, 60, 240, 800 - 60 - 30));
    QCOMPARE(window_->content_widget->geometry(), QRect(200, 60, 1280 - 200 - 240, 800 - 60 - 30));
    QCOMPARE(window_->log_label->window(), window_.get());
    QCOMPARE(window_->log_label->parentWidget()->geometry(), QRect(0, 800 - 30, 1280, 30));
    save_picture(u"gamescope-full-screen"_s);
}

QTEST_MAIN(HandheldTest)

#include "handheld_test.moc"
