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
#include "library/search_field.h"
#include "pages/ui_hooks.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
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
    QTRY_VERIFY(page_of(*window_) && page_of(*window_)->card_for("cafe_manager"));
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
    GameCard *first_card = page_of(*window_)->findChildren<GameCard *>().value(0);
    QVERIFY(round.indexOf(first_card->action_btn) > search);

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

    QPushButton *install = card_of(*window_, "cafe_manager")->action_btn;
    QCOMPARE(install->text(), u"⬇ Nainstalovat"_s);
    QVERIFY(tab_to(install));
    key(Qt::Key_Return);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(steam_->marker(entry)), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(card_of(*window_, "cafe_manager")->action_btn->text(), u"🗑 Odinstalovat"_s, 20000);
    QCOMPARE(window_->log_label->text(), u"🎉 Čeština úspěšně nainstalována!"_s);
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
    QVERIFY(tab_to(card_of(*window_, "cafe_manager")->action_btn));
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
    QTRY_VERIFY(page_of(*window_)->card_for("cafe_manager"));
    const QList<GameCard *> cards = page_of(*window_)->findChildren<GameCard *>();
    QVERIFY(cards.size() >= 3);
    key(Qt::Key_Down);
    QCOMPARE(focused(), cards[0]->action_btn);
    key(Qt::Key_Down);
    QCOMPARE(focused(), cards[1]->action_btn);
    key(Qt::Key_Down);
    QCOMPARE(focused(), cards[2]->action_btn);
    key(Qt::Key_Up);
    QCOMPARE(focused(), cards[1]->action_btn);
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
    QPushButton *button = which == u"card"_s ? card_of(*window_, "cafe_manager")->action_btn
        : which == u"sidebar"_s              ? sidebar_item(u"Dostupné"_s)
                                             : window_->findChild<QPushButton *>(u"update_button"_s);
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
