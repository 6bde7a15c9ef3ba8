/*
 * Drives the library page inside a real MainWindow over a SteamFixture, and checks its rows,
 * statistics, notices, focus order and drawn pixels. The fixture is rebuilt for each test and each
 * data row; a test changes its disk state, makes the window, then waits until recovering() is
 * false before it looks at the page. Setting active_filter does nothing by itself:
 * refresh_content() builds the new page, so the page is fetched with page_of() after it. The tests
 * of a single card's look use OneRow, which needs no MainWindow, and compare its pixels with
 * buttons from the application's own factories.
 */
#include "install/job_manager.h"
#include "library_test_support.h"
#include "steam/markers.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;

namespace {

// These headings and messages come back from rows() in the same list as the entry ids, in the
// order shown, so one QStringList describes a whole page.
const QString kInstalled = u"NAINSTALOVANÉ"_s;
const QString kAvailable = u"DOSTUPNÉ KE STAŽENÍ"_s;
const QString kNoneInstalled = u"Žádné nainstalované češtiny."_s;
const QString kAllInstalled = u"Všechny češtiny jsou nainstalovány."_s;
const QString kNoUpdates = u"Žádné dostupné aktualizace."_s;
const QString kUpdates = u"PŘEPSÁNO AKTUALIZACÍ"_s;

// The query goes in exactly as typed, blanks and markup included: " Nic Takového " keeps both its
// blanks inside the quotation marks.
QString not_found(const QString &query)
{
    return u"Žádná hra nenalezena pro \""_s % query % u"\"."_s;
}

// The statistic frames as "icon caption value", left to right.
QStringList statistics(LibraryPage *page)
{
    // The games' states may still be coming on a new page, so the values are read only after
    // complete().
    page->complete();
    QStringList values;
    const QWidget *list = page->list();
    // A QLabel is itself a QFrame, so this search also returns every label, and the list with
    // whatever frames it holds. What the condition below leaves over is taken to be a statistic: a
    // new frame on the page has to be excluded here too.
    for (QFrame *frame : page->widget()->findChildren<QFrame *>()) {
        // The notices above the statistics are none of them.
        if (qobject_cast<QLabel *>(frame) || frame == list || list->isAncestorOf(frame)
            || frame == page->attention_notice() || frame == page->start_notice())
            continue;
        QStringList texts;
        for (QLabel *label : frame->findChildren<QLabel *>())
            texts << label->text();
        // The labels "📦", "CELKEM HER" and "39" become "📦 CELKEM HER 39".
        values << texts.join(u' ');
    }
    return values;
}

// Pixels of two pictures of one size that differ by more than antialiasing does.
int differing(const QImage &a, const QImage &b)
{
    // Pictures of different sizes give one more than the pixel count of the first, so a limit that
    // is a share of the area is sure to fail: 100 by 30 gives 3001.
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    // One common format lets pixel() give comparable values, whatever format a grab or a painted
    // image came in.
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            // The channel that differs most decides. From (30, 30, 58) to (60, 60, 98) the
            // differences are 30, 30 and 40, which is not counted; 41 in one channel would be.
            const int most = std::max(
                { std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
            count += most > 40 ? 1 : 0;
        }
    }
    return count;
}

// One entry's row in a list of its own, in a window with the application's sheet.
struct OneRow {
    explicit OneRow(const GameEntry &entry, CardState state)
        : entries { entry }
        , model(entries)
        , filter(model, navigation::Item::all)
    {
        // The sheet is on the window before the list is made, so the list inherits it and its
        // height and colours are those of the styled application.
        window.setStyleSheet(STYLE);
        // A state set on the model is followed by refilter(), which brings the filtered rows up to
        // date; cardStates() keeps to the same order when it changes the state later.
        model.set_state(0, state, false);
        filter.refilter();
        list = new LibraryList(filter, &window);
        // Only the width is imposed. The list has already chosen a height for its one row, and the
        // window takes that height over.
        list->setGeometry(0, 0, 600, list->height());
        window.resize(600, list->height());
        // Laid out at that size, as once shown.
        window.grab();
    }
    // The row's rectangle includes the gap to the next row, which is cut off at the bottom to
    // leave the card alone.
    QRect card() const { return list->row_rect(0).adjusted(0, 0, 0, -GameCard::kSpacing); }
    // The part is in the viewport's coordinates, the ones row_rect() and part_rect() give. grab()
    // renders the widget even while the window is not shown.
    QImage picture(const QRect &part) { return list->viewport()->grab(part).toImage(); }

    // The order of these members matters. Each of the first three is built from the one before it,
    // and the window comes after them so that it is destroyed first, taking the list with it while
    // the filter and the model still exist.
    std::vector<GameEntry> entries;
    LibraryListModel model;
    LibraryFilter filter;
    QWidget window;
    // Owned by the window as its child, so it is never deleted here.
    LibraryList *list = nullptr;
};

} // namespace

class LibraryPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sections_data();
    void sections();
    void statisticsCountInstalledOnly_data();
    void statisticsCountInstalledOnly();
    void typingRebuildsOnlyTheList();
    void rebuiltPageRefillsSearchWithoutRebuilding();
    void cardStates_data();
    void cardStates();
    void drawnTextsTakeTheHoverLookOnlyUnderTheMouse();
    void aGameUpdateShowsUnderUpdates_data();
    void aGameUpdateShowsUnderUpdates();
    void keyboardReachesSearchSidebarAndCards();
    void cardsBelowTheFirstScreenfulComeWithoutMovingAnything();
    void buttonsStayInSightInTheSmallestWindow();
    void aLargeCatalogueArrivesBetweenFrames();
    void firstStartSaysWhatToDo_data();
    void firstStartSaysWhatToDo();

private:
    // Made in init() and dropped in cleanup(), which Qt Test runs around every data row as well,
    // so no row sees another's installed games. The windows are locals of the tests and are gone
    // before cleanup() starts.
    std::unique_ptr<SteamFixture> steam_;
};

void LibraryPageTest::initTestCase()
{
    // Runs once, before any window exists, so that all of them are built with the theme in place.
    apply_theme(*qApp);
}

void LibraryPageTest::init()
{
    // Three libraries; installed: a three-file Unity game in Steam's own library, an Unreal pak
    // game and a one-file Unity game in the others. "Cafe Business Manager DEMO" is found but
    // not installed.
    steam_ = std::make_unique<SteamFixture>(3);
    steam_->install(SteamFixture::entry("coffie_simulator"), 0);
    steam_->install(SteamFixture::entry("the_roast"), 1);
    steam_->install(SteamFixture::entry("cafe_manager"), 2);
    steam_->add_game(SteamFixture::entry("cafe_business_manager"), 1);
}

void LibraryPageTest::cleanup()
{
    // The order matters: deletions still pending from the test's widgets are carried out while the
    // fixture exists, and only then is it dropped.
    flush_deletions();
    steam_.reset();
}

void LibraryPageTest::sections_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    // In the order the page lists them. catalogue_ids() takes the ids to leave out, so of the 39
    // entries 36 remain as available; its second argument narrows them to one engine.
    const QStringList installed { u"coffie_simulator"_s, u"the_roast"_s, u"cafe_manager"_s };
    const QStringList all_available = catalogue_ids(installed);

    QTest::newRow("all") << u"all"_s << QString()
                         << (QStringList { kInstalled } + installed + QStringList { kAvailable } + all_available);
    // A query of blanks filters nothing: the same rows as with an empty field.
    QTest::newRow("all, blanks only") << u"all"_s << u"   "_s
                                      << (QStringList { kInstalled } + installed + QStringList { kAvailable }
                                             + all_available);
    // A section without a match loses its heading too, so there is no heading for available games
    // here.
    QTest::newRow("all, roast") << u"all"_s << u"roast"_s << QStringList { kInstalled, u"the_roast"_s };
    // The search looks at the name, not the id, and keeps accents apart: cafe_manager has "cafe"
    // in its id and still is not listed.
    QTest::newRow("all, cafe is not café")
        << u"all"_s << u"cafe"_s << QStringList { kAvailable, u"cafe_business_manager"_s };
    // For the match the blanks around the query are dropped and capitals are ignored.
    QTest::newRow("all, capitals and blanks around")
        << u"all"_s << u"  COFFIE "_s << QStringList { kInstalled, u"coffie_simulator"_s };
    // The message, unlike the match, keeps the blanks and capitals of the query.
    QTest::newRow("all, no match kept as typed")
        << u"all"_s << u" Nic Takového "_s << QStringList { not_found(u" Nic Takového "_s) };
    QTest::newRow("all, markup stays text") << u"all"_s << u"<b>x</b>"_s << QStringList { not_found(u"<b>x</b>"_s) };
    QTest::newRow("installed") << u"installed"_s << QString() << (QStringList { kInstalled } + installed);
    // The filters for installed, available and updates show two lines when a search finds nothing:
    // their own empty message, then the one with the query. The filters for all games and for an
    // engine show only the second.
    QTest::newRow("installed, no match") << u"installed"_s << u"xyz"_s
                                         << QStringList { kNoneInstalled, not_found(u"xyz"_s) };
    QTest::newRow("installed, only available names match")
        << u"installed"_s << u"cafe"_s << QStringList { kNoneInstalled, not_found(u"cafe"_s) };
    QTest::newRow("available") << u"available"_s << QString() << (QStringList { kAvailable } + all_available);
    // The first message appears because the search leaves no available card, though 36 games are
    // still available.
    QTest::newRow("available, only installed names match")
        << u"available"_s << u"roast"_s << QStringList { kAllInstalled, not_found(u"roast"_s) };
    QTest::newRow("updates") << u"updates"_s << QString() << QStringList { kNoUpdates };
    QTest::newRow("updates, search") << u"updates"_s << u"coffie"_s
                                     << QStringList { kNoUpdates, not_found(u"coffie"_s) };
    QTest::newRow("unity") << u"unity"_s << QString()
                           << (QStringList { kInstalled, u"coffie_simulator"_s, u"cafe_manager"_s, kAvailable }
                                  + catalogue_ids(installed, u"Unity"_s));
    QTest::newRow("unity, only unreal names match")
        << u"unity"_s << u"roast"_s << QStringList { not_found(u"roast"_s) };
    QTest::newRow("unreal") << u"unreal"_s << QString()
                            << (QStringList { kInstalled, u"the_roast"_s, kAvailable }
                                   + catalogue_ids(installed, u"Unreal"_s));
}

void LibraryPageTest::sections()
{
    QFETCH(QString, filter);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);

    MainWindow window;
    // The window begins with a recovery that runs in the event loop; the page is examined only
    // once that has ended.
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.active_filter = filter;
    window.refresh_content();
    LibraryPage *page = page_of(window);
    QVERIFY(page);
    // Setting the text filters the page as typing does, so the query goes in after the page for
    // this filter exists.
    page->search_field()->setText(query);

    // The window keeps the raw text: for "  COFFIE " the blanks are still there.
    QCOMPARE(window._search_query, query);
    QCOMPARE(rows(page), expected);
    // The list is as tall as its rows, and a stretch under it keeps it at the top.
    QLayout *column = page->widget()->layout();
    QVERIFY(column->itemAt(column->count() - 1)->spacerItem());
    int height = 0;
    for (int i = 0; i < page->shown_rows().rowCount(); ++i)
        height += page->list()->sizeHintForRow(i);
    QCOMPARE(page->list()->height(), height);
}

void LibraryPageTest::statisticsCountInstalledOnly_data()
{
    QTest::addColumn<bool>("all_installed");
    QTest::addColumn<QString>("installed");

    QTest::newRow("three, one marker without its game") << false << u"3"_s;
    // Every entry is installed, those from init() a second time, and the figure still is 39:
    // entries are counted, not installations.
    QTest::newRow("all 39 over three libraries") << true << u"39"_s;
}

void LibraryPageTest::statisticsCountInstalledOnly()
{
    QFETCH(bool, all_installed);
    QFETCH(QString, installed);

    if (all_installed) {
        int library = 0;
        // The remainder gives the libraries 0, 1, 2, 0 and so on, which puts 13 of the 39 games in
        // each.
        for (const GameEntry &entry : builtin_catalogue().games)
            steam_->install(entry, library++ % 3);
    } else {
        // A marker whose game Steam does not know counts as not installed.
        SteamFixture::write(steam_->marker(SteamFixture::entry("ancient_farm")), "1.0");
    }

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // The statistics cover the whole catalogue, so they have to be the same under each filter.
    // "available" stays last because the check after the loop reads the page that it leaves
    // behind.
    for (const QString &filter : { u"all"_s, u"updates"_s, u"available"_s }) {
        window.active_filter = filter;
        window.refresh_content();
        QCOMPARE(statistics(page_of(window)),
            (QStringList { u"📦 CELKEM HER 39"_s, u"✅ NAINSTALOVÁNO "_s + installed, u"⬆ AKTUALIZACE 0"_s }));
    }
    if (all_installed)
        QCOMPARE(rows(page_of(window)), QStringList { kAllInstalled });
}

void LibraryPageTest::typingRebuildsOnlyTheList()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    // Focus and typed keys need an active window; one that is merely shown is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    LibraryPage *page = page_of(window);
    QLineEdit *search = page->search_field();
    search->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), search);
    // The pointers are kept, not the texts: labels rebuilt with equal texts would pass a
    // comparison of texts, but not the comparison of pointers further down.
    const QList<QLabel *> labels_before = page->widget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QVERIFY(!labels_before.isEmpty());
    const QStringList stats_before = statistics(page);

    QTest::keyClicks(search, u"cof"_s);
    QCOMPARE(window._search_query, u"cof"_s);
    // the_roast is listed as well although its id has no "cof" in it, since the id is not what is
    // searched.
    QCOMPARE(rows(page), (QStringList { kInstalled, u"coffie_simulator"_s, u"the_roast"_s }));
    QCOMPARE(QApplication::focusWidget(), search);
    // A field rebuilt or refilled during typing would lose the focus or the cursor's place, here
    // behind the third letter.
    QCOMPARE(search->cursorPosition(), 3);
    QCOMPARE(page_of(window), page);

    // The typed text changes no statistic, even when the disk has changed meanwhile.
    steam_->install(SteamFixture::entry("ancient_farm"), 0);
    // This key filters the list once more, now with a fourth game on the disk; the statistics
    // still have to show what they showed before.
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(statistics(page), stats_before);
    QCOMPARE(page->widget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly), labels_before);
    QCOMPARE(search->cursorPosition(), 2);
    QCOMPARE(window._search_query, u"co"_s);
}

void LibraryPageTest::rebuiltPageRefillsSearchWithoutRebuilding()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // Typed into the first page. That page is replaced below, so its pointer is not kept.
    page_of(window)->search_field()->setText(u"Roast"_s);
    // Another filter: a new page, its search field filled with the text typed before.
    window.active_filter = u"installed"_s;
    window.refresh_content();
    LibraryPage *page = page_of(window);
    QCOMPARE(page->search_field()->text(), u"Roast"_s);
    QCOMPARE(page->search_field()->hint(), u"🔍  Hledat hru..."_s);
    QCOMPARE(rows(page), (QStringList { kInstalled, u"the_roast"_s }));
    // Filling the field lists only the card it shows.
    QCOMPARE(page->shown_rows().rowCount(), 2);
}

void LibraryPageTest::cardStates_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("button");
    // Chooses the factory button the drawn one is compared with: gold for a game that can be
    // installed, ghost for one that can be uninstalled. It also tells which state the test
    // switches to at its end.
    QTest::addColumn<bool>("gold");

    QTest::newRow("installed, replace mode")
        << u"coffie_simulator"_s << u"☕"_s << u"✓ Nainstalováno"_s << u"🗑 Odinstalovat"_s << false;
    QTest::newRow("installed, pak mode") << u"the_roast"_s << u"☕"_s << u"✓ Nainstalováno"_s << u"🗑 Odinstalovat"_s
                                         << false;
    // Found by Steam or not, a game that is not installed gets the same badge and button; this row
    // and the next differ only in the game.
    QTest::newRow("found, not installed")
        << u"cafe_business_manager"_s << u"☕"_s << u"Dostupné"_s << u"⬇ Nainstalovat"_s << true;
    QTest::newRow("not found") << u"ancient_farm"_s << u"🌾"_s << u"Dostupné"_s << u"⬇ Nainstalovat"_s << true;
    QTest::newRow("no icon") << u"no_icon"_s << u"🎮"_s << u"Dostupné"_s << u"⬇ Nainstalovat"_s << true;
}

void LibraryPageTest::cardStates()
{
    QFETCH(QString, id);
    QFETCH(QString, icon);
    QFETCH(QString, badge);
    QFETCH(QString, button);
    QFETCH(bool, gold);

    // An entry outside the catalogue whose icon is left unset, which makes the model fall back to
    // 🎮. Name and engine have to be set, because the test dereferences both.
    GameEntry no_icon;
    no_icon.id = "no_icon";
    no_icon.name = "Bez ikony";
    no_icon.engine = "Unity";
    no_icon.steam_id = "1";
    const GameEntry &entry = id == u"no_icon"_s ? no_icon : SteamFixture::entry(id.toStdString());

    // A card in a styled window, as the library shows it, beside the factory's button.
    OneRow one(entry, is_installed(entry) ? CardState::installed : CardState::available);
    const QModelIndex row = one.model.index(0);
    const QString name = QString::fromStdString(*entry.name);
    QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), name);
    QCOMPARE(one.card().height(), 82);
    QCOMPARE((QStringList { row.data(LibraryListModel::IconRole).toString(), row.data().toString(),
                 row.data(LibraryListModel::EngineRole).toString(), row.data(LibraryListModel::BadgeRole).toString() }),
        (QStringList { icon, name, QString::fromStdString(*entry.engine), badge }));
    // The texts the card draws reach assistive tools through its description.
    QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(),
        QStringList({ icon, QString::fromStdString(*entry.engine), badge }).join(u" · "_s));
    QCOMPARE(row.data(LibraryListModel::ActionRole).toString(), button);
    QVERIFY(!row.data(LibraryListModel::BusyRole).toBool());

    // The card's box, and a button that looks like the factory's.
    QCOMPARE(one.picture(one.card()).pixelColor(7, 41), QColor(u"#1e1e3a"_s));
    const QRect action = one.list->part_rect(0, GameCard::Part::action);
    QPushButton *reference = gold ? gold_btn(button, true) : ghost_btn(button, u"#7777aa"_s, true);
    // As a child of the window the button takes on the sheet, and polishing applies it at once;
    // without both, sizeHint() would measure an unstyled button. The button stays out of the
    // card's pictures, since those are grabbed from the list's viewport.
    reference->setParent(&one.window);
    reference->ensurePolished();
    // As tall as the factory's, and as wide or wider: the badge and the button share a width.
    QCOMPARE(action.height(), reference->sizeHint().height());
    QCOMPARE_GE(action.width(), reference->sizeHint().width());
    reference->resize(action.size());
    // The list's own ground behind the reference, as behind the card's button.
    QImage behind(action.size(), QImage::Format_RGB32);
    behind.fill(QColor(u"#1e1e3a"_s));
    QPainter painter(&behind);
    // With DrawChildren alone the button's window background is not painted, so the fill stays
    // visible wherever the button itself draws nothing.
    reference->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // The painter has to finish before the image is read.
    painter.end();
    // Up to one pixel in fifty may differ: a button of 150 by 34 has 5100 pixels, so 102 are
    // allowed.
    QCOMPARE_LE(differing(one.picture(action), behind), action.width() * action.height() / 50);

    // Told the other state, the row looks as one made in it.
    const CardState other = gold ? CardState::installed : CardState::available;
    one.model.set_state(0, other, false);
    one.filter.refilter();
    OneRow made(entry, other);
    // Compared exactly, without the tolerance used for the button: both are drawn by the list, so
    // any difference is something left over from the first state.
    QCOMPARE(one.picture(one.card()), made.picture(made.card()));
}

// The name's box is drawn as the sheet draws a label: hovered only while the mouse is over the
// name itself, the card hovered while it is anywhere on it.
void LibraryPageTest::drawnTextsTakeTheHoverLookOnlyUnderTheMouse()
{
    OneRow one(SteamFixture::entry("coffie_simulator"), CardState::available);
    one.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&one.window));
    const QRect icon = one.list->part_rect(0, GameCard::Part::card);
    const QRect card = one.card();
    // Inside the name's box, before the text, and on the card's ground.
    const QPoint box(icon.right() + 14 + 3, card.top() + 24);
    const QPoint ground(card.left() + 7, card.top() + 41);
    // Each call grabs the viewport anew, so the retrying comparisons below see every repaint. The
    // whole viewport is taken to let points be used in its own coordinates.
    const auto colour_at = [&one](QPoint at) { return one.picture(one.list->viewport()->rect()).pixelColor(at); };

    // Starts below the card, so that wherever the mouse was before, nothing is hovered at first.
    QTest::mouseMove(one.list->viewport(), QPoint(card.right() - 4, card.bottom() + 4));
    QTRY_COMPARE(colour_at(box), QColor(colour::card));
    // The mouse goes 20 pixels to the right of the point that is read: the whole box has to
    // change, not just the spot under the mouse.
    QTest::mouseMove(one.list->viewport(), box + QPoint(20, 0));
    QTRY_COMPARE(colour_at(box), QColor(colour::card_hover));
    // Over the icon the two looks part: the name's box returns to the plain card colour while the
    // card's ground keeps the hover colour.
    QTest::mouseMove(one.list->viewport(), icon.center());
    QTRY_COMPARE(colour_at(box), QColor(colour::card));
    QCOMPARE(colour_at(ground), QColor(colour::card_hover));
}

void LibraryPageTest::aGameUpdateShowsUnderUpdates_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    const QStringList installed { u"coffie_simulator"_s, u"the_roast"_s, u"cafe_manager"_s };
    QTest::newRow("updates") << u"updates"_s << QString() << QStringList { kUpdates, u"coffie_simulator"_s };
    // In typingRebuildsOnlyTheList() "cof" also lists the_roast; here it does not, as that game
    // was not overwritten.
    QTest::newRow("updates, search") << u"updates"_s << u" COF"_s << QStringList { kUpdates, u"coffie_simulator"_s };
    // The message denies updates because the search hides the only one; the statistic still counts
    // it.
    QTest::newRow("updates, search without it")
        << u"updates"_s << u"cafe"_s << QStringList { kNoUpdates, not_found(u"cafe"_s) };
    // An overwritten game keeps its place among the installed ones, and the count of installed
    // games stays at 3.
    QTest::newRow("still installed") << u"installed"_s << QString() << (QStringList { kInstalled } + installed);
}

// Installed at build 100 with records; Steam's build 101 brought new bytes and a new time for
// one of coffie_simulator's three translated files.
void LibraryPageTest::aGameUpdateShowsUnderUpdates()
{
    QFETCH(QString, filter);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);

    const GameEntry &coffie = SteamFixture::entry("coffie_simulator");
    for (const char *id : { "coffie_simulator", "the_roast", "cafe_manager" }) {
        const GameEntry &entry = SteamFixture::entry(id);
        // The same libraries init() installed these games to.
        const int library = entry.id == "coffie_simulator" ? 0 : entry.id == "the_roast" ? 1 : 2;
        // Steam's build and the record agree at 100 for all three games. Only coffie_simulator
        // moves to 101 below, so the other two have to stay as they are.
        steam_->steam_says(entry, library, u"100"_s);
        steam_->write_record(entry, library, u"100"_s);
    }
    const QString second = steam_->replace_target(coffie, get_game_files(coffie).at(1), 0);
    SteamFixture::write(second, "original game filE");
    // Set after the write, since writing gives the file a new time of its own. A minute ahead
    // keeps it distinct from the installation a moment ago, even where file times are coarse.
    QFile(second).setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    steam_->steam_says(coffie, 0, u"101"_s);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.active_filter = filter;
    window.refresh_content();
    LibraryPage *page = page_of(window);
    page->search_field()->setText(query);
    QCOMPARE(rows(page), expected);
    QCOMPARE(statistics(page), (QStringList { u"📦 CELKEM HER 39"_s, u"✅ NAINSTALOVÁNO 3"_s, u"⬆ AKTUALIZACE 1"_s }));

    // One data row searches the card away, so the button is checked only where the card is listed.
    if (auto card = card_in(page, "coffie_simulator")) {
        QCOMPARE(card->badge(), u"⚠ Přepsáno aktualizací"_s);
        QCOMPARE(card->action(), u"⟳ Obnovit češtinu"_s);
        // It looks like the factory's gold button in the same window, at the width of its
        // column.
        QPushButton *gold = gold_btn(card->action(), true);
        gold->setParent(window.centralWidget());
        gold->ensurePolished();
        // Laid out as once shown.
        window.grab();
        // part_rect() takes the entry's index, which the card carries, and not its row on the
        // page, where headings count as well.
        const QRect action = page->list()->part_rect(card->entry, GameCard::Part::action);
        QCOMPARE(action.height(), gold->sizeHint().height());
        QCOMPARE_GE(action.width(), gold->sizeHint().width());
        gold->resize(action.size());
        QImage behind(action.size(), QImage::Format_RGB32);
        behind.fill(QColor(u"#1e1e3a"_s));
        QPainter painter(&behind);
        gold->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        QCOMPARE_LE(
            differing(page->list()->viewport()->grab(action).toImage(), behind), action.width() * action.height() / 50);
    }
    // Present only under the installed filter: a game Steam did not update still offers to be
    // uninstalled.
    if (auto card = card_in(page, "the_roast"))
        QCOMPARE(card->action(), u"🗑 Odinstalovat"_s);
}

void LibraryPageTest::keyboardReachesSearchSidebarAndCards()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Walk the whole Tab chain once, starting anywhere.
    QSet<QWidget *> reached;
    QWidget *start = window.focusWidget() ? window.focusWidget() : page_of(window)->search_field();
    start->setFocus();
    // More steps than the chain has stops. Going round again does no harm, as the set keeps each
    // widget once.
    for (int i = 0; i < 200; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }

    QVERIFY(reached.contains(page_of(window)->search_field()));
    int sidebar_items = 0;
    for (QPushButton *item : window.sidebar()->findChildren<QPushButton *>())
        sidebar_items += reached.contains(item) ? 1 : 0;
    // Every button of the sidebar that Tab reached is counted; one added to or taken from the
    // sidebar changes this number.
    QCOMPARE(sidebar_items, 13);
    // The list is one stop; within it, Down goes through every card, in the list's order.
    LibraryList *list = page_of(window)->list();
    QVERIFY(reached.contains(list));
    list->setFocus(Qt::TabFocusReason);
    QStringList visited;
    // 45 presses for 39 cards: at the last card the selection stays put, and the check for repeats
    // drops the surplus. If Down stopped on a heading or wrapped to the top, the visited ids would
    // no longer match the cards.
    for (int i = 0; i < 45; ++i) {
        const QString id = list->currentIndex().data(LibraryListModel::EntryIdRole).toString();
        if (visited.isEmpty() || visited.back() != id)
            visited << id;
        QTest::keyClick(list, Qt::Key_Down);
    }
    QStringList cards = rows(page_of(window));
    cards.removeAll(kInstalled);
    cards.removeAll(kAvailable);
    QCOMPARE(visited, cards);
}

// A new page lists every entry from the start, by the markers while the states come: the list
// has its height at once, so nothing shown moves and the scroll range stays when they come.
void LibraryPageTest::cardsBelowTheFirstScreenfulComeWithoutMovingAnything()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    // Lays the window out without painting it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    LibraryPage *page = page_of(window);
    const int height = page->list()->height();
    // The list has to reach the lower edge of the view or beyond it; otherwise no card would lie
    // below the first screenful and the test would prove nothing.
    QCOMPARE_GE(page->list()->mapTo(page->viewport(), QPoint(0, height)).y(), page->viewport()->height());
    // rows_now() reads the list as it stands, before complete() is called.
    const QStringList before = rows_now(page);

    page->complete();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(page->list()->height(), height);
    QCOMPARE(rows_now(page), before);
    // Every entry listed once, its card shown at a card's height.
    QStringList listed = rows(page);
    listed.removeAll(kInstalled);
    listed.removeAll(kAvailable);
    // The page puts installed games first and the catalogue does not, so both lists are sorted. An
    // entry missing or listed twice still shows as a difference.
    listed.sort();
    QStringList all = catalogue_ids();
    all.sort();
    QCOMPARE(listed, all);
    for (const QString &id : all) {
        const auto card = card_in(page, id.toStdString());
        QVERIFY(card);
        QCOMPARE(card->rect().height(), GameCard::kHeight + GameCard::kSpacing);
    }
}

void LibraryPageTest::buttonsStayInSightInTheSmallestWindow()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.resize(window.minimumSize());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    LibraryPage *page = page_of(window);
    // The longest names of the catalogue.
    page->search_field()->setText(u"ranger"_s);
    QTRY_VERIFY(card_in(page, "rangers_path_demo"));
    // Once the list has been laid out for what it shows, as before the next paint.
    for (const char *id : { "rangers_path", "rangers_path_demo" }) {
        // Card and rectangle are fetched on every call, because the layout may still change
        // between two tries. The button is mapped from the list's viewport to the page's, and has
        // to lie inside it whole.
        const auto in_view = [page, id] {
            const auto card = card_in(page, id);
            const QRect button = page->list()->part_rect(card->entry, GameCard::Part::action);
            return page->viewport()->rect().contains(
                QRect(page->list()->viewport()->mapTo(page->viewport(), button.topLeft()), button.size()));
        };
        QTRY_VERIFY2(in_view(), id);
    }
}

// 390 entries: the states after the first screenful come while the event loop runs; the list
// is whole from the start and stays as tall, each card in catalogue order, named for assistive
// tools, and Down goes from each card to the next.
void LibraryPageTest::aLargeCatalogueArrivesBetweenFrames()
{
    std::vector<GameEntry> large;
    for (int copy = 0; copy < 10; ++copy) {
        for (const GameEntry &entry : builtin_catalogue().games) {
            // The suffix keeps ids and names unique: ten copies of 39 entries make 390, such as
            // "ancient_farm_0" to "ancient_farm_9".
            GameEntry &made = large.emplace_back(entry);
            made.id += "_" + std::to_string(copy);
            made.name = entry.name.value_or(std::string()) + " " + std::to_string(copy);
        }
    }
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    // Built by hand, because a page made by the window would not get this larger catalogue.
    auto *page = new LibraryPage(u"all"_s, QString(), window.jobs(), window.centralWidget(), large);
    QWidget *old = window.content_widget;
    window.body_layout->replaceWidget(old, page);
    // The window has to know the new page as its content before the old one goes; the old one is
    // hidden at once and deleted later by the event loop.
    window.content_widget = page;
    old->hide();
    old->deleteLater();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Taken before the loop below lets the remaining states in, and compared with the height after
    // it.
    const int height = page->widget()->height();

    int passes = 0;
    // The limit turns a page that never finishes into a failed check instead of an endless loop.
    while (page->building() && passes < 100000) {
        QCoreApplication::processEvents();
        ++passes;
    }
    QVERIFY(!page->building());
    QCOMPARE(page->widget()->height(), height);
    QStringList listed = rows(page);
    // One heading and 390 cards, all of them available.
    QCOMPARE(listed.size(), 391);
    QCOMPARE(listed.front(), kAvailable);
    LibraryList *list = page->list();
    list->setFocus(Qt::TabFocusReason);
    // Row 0 is the heading, so entry i stands at row i + 1. Each round checks that the selection
    // is on card i and then presses Down for the next one.
    for (std::size_t i = 0; i < large.size(); ++i) {
        QCOMPARE(listed[qsizetype(i) + 1], QString::fromStdString(large[i].id));
        auto card = card_in(page, large[i].id);
        QVERIFY(card);
        QCOMPARE(accessible_row(*card)->text(QAccessible::Name), QString::fromStdString(*large[i].name));
        QCOMPARE(card->rect().height(), GameCard::kHeight + GameCard::kSpacing);
        QCOMPARE(list->currentIndex().data(LibraryListModel::EntryIdRole).toString(), listed[qsizetype(i) + 1]);
        QTest::keyClick(list, Qt::Key_Down);
    }
}

void LibraryPageTest::firstStartSaysWhatToDo_data()
{
    QTest::addColumn<QString>("world");
    QTest::addColumn<QString>("notice");
    QTest::newRow("no Steam") << u"no Steam"_s
                              << u"⚠ Steam jsem nenašel. Pokud ho máš jinde, zadej cestu ke knihovně v Nastavení."_s;
    QTest::newRow("Steam without the catalogue's games")
        << u"no games"_s << u"ℹ Žádnou hru z katalogu ve Steamu nemáš."_s;
    // No text means that no notice may appear.
    QTest::newRow("Steam with some of them") << u"games"_s << QString();
}

void LibraryPageTest::firstStartSaysWhatToDo()
{
    QFETCH(QString, world);
    QFETCH(QString, notice);
    if (world == u"no Steam"_s)
        steam_->unregister_steam();
    if (world == u"no games"_s) {
        // These are all the games init() gave to Steam, with the same libraries. A game added
        // there has to be removed here too, or Steam would still have one from the catalogue.
        steam_->remove_manifest(SteamFixture::entry("coffie_simulator"), 0);
        steam_->remove_manifest(SteamFixture::entry("the_roast"), 1);
        steam_->remove_manifest(SteamFixture::entry("cafe_manager"), 2);
        steam_->remove_manifest(SteamFixture::entry("cafe_business_manager"), 1);
    }

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    LibraryPage *page = page_of(window);
    // The frame belongs to the page from the start and is only shown when needed, so it can be
    // fetched before there is anything to say.
    QFrame *shown = page->start_notice();
    if (notice.isEmpty()) {
        // That something does not appear cannot be waited for, so the notice gets 300 ms in which
        // it could show up.
        QTest::qWait(300);
        QVERIFY(!shown->isVisibleTo(page));
        return;
    }
    // The notice may come some time after the window, hence the retries.
    QTRY_VERIFY(shown->isVisibleTo(page));
    QCOMPARE(shown->findChild<QLabel *>()->text(), notice);
    // Above the statistics, where the other notice stands.
    QVERIFY(shown->y() < page->attention_notice()->y() || !page->attention_notice()->isVisibleTo(page));
    auto *to_settings = shown->findChild<QPushButton *>(u"start_notice_settings"_s);
    // The button to the settings is offered only when Steam was not found, where a path can be
    // entered.
    QCOMPARE(to_settings->isVisibleTo(page), world == u"no Steam"_s);
    if (world != u"no Steam"_s)
        return;
    to_settings->click();
    // The click replaces the window's content, so from here on the page and its notice are not
    // touched and the new content is read from the window.
    QCOMPARE(window.active_filter, u"settings"_s);
    QVERIFY(window.content_widget->findChild<QLineEdit *>(u"steam_path_field"_s));
}

// Supplies main() with the application object that initTestCase() relies on. The moc file is
// included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(LibraryPageTest)
#include "library_page_test.moc"
