// The library list's rows without a window: what each state shows and does, and the sidebar's
// filters and the search over them, under Qt's own checks of a model's answers.
#include "catalogue/catalogue.h"
#include "library/card_look.h"
#include "library/library_list_model.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;
using Role = LibraryListModel::Role;

// Drives the library list's model, and the filter stacked on it, with a fixed catalogue of four
// games and compares the answers with expected Czech texts, flags and jobs. States, running jobs
// and progress go in through the model's setters, addressed by catalogue index, and come back out
// through item roles. The filter tests set the states first, then call refilter before they
// compare rows. Each test builds its own catalogue and model, so nothing carries over from one to
// the next. The types declared as metatypes here serve as columns in the test tables.
Q_DECLARE_METATYPE(CardState)
Q_DECLARE_METATYPE(BadgeLook)
Q_DECLARE_METATYPE(JobAction)

namespace {

// Builds a game in which only id, name and engine vary. The fixed icon and version turn up again
// in expected texts: the icon opens the accessible description, and 1.1 ends the badge of an
// outdated game.
GameEntry entry(const char *id, const char *name, const char *engine)
{
    GameEntry made;
    made.id = id;
    made.name = name;
    made.engine = engine;
    made.icon = "☕";
    made.version = "1.1";
    return made;
}

// Unity, Unreal, Unity, Unreal: the names differ in accents and letter case.
std::vector<GameEntry> games()
{
    // The order matters, since tests address games by position: 0 is cafe, 1 roast, 2 business, 3
    // ranger. The last engine is spelled "unreal" in lower case on purpose for the engine filter,
    // and only the first name has the accent that the search cases rely on.
    return { entry("cafe", "Café Manager", "Unity"), entry("roast", "The Roast: Coffee Shop Simulator", "Unreal"),
        entry("business", "Cafe Business Manager DEMO", "Unity"), entry("ranger", "Ranger's Path", "unreal") };
}

// Flattens the filter's rows into strings so that one comparison covers content and order. A card
// gives its entry id, and any other row, such as a heading or a message, gives its display text.
QStringList shown(const LibraryFilter &filter)
{
    QStringList rows;
    for (int i = 0; i < filter.rowCount(); ++i) {
        const QModelIndex row = filter.index(i, 0);
        rows << (LibraryListModel::Kind(row.data(Role::KindRole).toInt()) == LibraryListModel::Kind::card
                ? row.data(Role::EntryIdRole).toString()
                : row.data().toString());
    }
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for its namesake, which then runs once per table row.
class LibraryListTest final : public QObject
{
    Q_OBJECT

private slots:
    void everyStateSaysWhatItIsAndDoes_data();
    void everyStateSaysWhatItIsAndDoes();
    void aRunningJobHoldsItsRow();
    void statesThatWouldRefuseAJobSaySo_data();
    void statesThatWouldRefuseAJobSaySo();
    void filtersAndSearch_data();
    void filtersAndSearch();
    void theUpdatesListWaitsForEveryState();
};

void LibraryListTest::everyStateSaysWhatItIsAndDoes_data()
{
    // Column names and types must match the QFETCH lines of the test, and each row below streams
    // its values in this column order.
    QTest::addColumn<CardState>("state");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<BadgeLook>("look");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("gold");
    QTest::addColumn<JobAction>("job");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<bool>("cancel");

    QTest::newRow("available") << CardState::available << u"Dostupné"_s << BadgeLook::gold << u"⬇ Nainstalovat"_s
                               << true << JobAction::install << u"Instaluji..."_s << true;
    // Uninstalling is the one action here that is not gold, and it offers no cancel while it runs.
    QTest::newRow("installed") << CardState::installed << u"✓ Nainstalováno"_s << BadgeLook::green
                               << u"🗑 Odinstalovat"_s << false << JobAction::uninstall << u"Odinstalovávám..."_s
                               << false;
    QTest::newRow("overwritten") << CardState::overwritten << u"⚠ Přepsáno aktualizací"_s << BadgeLook::red
                                 << u"⟳ Obnovit češtinu"_s << true << JobAction::repair << u"Obnovuji…"_s << true;
    // The version in the badge comes from the catalogue entry, so it changes with the value set in
    // entry().
    QTest::newRow("outdated") << CardState::outdated << u"⬆ Nová verze 1.1"_s << BadgeLook::gold
                              << u"⬆ Aktualizovat češtinu"_s << true << JobAction::update << u"Aktualizuji…"_s << true;
    QTest::newRow("unfinished") << CardState::unfinished << u"⚠ Nedokončeno"_s << BadgeLook::red << u"↩ Vrátit změny"_s
                                << true << JobAction::recover << u"Vracím změny…"_s << false;
    // Shares its action, job and busy caption with the unfinished state; only the badge tells the
    // two apart.
    QTest::newRow("Steam's check") << CardState::steam_check << u"⚠ Nutné ověření ve Steamu"_s << BadgeLook::red
                                   << u"↩ Vrátit změny"_s << true << JobAction::recover << u"Vracím změny…"_s << false;
}

// A row's texts, look and action come from its state alone; while the action's job runs the
// row shows its busy caption, and offers a cancel only where a download can stop.
void LibraryListTest::everyStateSaysWhatItIsAndDoes()
{
    QFETCH(CardState, state);
    QFETCH(QString, badge);
    QFETCH(BadgeLook, look);
    QFETCH(QString, action);
    QFETCH(bool, gold);
    QFETCH(JobAction, job);
    QFETCH(QString, busy);
    QFETCH(bool, cancel);

    // Declared before the model, so it is destroyed after it and outlives any reference the model
    // may hold.
    const std::vector<GameEntry> catalogue = games();
    LibraryListModel model(catalogue);
    // Attached before the first change, so the tester also sees the signals of the changes below
    // and reports a broken model rule as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.set_state(0, state, false);
    // This one index is read again after each setter below, so the setters have to change the
    // row's data without moving the row.
    const QModelIndex row = model.index(0);
    QCOMPARE(row.data(Role::BadgeRole).toString(), badge);
    QCOMPARE(BadgeLook(row.data(Role::BadgeLookRole).toInt()), look);
    QCOMPARE(row.data(Role::ActionRole).toString(), action);
    QCOMPARE(row.data(Role::GoldRole).toBool(), gold);
    QCOMPARE(JobAction(row.data(Role::JobRole).toInt()), job);
    QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), u"Café Manager"_s);
    // Icon, engine and badge are joined with middle dots, for example "☕ · Unity · Dostupné" for
    // the available state.
    QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(), u"☕ · Unity · "_s + badge);
    QVERIFY(!row.data(Role::BusyRole).toBool());

    model.set_busy(0, job);
    QVERIFY(row.data(Role::BusyRole).toBool());
    QCOMPARE(row.data(Role::ActionRole).toString(), busy);
    QCOMPARE(row.data(Role::CancelRole).toBool(), cancel);
    // A job that has just started has no known share yet, which the role reports as -1 and not as
    // 0.
    QCOMPARE(row.data(Role::ProgressRole).toDouble(), -1.0);
    // The share and the text are independent: 12,4 of 90 is about 0.14, not 0.25, so the row has
    // to pass on both as given and derive neither from the other.
    model.set_progress(0, 0.25, u"12,4 / 90 MB"_s);
    QCOMPARE(row.data(Role::ProgressRole).toDouble(), 0.25);
    QCOMPARE(row.data(Role::ProgressTextRole).toString(), u"12,4 / 90 MB"_s);
    // An empty optional ends the job: the idle caption returns and the progress text goes.
    model.set_busy(0, std::nullopt);
    QCOMPARE(row.data(Role::ActionRole).toString(), action);
    QVERIFY(row.data(Role::ProgressTextRole).toString().isEmpty());
}

void LibraryListTest::statesThatWouldRefuseAJobSaySo_data()
{
    QTest::addColumn<CardState>("state");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("action");
    QTest::newRow("the game runs") << CardState::game_running << u"⏸ Hra běží"_s << u"⏸ Nejdřív zavři hru"_s;
    QTest::newRow("Steam is at work") << CardState::steam_busy << u"⏳ Steam hru aktualizuje"_s
                                      << u"⏳ Počkej na Steam"_s;
    QTest::newRow("a read that failed") << CardState::unreadable << u"⚠ Stav nelze zjistit"_s
                                        << u"⚠ Nelze zjistit stav"_s;
}

// What the job would refuse, the row says before a press, and its action takes none.
void LibraryListTest::statesThatWouldRefuseAJobSaySo()
{
    QFETCH(CardState, state);
    QFETCH(QString, badge);
    QFETCH(QString, action);
    const std::vector<GameEntry> catalogue = games();
    LibraryListModel model(catalogue);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.set_state(2, state, false);
    const QModelIndex row = model.index(2);
    QCOMPARE(row.data(Role::BadgeRole).toString(), badge);
    QCOMPARE(row.data(Role::ActionRole).toString(), action);
    QVERIFY(!row.data(Role::ActsRole).toBool());
    // With no job to start, the role answers -1, so a reader must check for that before casting
    // the number to a JobAction.
    QCOMPARE(row.data(Role::JobRole).toInt(), -1);
    // The refusal belongs to the state and does not stick: once the game is available again, the
    // same row acts.
    model.set_state(2, CardState::available, false);
    QVERIFY(row.data(Role::ActsRole).toBool());
}

// A cancel asked for takes no second press; a job that ends clears what it showed, and the next
// starts from nothing.
void LibraryListTest::aRunningJobHoldsItsRow()
{
    const std::vector<GameEntry> catalogue = games();
    LibraryListModel model(catalogue);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex row = model.index(1);
    model.set_busy(1, JobAction::install);
    QVERIFY(row.data(Role::CancelRole).toBool());
    // Asking for a cancel does not end the job. The row stays busy, without its cancel, until
    // set_busy receives an empty optional.
    model.set_cancel_asked(1);
    QVERIFY(!row.data(Role::CancelRole).toBool());
    QVERIFY(row.data(Role::BusyRole).toBool());
    // A progress after the end is too late to show.
    model.set_busy(1, std::nullopt);
    model.set_progress(1, 0.5, u"late"_s);
    QVERIFY(row.data(Role::ProgressTextRole).toString().isEmpty());
    // The earlier request to cancel must not leak into this job, so cancel is on offer again.
    model.set_busy(1, JobAction::install);
    QVERIFY(row.data(Role::CancelRole).toBool());
}

void LibraryListTest::filtersAndSearch_data()
{
    QTest::addColumn<navigation::Item>("filter");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");

    using Item = navigation::Item;
    const QString installed = u"NAINSTALOVANÉ"_s;
    const QString available = u"DOSTUPNÉ KE STAŽENÍ"_s;
    // "roast" is installed, the others are not.
    QTest::newRow("all") << Item::all << QString()
                         << QStringList { installed, u"roast"_s, available, u"cafe"_s, u"business"_s, u"ranger"_s };
    QTest::newRow("blanks are no search")
        << Item::all << u"   "_s
        << QStringList { installed, u"roast"_s, available, u"cafe"_s, u"business"_s, u"ranger"_s };
    // The search text is trimmed and lower-cased: " ROAST" becomes "roast" and matches "The Roast:
    // Coffee Shop Simulator". The heading for available games is absent because no card would
    // stand under it.
    QTest::newRow("lower-cased substring") << Item::all << u" ROAST"_s << QStringList { installed, u"roast"_s };
    // "cafe" is found in "Cafe Business Manager DEMO" but not in "Café Manager", as é and e stay
    // different letters.
    QTest::newRow("no accent folding") << Item::all << u"cafe"_s << QStringList { available, u"business"_s };
    QTest::newRow("with the accent") << Item::all << u"Café"_s << QStringList { available, u"cafe"_s };
    // Matching uses the trimmed text, but the message quotes the raw one, with its leading space,
    // its capital and its markup characters intact.
    QTest::newRow("no match: the text as typed")
        << Item::all << u" Xy<b>"_s << QStringList { u"Žádná hra nenalezena pro \" Xy<b>\"."_s };
    QTest::newRow("installed") << Item::installed << QString() << QStringList { installed, u"roast"_s };
    // "manager" matches cafe and business, neither of them installed, so the filter's own empty
    // message comes first and the search message second.
    QTest::newRow("installed, only others match")
        << Item::installed << u"manager"_s
        << QStringList { u"Žádné nainstalované češtiny."_s, u"Žádná hra nenalezena pro \"manager\"."_s };
    QTest::newRow("available") << Item::available << u"manager"_s
                               << QStringList { available, u"cafe"_s, u"business"_s };
    QTest::newRow("unity") << Item::unity << QString() << QStringList { available, u"cafe"_s, u"business"_s };
    // An engine is compared lower-cased.
    QTest::newRow("unreal") << Item::unreal << QString()
                            << QStringList { installed, u"roast"_s, available, u"ranger"_s };
    // Engine and search must both match: roast has the searched name but runs on Unreal.
    QTest::newRow("unity, an Unreal name")
        << Item::unity << u"roast"_s << QStringList { u"Žádná hra nenalezena pro \"roast\"."_s };
    QTest::newRow("updates, none") << Item::updates << QString() << QStringList { u"Žádné dostupné aktualizace."_s };
    QTest::newRow("updates, search") << Item::updates << u"x"_s
                                     << QStringList { u"Žádné dostupné aktualizace."_s,
                                            u"Žádná hra nenalezena pro \"x\"."_s };
    // This key stands for a page without a list; the test turns it into an empty optional, which
    // must yield no rows, not even a message.
    QTest::newRow("a page's key") << Item::news << QString() << QStringList {};
}

void LibraryListTest::filtersAndSearch()
{
    QFETCH(navigation::Item, filter);
    QFETCH(QString, search);
    QFETCH(QStringList, expected);

    const std::vector<GameEntry> catalogue = games();
    LibraryListModel model(catalogue);
    LibraryFilter rows(model, filter == navigation::Item::news ? std::nullopt : std::optional(filter));
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Only roast gets the installed state, after the filter was built, so refilter has to bring
    // the rows up to date before the search is applied.
    model.set_state(1, CardState::installed, false);
    rows.refilter();
    rows.set_search(search);
    QCOMPARE(shown(rows), expected);
    // Back to no search: the whole list for the filter again.
    rows.set_search(QString());
    // Only the search message must be gone. The filter's own message may stay, as with updates,
    // where no game has a state that belongs there.
    for (const QString &row : shown(rows))
        QVERIFY2(!row.startsWith(u"Žádná hra nenalezena"_s), qPrintable(row));
}

// The updates list is made of every state: until the last is read it shows nothing at all, then
// the overwritten translations before the newer versions, each under its heading; a game that
// moves keeps its row.
void LibraryListTest::theUpdatesListWaitsForEveryState()
{
    const std::vector<GameEntry> catalogue = games();
    LibraryListModel model(catalogue);
    LibraryFilter rows(model, navigation::Item::updates);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rows.set_complete(false);
    model.set_state(0, CardState::outdated, true);
    model.set_state(3, CardState::overwritten, true);
    rows.refilter();
    // Not even the message about no updates may show yet, because unread states could still prove
    // it wrong.
    QCOMPARE(shown(rows), QStringList {});
    rows.set_complete(true);
    // The group outranks catalogue order: ranger, at index 3, stands above cafe, at index 0.
    QCOMPARE(shown(rows), (QStringList { u"PŘEPSÁNO AKTUALIZACÍ"_s, u"ranger"_s, u"NOVÁ VERZE ČEŠTINY"_s, u"cafe"_s }));

    // index_of takes the catalogue index and gives the row in the filter, here row 3. A persistent
    // index follows that row only if the filter announces a move; after a model reset it would be
    // invalid and the id read below would be empty.
    const QPersistentModelIndex cafe = rows.index_of(0);
    model.set_state(0, CardState::overwritten, true);
    rows.refilter();
    // Within a group the catalogue order holds, so cafe goes above ranger, and the second heading
    // disappears with its last card. Cafe thus moves from row 3 to row 1.
    QCOMPARE(shown(rows), (QStringList { u"PŘEPSÁNO AKTUALIZACÍ"_s, u"cafe"_s, u"ranger"_s }));
    QCOMPARE(cafe.data(Role::EntryIdRole).toString(), u"cafe"_s);
    QCOMPARE(cafe.row(), 1);
}

// Supplies the main function that runs the class's slots. The moc include after it is needed
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(LibraryListTest)
#include "library_list_test.moc"
