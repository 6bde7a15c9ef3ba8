// Saves pictures of the library for looking at it (run under a virtual X display):
//   library_screenshots <folder>
// library.png: some games installed, one of them overwritten by a game update; search.png: a
// search; detail.png: the detail panel of the overwritten game; updates.png: the "updates"
// filter; narrow.png: the smallest window with the longest names; error.png: the error box of
// a game that is not found; notice.png: the notice above the statistics once a newer catalogue
// brings new versions of two installed translations; outdated.png: the "updates" filter with an
// overwritten and two outdated cards; queue.png: "⟳ Opravit vše" running, two jobs at once,
// against the local file host; from_files_panel.png, from_files_missing.png and
// from_files_ready.png: a game Steam has and that is not installed, and its install from a folder
// of files fetched by hand, with a file missing and with all there; unfinished_panel.png and
// unfinished_discard.png: that game with a journal that cannot be read, and the discard's question. Steam, markers and
// cache live in a temporary folder.

#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "catalogue_files.h"
#include "file_host.h"
#include "install/core/journal.h"
#include "install/job_manager.h"
#include "library/game_card.h"
#include "library/library_page.h"
#include "library/local_install_dialog.h"
#include "library_test_support.h"
#include "pages/ui_hooks.h"
#include "steam_fixture.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }
}

bool save(QWidget &widget, const QString &path)
{
    settle();
    const bool saved = widget.grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setup_application(app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"."_s;
    QDir().mkpath(folder);

    SteamFixture steam(3);
    int library = 0;
    for (const char *id : { "coffie_simulator", "the_roast", "cafe_manager", "packing_life", "candy_shop_simulator" }) {
        steam.install(SteamFixture::entry(id), library % 3);
        steam.steam_says(SteamFixture::entry(id), library % 3, u"100"_s, u"4"_s);
        steam.write_record(SteamFixture::entry(id), library % 3, u"100"_s);
        ++library;
    }
    steam.add_game(SteamFixture::entry("ancient_farm"), 1);
    // Steam's build 101 of Coffie Simulator brought its own file back over one translated file.
    const GameEntry &coffie = SteamFixture::entry("coffie_simulator");
    SteamFixture::write(steam.replace_target(coffie, get_game_files(coffie).at(1), 0), "the game's own, build 101");
    steam.steam_says(coffie, 0, u"101"_s, u"4"_s);

    MainWindow window;
    if (!QTest::qWaitFor([&window] { return !window.recovering(); }))
        return 1;
    window.move(0, 0);
    window.show();
    // Keep the pointer off the window: no card shows its hover look.
    QCursor::setPos(window.screen()->geometry().bottomRight());
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    bool ok = save(window, folder + u"/library.png"_s);

    auto *page = qobject_cast<LibraryPage *>(window.content_widget);
    // The focus as the keys move it: from the search field into the list, then one row down.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return 1;
    page->search_field()->setFocus();
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ok = save(window, folder + u"/focus.png"_s) && ok;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ok = save(window, folder + u"/focus_down.png"_s) && ok;
    page->search_field()->setFocus();
    QTest::keyClicks(page->search_field(), u"simul"_s);
    ok = save(window, folder + u"/search.png"_s) && ok;

    // The smallest window with the longest names.
    page->search_field()->setText(u"ranger"_s);
    window.resize(window.minimumSize());
    ok = save(window, folder + u"/narrow.png"_s) && ok;
    window.resize(980, 620);

    page->search_field()->clear();
    settle();
    ok = library_test::show_detail(window, SteamFixture::entry("coffie_simulator")) && ok;
    ok = save(window, folder + u"/detail.png"_s) && ok;

    // A game Steam has and that is not installed: its files can come from a folder.
    ok = library_test::show_detail(window, SteamFixture::entry("ancient_farm")) && ok;
    ok = save(window, folder + u"/from_files_panel.png"_s) && ok;
    if (auto *by_hand = window.detail_panel->findChild<QPushButton *>(u"detail_install_from_files"_s)) {
        QTemporaryDir downloads;
        ui_hooks::set_modal_handler([&](QDialog &dialog) {
            auto *local = qobject_cast<LocalInstallDialog *>(&dialog);
            if (!local)
                return 0;
            dialog.show();
            local->choose_folder(downloads.path());
            settle();
            ok = save(dialog, folder + u"/from_files_missing.png"_s) && ok;
            SteamFixture::write(downloads.filePath(u"resources.assets"_s), QByteArray(4096, 'x'));
            local->choose_folder(downloads.path());
            settle();
            ok = save(dialog, folder + u"/from_files_ready.png"_s) && ok;
            dialog.hide();
            return 0;
        });
        by_hand->click();
        ui_hooks::set_modal_handler(nullptr);
    } else {
        ok = false;
    }

    for (QPushButton *item : window.sidebar()->findChildren<QPushButton *>()) {
        if (item->text().endsWith(u"Aktualizace"_s)) {
            QTest::mouseClick(item, Qt::LeftButton);
            break;
        }
    }
    ok = save(window, folder + u"/updates.png"_s) && ok;

    ui_hooks::set_modal_handler([&](QDialog &dialog) {
        dialog.show();
        ok = save(dialog, folder + u"/error.png"_s) && ok;
        dialog.hide();
        return 0;
    });
    show_job_error(&window, u"❌ Hra nebyla nalezena ve Steam knihovně."_s);
    ui_hooks::set_modal_handler(nullptr);

    // A job's journal that cannot be read: the panel's ways out, and the discard's confirmation.
    {
        const GameEntry &farm = SteamFixture::entry("ancient_farm");
        const QString journal = QFileInfo(steam.marker(farm)).absolutePath() + u'/'
            + QString::fromStdString(install_job::journal_file_name(farm.id));
        SteamFixture::write(journal, "{\"format\": 99");
        ok = library_test::show_detail(window, farm) && ok;
        ok = save(window, folder + u"/unfinished_panel.png"_s) && ok;
        if (auto *discard = window.detail_panel->findChild<QPushButton *>(u"detail_discard_journal"_s)) {
            ui_hooks::set_modal_handler([&](QDialog &dialog) {
                dialog.show();
                settle();
                ok = save(dialog, folder + u"/unfinished_discard.png"_s) && ok;
                return 0;
            });
            QTest::mouseClick(discard, Qt::LeftButton);
            ui_hooks::set_modal_handler(nullptr);
        }
        QFile::remove(journal);
    }

    // The maker publishes version 1.1 of two installed translations.
    auto next = std::make_shared<Catalogue>(window.catalogue());
    next->serial += 1;
    for (GameEntry &entry : next->games) {
        if (entry.id == "cafe_manager" || entry.id == "packing_life")
            entry.version = "1.1";
    }
    for (QPushButton *item : window.sidebar()->findChildren<QPushButton *>()) {
        if (item->text().endsWith(u"Všechny hry"_s)) {
            QTest::mouseClick(item, Qt::LeftButton);
            break;
        }
    }
    window.apply_catalogue(next);
    ok = save(window, folder + u"/notice.png"_s) && ok;
    for (QPushButton *item : window.sidebar()->findChildren<QPushButton *>()) {
        if (item->text().endsWith(u"Aktualizace"_s)) {
            QTest::mouseClick(item, Qt::LeftButton);
            break;
        }
    }
    ok = library_test::show_detail(window, *window.catalogue().find("cafe_manager")) && ok;
    ok = save(window, folder + u"/outdated.png"_s) && ok;

    // The queue under way: slow downloads from the local host.
    TestFileHost host;
    if (!host.start())
        return 1;
    host.activate();
    for (const GameEntry &entry : window.catalogue().games) {
        for (const GameFile &file : get_game_files(entry))
            host.serve(file_id(file), TestFileHost::Response::pattern(5, 64 << 20).with_chunk_delay(100));
    }
    ui_hooks::set_modal_handler([](QDialog &) { return 0; });
    bool downloading = false;
    QObject::connect(
        &window.jobs(), &JobManager::job_progress, &window, [&](const QString &, JobAction, const JobMessage &message) {
            downloading = downloading || message.kind == JobMessage::Kind::progress;
        });
    window.repair_all();
    for (int i = 0; i < 200 && !downloading; ++i)
        QTest::qWait(50);
    ok = save(window, folder + u"/queue.png"_s) && ok;
    return ok ? 0 : 1;
}
