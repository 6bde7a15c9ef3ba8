/*
 * Clicks the sidebar of a real MainWindow and checks which button is highlighted, which page
 * stands beside it and which links or dialogs came out. Before each row a Steam folder with one
 * installed game is built, and links are caught in a list instead of being opened. Choosing a page
 * item replaces the sidebar along with the page, so buttons are looked up by label again after
 * each click instead of being kept. Page items are judged by the filter key and the window's
 * layout, support items by the sidebar, page and filter staying as they were.
 */
#include "catalogue/app_settings.h"
#include "file_host.h"
#include "library_test_support.h"
#include "message_box_capture.h"
#include "pages/ui_hooks.h"
#include "steam_fixture.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace library_test;

namespace {

// Compared character for character with a button's styleSheet(), so even a changed space in the
// application's sheet makes highlighted() come back empty.
const QString kActiveSheet = u"QPushButton { color: #f5c400; background: rgba(245,196,0,0.08); "
                             u"border-left: 3px solid #f5c400; text-align: left; font-size: 13px; "
                             u"font-weight: 600; padding-left: 13px; }"_s;

// highlighted() walks this list, so an item missing here could be highlighted without a case
// noticing.
const QStringList kItems { u"Všechny hry"_s, u"Nainstalované"_s, u"Dostupné"_s, u"Aktualizace"_s, u"Unity"_s,
    u"Unreal"_s, u"Novinky"_s, u"Nastavení"_s, u"Log"_s, u"YouTube"_s, u"Discord"_s, u"Podpořit projekt"_s,
    u"Nahlásit chybu"_s };

// A button's text is an icon, two spaces and the label, as in "  🗒  Log". Matching the two spaces
// together with the label skips the icon and keeps a label from matching the tail of a longer one.
// Returns null if no button fits.
QPushButton *item(MainWindow &window, const QString &label)
{
    for (QPushButton *button : window.sidebar()->findChildren<QPushButton *>()) {
        if (button->text().endsWith(u"  "_s + label))
            return button;
    }
    return nullptr;
}

// The labels of the highlighted items, in sidebar order.
QStringList highlighted(MainWindow &window)
{
    QStringList labels;
    for (const QString &label : kItems) {
        QPushButton *button = item(window, label);
        if (button && button->styleSheet() == kActiveSheet)
            labels << label;
    }
    return labels;
}

// For page items only: the old sidebar must be gone after the click, which the QPointer shows by
// turning null once the pending deletions have run.
void choose(MainWindow &window, const QString &label)
{
    QPointer<QFrame> old = window.sidebar();
    QPushButton *button = item(window, label);
    QVERIFY2(button, qPrintable(label));
    QTest::mouseClick(button, Qt::LeftButton);
    flush_deletions();
    QVERIFY(!old);
}

} // namespace

class SidebarTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void itemsInOrder();
    void highlightFollowsTheChoice_data();
    void highlightFollowsTheChoice();
    void supportItemsChangeNothing_data();
    void supportItemsChangeNothing();

private:
    std::unique_ptr<SteamFixture> steam_;
    // Filled by the handler that initTestCase() sets once for the whole run; init() empties it so
    // that a row sees its own links only.
    QList<QUrl> opened_;
    // Made anew for each row, so that a dialog counted in one row does not show up in the next.
    std::optional<MessageBoxCapture> dialogs_;
    std::optional<test_support::ScopedEnv> file_host_;
};

void SidebarTest::initTestCase()
{
    apply_theme(*qApp);
    // The news page fetches its feed: nothing may leave this machine.
    file_host_.emplace("PREKLADY_FILE_HOST", TestFileHost::refused_base_url().toStdString());
    ui_hooks::set_url_handler([this](const QUrl &url) { opened_ << url; });
}

void SidebarTest::cleanupTestCase()
{
    file_host_.reset();
}

void SidebarTest::init()
{
    // The fixture comes first: it points HOME and the other variables at its own folder, and the
    // window of the case must be built after that.
    steam_ = std::make_unique<SteamFixture>(1);
    steam_->install(SteamFixture::entry("coffie_simulator"), 0);
    opened_.clear();
    dialogs_.emplace(QDialog::Rejected);
}

void SidebarTest::cleanup()
{
    // Deletions still pending are run while the capture and the temporary folder exist; only then
    // are those two dropped, in the reverse order of init().
    flush_deletions();
    dialogs_.reset();
    steam_.reset();
}

void SidebarTest::itemsInOrder()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QStringList texts;
    for (QPushButton *button : window.sidebar()->findChildren<QPushButton *>())
        texts << button->text();
    QCOMPARE(texts,
        (QStringList { u"  🎮  Všechny hry"_s, u"  ✅  Nainstalované"_s, u"  📦  Dostupné"_s, u"  ⬆  Aktualizace"_s,
            u"  🔷  Unity"_s, u"  🔶  Unreal"_s, u"  ✏️  Novinky"_s, u"  ⚙️  Nastavení"_s, u"  🗒  Log"_s,
            u"  ▶  YouTube"_s, u"  💬  Discord"_s, u"  ❤  Podpořit projekt"_s, u"  🐛  Nahlásit chybu"_s }));
    QCOMPARE(highlighted(window), QStringList { u"Všechny hry"_s });
    // Equal upper and lower bounds fix the width at 200, so the sidebar neither grows nor shrinks
    // with the window.
    QCOMPARE(window.sidebar()->maximumWidth(), 200);
    QCOMPARE(window.sidebar()->minimumWidth(), 200);
}

void SidebarTest::highlightFollowsTheChoice_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    // Whether the item leads to a library page, the kind that has a search field and shows the
    // detail panel.
    QTest::addColumn<bool>("library");

    QTest::newRow("all") << u"Všechny hry"_s << u"all"_s << true;
    QTest::newRow("installed") << u"Nainstalované"_s << u"installed"_s << true;
    QTest::newRow("available") << u"Dostupné"_s << u"available"_s << true;
    QTest::newRow("updates") << u"Aktualizace"_s << u"updates"_s << true;
    QTest::newRow("unity") << u"Unity"_s << u"unity"_s << true;
    QTest::newRow("unreal") << u"Unreal"_s << u"unreal"_s << true;
    QTest::newRow("news") << u"Novinky"_s << u"news"_s << false;
    QTest::newRow("settings") << u"Nastavení"_s << u"settings"_s << false;
    QTest::newRow("log") << u"Log"_s << u"log"_s << false;
}

void SidebarTest::highlightFollowsTheChoice()
{
    QFETCH(QString, label);
    QFETCH(QString, key);
    QFETCH(bool, library);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QVERIFY(library_test::show_detail(window, SteamFixture::entry("coffie_simulator")));
    page_of(window)->search_field()->setText(u"coffie"_s);
    // Come from the other kind of item, then choose this one twice: each choice builds anew.
    choose(window, library ? u"Log"_s : u"Unreal"_s);
    for (int round = 0; round < 2; ++round) {
        QWidget *before = window.content_widget;
        choose(window, label);
        QCOMPARE(window.active_filter, key);
        QCOMPARE(highlighted(window), QStringList { label });
        QVERIFY(window.content_widget != before);
        // Sidebar, page and detail panel, in this order and nothing else. A page left behind by
        // the previous choice would make the count 4.
        QCOMPARE(window.body_layout->count(), 3);
        QCOMPARE(window.body_layout->itemAt(0)->widget(), window.sidebar());
        QCOMPARE(window.body_layout->itemAt(1)->widget(), window.content_widget);
        QCOMPARE(window.body_layout->itemAt(2)->widget(), window.detail_panel.data());
        // isHidden() reads the panel's own flag, so it gives the right answer even if the window
        // itself is not on screen, where isVisible() would be false for either kind of page.
        QCOMPARE(!window.detail_panel->isHidden(), library);
        QCOMPARE(page_of(window) != nullptr, library);
        if (library)
            QCOMPARE(page_of(window)->search_field()->text(), u"coffie"_s);
    }
    // The panel kept what it showed through the page switches.
    QCOMPARE(window._detail_layout->itemAt(1)->widget()->property("text").toString(), u"Coffie Simulator"_s);
}

void SidebarTest::supportItemsChangeNothing_data()
{
    QTest::addColumn<QString>("label");
    // Empty means that no link may be opened; the bug report brings up a dialog instead.
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("dialogs");

    QTest::newRow("YouTube") << u"YouTube"_s << QString::fromUtf8(app_settings::YOUTUBE_URL) << 0;
    QTest::newRow("Discord") << u"Discord"_s << QString::fromUtf8(app_settings::DISCORD_URL) << 0;
    QTest::newRow("donation") << u"Podpořit projekt"_s << QString::fromUtf8(app_settings::DONATE_URL) << 0;
    QTest::newRow("bug report") << u"Nahlásit chybu"_s << QString() << 1;
}

void SidebarTest::supportItemsChangeNothing()
{
    QFETCH(QString, label);
    QFETCH(QString, url);
    QFETCH(int, dialogs);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // Start from a filter other than the initial "all", so that a support item which resets the
    // filter would be caught.
    choose(window, u"Unity"_s);
    QFrame *sidebar = window.sidebar();
    QWidget *page = window.content_widget;
    // Clicked directly, because choose() insists on the old sidebar being deleted and here it has
    // to survive.
    QTest::mouseClick(item(window, label), Qt::LeftButton);
    flush_deletions();

    // The whole list is compared, so a link opened twice fails as well as a wrong one.
    QCOMPARE(opened_, url.isEmpty() ? QList<QUrl> {} : QList<QUrl> { QUrl(url) });
    QCOMPARE(dialogs_->dialogs, dialogs);
    QCOMPARE(window.sidebar(), sidebar);
    QCOMPARE(window.content_widget, page);
    QCOMPARE(window.active_filter, u"unity"_s);
    QCOMPARE(highlighted(window), QStringList { u"Unity"_s });
}

QTEST_MAIN(SidebarTest)
#include "sidebar_test.moc"
