#include "install/job_manager.h"
#include "library_test_support.h"
#include "steam/markers.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace library_test;

namespace {

const QString kInstalled = u"NAINSTALOVANÉ"_s;
const QString kAvailable = u"DOSTUPNÉ KE STAŽENÍ"_s;
const QString kNoneInstalled = u"Žádné nainstalované češtiny."_s;
const QString kAllInstalled = u"Všechny češtiny jsou nainstalovány."_s;
const QString kNoUpdates = u"Žádné dostupné aktualizace."_s;
const QString kUpdates = u"PŘEPSÁNO AKTUALIZACÍ"_s;

QString not_found(const QString &query)
{
    return u"Žádná hra nenalezena pro \""_s % query % u"\"."_s;
}

// The statistic frames as "icon caption value", left to right.
QStringList statistics(LibraryPage *page)
{
    page->complete();
    QStringList values;
    const QWidget *list = page->list_layout()->parentWidget();
    for (QFrame *frame : page->widget()->findChildren<QFrame *>()) {
        // The notice above the statistics is none of them.
        if (qobject_cast<QLabel *>(frame) || list->isAncestorOf(frame) || frame == page->attention_notice())
            continue;
        QStringList texts;
        for (QLabel *label : frame->findChildren<QLabel *>())
            texts << label->text();
        values << texts.join(u' ');
    }
    return values;
}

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

private:
    std::unique_ptr<SteamFixture> steam_;
};

void LibraryPageTest::initTestCase()
{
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
    flush_deletions();
    steam_.reset();
}

void LibraryPageTest::sections_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    const QStringList installed { u"coffie_simulator"_s, u"the_roast"_s, u"cafe_manager"_s };
    const QStringList all_available = catalogue_ids(installed);

    QTest::newRow("all") << u"all"_s << QString()
                         << (QStringList { kInstalled } + installed + QStringList { kAvailable } + all_available);
    QTest::newRow("all, blanks only") << u"all"_s << u"   "_s
                                      << (QStringList { kInstalled } + installed + QStringList { kAvailable }
                                             + all_available);
    QTest::newRow("all, roast") << u"all"_s << u"roast"_s << QStringList { kInstalled, u"the_roast"_s };
    QTest::newRow("all, cafe is not café")
        << u"all"_s << u"cafe"_s << QStringList { kAvailable, u"cafe_business_manager"_s };
    QTest::newRow("all, capitals and blanks around")
        << u"all"_s << u"  COFFIE "_s << QStringList { kInstalled, u"coffie_simulator"_s };
    QTest::newRow("all, no match kept as typed")
        << u"all"_s << u" Nic Takového "_s << QStringList { not_found(u" Nic Takového "_s) };
    QTest::newRow("all, markup stays text") << u"all"_s << u"<b>x</b>"_s << QStringList { not_found(u"<b>x</b>"_s) };
    QTest::newRow("installed") << u"installed"_s << QString() << (QStringList { kInstalled } + installed);
    QTest::newRow("installed, no match") << u"installed"_s << u"xyz"_s
                                         << QStringList { kNoneInstalled, not_found(u"xyz"_s) };
    QTest::newRow("installed, only available names match")
        << u"installed"_s << u"cafe"_s << QStringList { kNoneInstalled, not_found(u"cafe"_s) };
    QTest::newRow("available") << u"available"_s << QString() << (QStringList { kAvailable } + all_available);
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
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.active_filter = filter;
    window.refresh_content();
    LibraryPage *page = page_of(window);
    QVERIFY(page);
    page->search_field()->setText(query);

    QCOMPARE(window._search_query, query);
    QCOMPARE(rows(page), expected);
    // The typed text is shown as text, markup included; the list ends in a stretch.
    QLayout *list = page->list_layout();
    for (int i = 0; i < list->count(); ++i) {
        auto *label = qobject_cast<QLabel *>(list->itemAt(i)->widget());
        if (label && label->text().startsWith(u"Žádná hra nenalezena"_s))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QVERIFY(list->itemAt(list->count() - 1)->spacerItem());
}

void LibraryPageTest::statisticsCountInstalledOnly_data()
{
    QTest::addColumn<bool>("all_installed");
    QTest::addColumn<QString>("installed");

    QTest::newRow("three, one marker without its game") << false << u"3"_s;
    QTest::newRow("all 39 over three libraries") << true << u"39"_s;
}

void LibraryPageTest::statisticsCountInstalledOnly()
{
    QFETCH(bool, all_installed);
    QFETCH(QString, installed);

    if (all_installed) {
        int library = 0;
        for (const GameEntry &entry : builtin_catalogue().games)
            steam_->install(entry, library++ % 3);
    } else {
        // A marker whose game Steam does not know counts as not installed.
        SteamFixture::write(steam_->marker(SteamFixture::entry("ancient_farm")), "1.0");
    }

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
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
    QVERIFY(QTest::qWaitForWindowActive(&window));
    LibraryPage *page = page_of(window);
    QLineEdit *search = page->search_field();
    search->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), search);
    const QList<QLabel *> labels_before = page->widget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QVERIFY(!labels_before.isEmpty());
    const QStringList stats_before = statistics(page);

    QTest::keyClicks(search, u"cof"_s);
    QCOMPARE(window._search_query, u"cof"_s);
    QCOMPARE(rows(page), (QStringList { kInstalled, u"coffie_simulator"_s, u"the_roast"_s }));
    QCOMPARE(QApplication::focusWidget(), search);
    QCOMPARE(search->cursorPosition(), 3);
    QCOMPARE(page_of(window), page);

    // The typed text changes no statistic, even when the disk has changed meanwhile.
    steam_->install(SteamFixture::entry("ancient_farm"), 0);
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
    page_of(window)->search_field()->setText(u"Roast"_s);
    // Another filter: a new page, its search field filled with the text typed before.
    window.active_filter = u"installed"_s;
    window.refresh_content();
    LibraryPage *page = page_of(window);
    QCOMPARE(page->search_field()->text(), u"Roast"_s);
    QCOMPARE(page->search_field()->hint(), u"🔍  Hledat hru..."_s);
    QCOMPARE(rows(page), (QStringList { kInstalled, u"the_roast"_s }));
    // Filling the field built the list once, and only the card it shows.
    QCOMPARE(page->list_layout()->parentWidget()->findChildren<GameCard *>().size(), 1);
}

void LibraryPageTest::cardStates_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("gold");

    QTest::newRow("installed, replace mode")
        << u"coffie_simulator"_s << u"☕"_s << u"✓ Nainstalováno"_s << u"🗑 Odinstalovat"_s << false;
    QTest::newRow("installed, pak mode") << u"the_roast"_s << u"☕"_s << u"✓ Nainstalováno"_s << u"🗑 Odinstalovat"_s
                                         << false;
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

    GameEntry no_icon;
    no_icon.id = "no_icon";
    no_icon.name = "Bez ikony";
    no_icon.engine = "Unity";
    no_icon.steam_id = "1";
    const GameEntry &entry = id == u"no_icon"_s ? no_icon : SteamFixture::entry(id.toStdString());

    // A card in a styled window, as the library shows it, beside the factory's button.
    QWidget window;
    window.setStyleSheet(STYLE % CARD_STYLE);
    JobManager jobs;
    auto *card = new GameCard(entry, jobs, is_installed(entry) ? CardState::installed : CardState::available, &window);
    const QString name = QString::fromStdString(*entry.name);
    QCOMPARE(card->accessibleName(), name);
    QCOMPARE(card->height(), 82);

    QStringList texts;
    for (const CardText part : { CardText::icon, CardText::name, CardText::engine, CardText::badge })
        texts << card->text(part);
    QCOMPARE(texts, (QStringList { icon, name, QString::fromStdString(*entry.engine), badge }));
    // The texts the card draws reach assistive tools through its description.
    QCOMPARE(card->accessibleDescription(),
        QStringList({ icon, QString::fromStdString(*entry.engine), badge }).join(u" · "_s));

    QCOMPARE(card->action_btn->text(), button);
    QVERIFY(card->action_btn->isEnabled());
    // The card's box, and a button that looks exactly like the factory's.
    card->resize(600, 82);
    QCOMPARE(card->grab().toImage().pixelColor(7, 41), QColor(u"#1e1e3a"_s));
    QPushButton *reference = gold ? gold_btn(button, true) : ghost_btn(button, u"#7777aa"_s, true);
    reference->setParent(&window);
    reference->ensurePolished();
    card->action_btn->ensurePolished();
    QCOMPARE(card->action_btn->sizeHint(), reference->sizeHint());
    card->action_btn->resize(reference->sizeHint());
    reference->resize(reference->sizeHint());
    QCOMPARE(card->action_btn->grab().toImage(), reference->grab().toImage());

    // Told the other state, the card looks as one made in it: its button's look and size are
    // worked out anew.
    const CardState other = gold ? CardState::installed : CardState::available;
    card->show_state(other);
    auto *made = new GameCard(entry, jobs, other, &window);
    made->resize(600, 82);
    QCOMPARE(card->action_btn->text(), made->action_btn->text());
    QCOMPARE(card->action_btn->sizeHint(), made->action_btn->sizeHint());
    QCOMPARE(card->text(CardText::badge), made->text(CardText::badge));
    QCOMPARE(card->grab().toImage(), made->grab().toImage());

    // No job: no busy bar shows.
    QVERIFY(!card->progress_bar || card->progress_bar->isHidden());
}

// The name's box is drawn by the card as the sheet draws its label: hovered only while the
// mouse is over the name itself, not over the rest of the card.
void LibraryPageTest::drawnTextsTakeTheHoverLookOnlyUnderTheMouse()
{
    QWidget window;
    window.setStyleSheet(STYLE % CARD_STYLE);
    window.resize(600, 82);
    JobManager jobs;
    auto *card = new GameCard(SteamFixture::entry("coffie_simulator"), jobs, CardState::available, &window);
    card->setGeometry(0, 0, 600, 82);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect name = card->text_rect(CardText::name);
    QVERIFY(!name.isEmpty());
    // Inside the box, before the text.
    const QPoint box(name.left() + 2, name.center().y());
    const auto colour_at = [card](QPoint at) { return card->grab().toImage().pixelColor(at); };

    QTest::mouseMove(&window, QPoint(4, 4));
    QTRY_COMPARE(colour_at(box), QColor(colour::card));
    QTest::mouseMove(&window, name.center());
    QTRY_COMPARE(colour_at(box), QColor(colour::card_hover));
    QTest::mouseMove(&window, card->text_rect(CardText::engine).center());
    QTRY_COMPARE(colour_at(box), QColor(colour::card));
}

void LibraryPageTest::aGameUpdateShowsUnderUpdates_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    const QStringList installed { u"coffie_simulator"_s, u"the_roast"_s, u"cafe_manager"_s };
    QTest::newRow("updates") << u"updates"_s << QString() << QStringList { kUpdates, u"coffie_simulator"_s };
    QTest::newRow("updates, search") << u"updates"_s << u" COF"_s << QStringList { kUpdates, u"coffie_simulator"_s };
    QTest::newRow("updates, search without it")
        << u"updates"_s << u"cafe"_s << QStringList { kNoUpdates, not_found(u"cafe"_s) };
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
        const int library = entry.id == "coffie_simulator" ? 0 : entry.id == "the_roast" ? 1 : 2;
        steam_->steam_says(entry, library, u"100"_s);
        steam_->write_record(entry, library, u"100"_s);
    }
    const QString second = steam_->replace_target(coffie, get_game_files(coffie).at(1), 0);
    SteamFixture::write(second, "original game filE");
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

    if (GameCard *card = page->card_for("coffie_simulator")) {
        QCOMPARE(card->text(CardText::badge), u"⚠ Přepsáno aktualizací"_s);
        QCOMPARE(card->action_btn->text(), u"⟳ Obnovit češtinu"_s);
        // It looks exactly like the factory's gold button in the same window.
        QPushButton *gold = gold_btn(card->action_btn->text(), true);
        gold->setParent(window.centralWidget());
        gold->ensurePolished();
        card->action_btn->ensurePolished();
        QCOMPARE(card->action_btn->sizeHint(), gold->sizeHint());
        // At the size the card's layout gives its button.
        const QImage look = card->action_btn->grab().toImage();
        gold->resize(card->action_btn->size());
        QCOMPARE(look, gold->grab().toImage());
    }
    if (GameCard *card = page->card_for("the_roast"))
        QCOMPARE(card->action_btn->text(), u"🗑 Odinstalovat"_s);
}

void LibraryPageTest::keyboardReachesSearchSidebarAndCards()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The cards below the first screenful come by themselves once the page has been painted.
    QTRY_COMPARE(page_of(window)->findChildren<GameCard *>().size(), 39);

    // Walk the whole Tab chain once, starting anywhere.
    QSet<QWidget *> reached;
    QWidget *start = window.focusWidget() ? window.focusWidget() : page_of(window)->search_field();
    start->setFocus();
    for (int i = 0; i < 200; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }

    QVERIFY(reached.contains(page_of(window)->search_field()));
    int sidebar_items = 0;
    for (QPushButton *item : window.sidebar()->findChildren<QPushButton *>())
        sidebar_items += reached.contains(item) ? 1 : 0;
    QCOMPARE(sidebar_items, 13);
    const QList<GameCard *> cards = page_of(window)->findChildren<GameCard *>();
    QCOMPARE(cards.size(), 39);
    for (GameCard *card : cards)
        QVERIFY2(reached.contains(card->action_btn), card->accessibleName().toUtf8());
}

// A new page shows its first screenful of cards before the others are made: spacers of a card's
// height hold the others' places, so nothing shown moves and the scroll range stays when they come.
void LibraryPageTest::cardsBelowTheFirstScreenfulComeWithoutMovingAnything()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    // Lays the window out without painting it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    LibraryPage *page = page_of(window);
    const QList<GameCard *> first = page->findChildren<GameCard *>();
    QVERIFY(!first.isEmpty());
    QCOMPARE_LT(first.size(), 39);
    QWidget *list = first.front()->parentWidget();
    const int height = list->height();
    // The first screenful fills the page's view: no blank where a card belongs in the first paint.
    const GameCard *lowest = *std::max_element(first.begin(), first.end(),
        [](const GameCard *a, const GameCard *b) { return a->geometry().bottom() < b->geometry().bottom(); });
    QCOMPARE_GE(lowest->mapTo(page->viewport(), QPoint(0, lowest->height())).y(), page->viewport()->height());
    QList<QRect> places;
    for (const GameCard *card : first)
        places << card->geometry();

    page->complete();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(page->findChildren<GameCard *>().size(), 39);
    QCOMPARE(list->height(), height);
    for (qsizetype i = 0; i < first.size(); ++i)
        QCOMPARE(first[i]->geometry(), places[i]);
    // Every entry listed once, its card shown at a card's height.
    QStringList listed = rows(page);
    listed.removeAll(kInstalled);
    listed.removeAll(kAvailable);
    listed.sort();
    QStringList all = catalogue_ids();
    all.sort();
    QCOMPARE(listed, all);
    for (const QString &id : all) {
        const GameCard *card = page->card_for(id.toStdString());
        QCOMPARE(card->height(), GameCard::kHeight);
        QVERIFY(card->isVisible());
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
    QTRY_VERIFY(page->card_for("rangers_path_demo") && page->card_for("rangers_path_demo")->isVisible());
    // Once the list has been laid out for what it shows, as before the next paint.
    for (const char *id : { "rangers_path", "rangers_path_demo" }) {
        QPushButton *button = page->card_for(id)->action_btn;
        const auto in_view = [page, button] {
            return page->viewport()->rect().contains(
                QRect(button->mapTo(page->viewport(), QPoint(0, 0)), button->size()));
        };
        QTRY_VERIFY2(in_view(), id);
    }
}

// 390 entries: the cards after the first screenful come a slice at a time while the event loop
// runs, each as a card made at once would be: in catalogue order, named for assistive tools, in
// the focus chain, and in the place its spacer held.
void LibraryPageTest::aLargeCatalogueArrivesBetweenFrames()
{
    std::vector<GameEntry> large;
    for (int copy = 0; copy < 10; ++copy) {
        for (const GameEntry &entry : builtin_catalogue().games) {
            GameEntry &made = large.emplace_back(entry);
            made.id += "_" + std::to_string(copy);
            made.name = entry.name.value_or(std::string()) + " " + std::to_string(copy);
        }
    }
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    window.show();
    auto *page = new LibraryPage(u"all"_s, QString(), window.jobs(), window.centralWidget(), large);
    QWidget *old = window.content_widget;
    window.body_layout->replaceWidget(old, page);
    window.content_widget = page;
    old->hide();
    old->deleteLater();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(page->building());
    const int height = page->widget()->height();

    int passes = 0;
    while (page->building() && passes < 100000) {
        QCoreApplication::processEvents();
        ++passes;
    }
    QVERIFY(!page->building());
    QCOMPARE(page->widget()->height(), height);
    const QList<GameCard *> cards = page->list_layout()->parentWidget()->findChildren<GameCard *>();
    QCOMPARE(cards.size(), 390);
    QStringList listed = rows(page);
    QCOMPARE(listed.size(), 391);
    QCOMPARE(listed.front(), kAvailable);
    QWidget *previous = nullptr;
    for (std::size_t i = 0; i < large.size(); ++i) {
        QCOMPARE(listed[qsizetype(i) + 1], QString::fromStdString(large[i].id));
        GameCard *card = page->card_for(large[i].id);
        QCOMPARE(card->accessibleName(), QString::fromStdString(*large[i].name));
        QVERIFY(card->isVisible());
        QCOMPARE(card->height(), GameCard::kHeight);
        // Tab from the card before it comes to this card's button.
        if (previous) {
            QWidget *next = previous->nextInFocusChain();
            while (next != previous && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, card->action_btn);
        }
        previous = card->action_btn;
    }
}

QTEST_MAIN(LibraryPageTest)
#include "library_page_test.moc"
