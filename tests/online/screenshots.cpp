// Saves pictures of the dialogs and of a filled news page, for checking their look:
//   online_screenshots <folder>     (run under a real display, e.g. xvfb-run)
#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "online/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool save(QWidget &widget, const QString &path)
{
    widget.show();
    QTest::qWait(300);
    return widget.grab().save(path);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Nothing listens there, so the page's own fetch fails; the sample below comes after.
    qputenv("PREKLADY_FILE_HOST", "https://127.0.0.1:9");
    setup_application(app);

    MainWindow window;
    if (!QTest::qWaitFor([&window] { return !window.recovering(); }))
        return 1;
    window.show();
    // Through the sidebar, so that its news item is the highlighted one.
    for (QPushButton *item : window.sidebar()->findChildren<QPushButton *>()) {
        if (item->accessibleName() == u"Novinky"_s)
            item->click();
    }
    const QByteArray sample = R"([
        {"date": "14. 12. 2026", "type": "add", "text": "Nová čeština: Hollow Knight"},
        {"date": "14. 12. 2026", "type": "update", "text": "Aktualizace překladu Subnautica na verzi 2.1"},
        {"date": "14. 12. 2026", "type": "fix", "text": "Opraveno hledání knihoven Steamu na druhém disku"},
        {"date": "2. 12. 2026", "type": "remove", "text": "Odebrán zastaralý překlad dema"},
        {"date": "2. 12. 2026", "type": "add", "text": "Nová čeština: Stardew Valley"},
        {"date": "20. 11. 2026", "type": "fix", "text": "Instalace už nepřepisuje zálohy"}
    ])";
    // The page's own fetch, which nothing answers, has ended by now.
    QTest::qWait(1500);
    bool ok = save(window, folder.filePath(u"screenshot-news-failed.png"_s));
    window._render_changelog(QJsonDocument::fromJson(sample).array());
    ok = save(window, folder.filePath(u"screenshot-news.png"_s)) && ok;

    UpdateDialog update(u"1.0.4a"_s, u"1.0.5"_s, QString(), &window);
    ok = save(update, folder.filePath(u"screenshot-update-dialog.png"_s)) && ok;
    update.hide();

    // The signed catalogue's release: its version and notes, and the update in place.
    const ReleaseRecord release { "1.0.5",
        "Nové češtiny: Hollow Knight a Stardew Valley.\nAktualizace se stáhne, ověří podle podpisu a nainstaluje "
        "sama.\nOpraveno hledání knihoven Steamu na druhém disku.",
        {}, {}, {} };
    UpdateDialog signed_update(u"1.0.4a"_s, release, &window);
    ok = save(signed_update, folder.filePath(u"screenshot-update-signed.png"_s)) && ok;
    signed_update.hide();

    InfoDialog info(u"Žádná aktualizace"_s, u"Používáš nejnovější verzi (1.0.4a)."_s, &window);
    ok = save(info, folder.filePath(u"screenshot-info-dialog.png"_s)) && ok;
    return ok ? 0 : 1;
}
