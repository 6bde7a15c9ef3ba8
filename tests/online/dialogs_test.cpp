/*
 * Builds each dialog on the stack, finds its widgets by object name and clicks or types as a user
 * would. Signals are counted with QSignalSpy, and links go to a list local to the case through the
 * URL handler, so no browser starts. The update dialog is tested in two forms: made with an
 * address it offers a download button that opens a link, made with a release record it emits
 * apply_requested and shows progress messages instead.
 */
#include "catalogue/app_settings.h"
#include "online/dialogs.h"
#include "pages/ui_hooks.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class DialogsTest final : public QObject
{
    Q_OBJECT

private slots:
    void infoDialogShowsTitleAndMessage();
    void updateDialogVersionLine();
    void updateDialogEscapesVersions();
    void downloadOpens_data();
    void downloadOpens();
    void downloadTwiceKeepsDialogOpen();
    void signedOfferReturnPressesUpdate();

    // Runs after a failed case too. The handlers refer to lists local to their case, so none may
    // stay set once the case has returned.
    void cleanup() { ui_hooks::set_url_handler(nullptr); }
};

void DialogsTest::infoDialogShowsTitleAndMessage()
{
    InfoDialog dialog(u"Titulek"_s, u"Zpráva, která je tak dlouhá, že se musí zalomit na další řádek."_s);
    QCOMPARE(dialog.windowTitle(), u"Titulek"_s);
    QCOMPARE(dialog.size(), QSize(400, 200));
    // Equal minimum and maximum mean that the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.findChild<QLabel *>(u"title"_s)->text(), u"Titulek"_s);
    auto *message = dialog.findChild<QLabel *>(u"message"_s);
    QVERIFY(message->wordWrap());
    QCOMPARE(message->styleSheet(), u"color: #aaaacc; font-size: 12px;"_s);

    const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->text(), u"OK"_s);
    QCOMPARE(buttons[0]->width(), 80);

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // Exactly one signal: a button connected twice would accept twice.
    QCOMPARE(accepted.size(), 1);
    QVERIFY(!dialog.isVisible());
}

void DialogsTest::updateDialogVersionLine()
{
    UpdateDialog dialog(u"1.0.4a"_s, u"1.0.5"_s, u"https://example.org/x"_s);
    QCOMPARE(dialog.windowTitle(), u"Dostupná aktualizace"_s);
    QCOMPARE(dialog.size(), QSize(420, 220));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.download_url, u"https://example.org/x"_s);
    QCOMPARE(dialog.findChild<QLabel *>(u"title"_s)->text(), u"⬆ Dostupná aktualizace"_s);

    auto *versions = dialog.findChild<QLabel *>(u"versions"_s);
    // Rich text is needed for the bold and coloured versions, and is the reason why the version
    // strings have to be escaped before they are put in.
    QCOMPARE(versions->textFormat(), Qt::RichText);
    QCOMPARE(versions->text(), u"Aktuální verze: <b>1.0.4a</b><br>Nová verze: <b style='color:#2ecc71'>1.0.5</b>"_s);

    auto *close = dialog.findChild<QPushButton *>(u"close"_s);
    auto *download = dialog.findChild<QPushButton *>(u"download"_s);
    QCOMPARE(close->text(), u"Zavřít"_s);
    QCOMPARE(download->text(), u"⬇ Stáhnout"_s);

    // Closing counts as a rejection here, whereas the OK button of the info dialog accepts.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(rejected.size(), 1);
}

void DialogsTest::updateDialogEscapesVersions()
{
    const QString hostile = u"<img src='file:///etc/passwd'><a href='x'>2.0</a>"_s;
    UpdateDialog dialog(u"1.0.4a"_s, hostile);
    auto *versions = dialog.findChild<QLabel *>(u"versions"_s);
    QVERIFY(!versions->text().contains(u"<img"_s));
    QVERIFY(!versions->text().contains(u"<a "_s));
    // Checks that the version is shown in escaped form, where "<" has become "&lt;", and was not
    // simply dropped, which the two checks before would also accept.
    QVERIFY(versions->text().contains(hostile.toHtmlEscaped()));
}

void DialogsTest::downloadOpens_data()
{
    const QString channel
        = QString::fromUtf8(app_settings::YOUTUBE_URL.data(), qsizetype(app_settings::YOUTUBE_URL.size()));
    QTest::addColumn<QString>("download_url");
    QTest::addColumn<QString>("opened");

    // An address is opened as it is if it is http or https and names a host; the rows below that
    // miss either condition fall back to the channel.
    QTest::newRow("https unchanged") << u"https://example.org/files/Preklady_1.0.5.zip?dl=1"_s
                                     << u"https://example.org/files/Preklady_1.0.5.zip?dl=1"_s;
    QTest::newRow("http unchanged") << u"http://example.org/setup.exe"_s << u"http://example.org/setup.exe"_s;
    QTest::newRow("empty") << QString() << channel;
    QTest::newRow("file address") << u"file:///C:/Windows/System32/calc.exe"_s << channel;
    // Has a host part, "run", but the wrong scheme.
    QTest::newRow("custom handler") << u"steam://run/440"_s << channel;
    QTest::newRow("script") << u"javascript:alert(1)"_s << channel;
    // The right scheme, but nothing between the second and third slash, so the host is empty.
    QTest::newRow("no host") << u"https:///nothing"_s << channel;
}

void DialogsTest::downloadOpens()
{
    QFETCH(QString, download_url);
    QFETCH(QString, opened);
    QList<QUrl> urls;
    ui_hooks::set_url_handler([&urls](const QUrl &url) { urls << url; });

    UpdateDialog dialog(u"1.0.4a"_s, u"1.0.5"_s, download_url);
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton *>(u"download"_s), Qt::LeftButton);
    // One link for one click: the fallback replaces the address and is not opened in addition to
    // it.
    QCOMPARE(urls.size(), 1);
    QCOMPARE(urls[0].toString(), opened);
}

void DialogsTest::downloadTwiceKeepsDialogOpen()
{
    QList<QUrl> urls;
    ui_hooks::set_url_handler([&urls](const QUrl &url) { urls << url; });
    UpdateDialog dialog(u"1.0.4a"_s, u"1.0.5"_s, u"https://example.org/a"_s);
    dialog.show();
    auto *download = dialog.findChild<QPushButton *>(u"download"_s);
    QTest::mouseClick(download, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(download, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    // Still the initial value. Rejected is 0 as well, so it is the visibility checks above that
    // prove the dialog was not closed.
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(urls.size(), 2);
    QCOMPARE(urls[1], urls[0]);
}

void DialogsTest::signedOfferReturnPressesUpdate()
{
    const ReleaseRecord release { "1.0.5", "<b>Opravy</b> chyb.", {}, {}, {} };
    UpdateDialog dialog(u"1.0.4a"_s, release);
    QCOMPARE(dialog.findChild<QLabel *>(u"notes"_s)->text(), u"<b>Opravy</b> chyb."_s);
    // Plain text, so the tags in the notes appear as typed characters, in contrast to the versions
    // label.
    QCOMPARE(dialog.findChild<QLabel *>(u"notes"_s)->textFormat(), Qt::PlainText);
    QVERIFY(!dialog.findChild<QPushButton *>(u"download"_s));
    QSignalSpy apply(&dialog, &UpdateDialog::apply_requested);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    // The key press needs a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Sent to the dialog and not to a button: QDialog hands Return to its default button, so this
    // proves that updating is the default.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(apply.size(), 1);
    // Asking for the update does not close the dialog, which is still needed for the status
    // messages below.
    QVERIFY(dialog.isVisible());

    dialog.show_status(u"⏳ Nejdřív počkej, až doběhnou instalace."_s);
    QVERIFY(dialog.findChild<QLabel *>(u"status"_s)->isVisible());
    QCOMPARE(dialog.size(), QSize(460, 300));

    // A message with a long path and how to finish by hand is shown whole, above the buttons; the
    // dialog keeps its width and is its own height again once the message goes.
    const QString long_message = u"❌ Aktualizaci nelze dokončit samočinně: souborový systém neumí složky vyměnit. "_s
        + u"Ověřený archiv nové verze je v /home/hrac/.cache/preklady_vortana/update/preklady-vortana-1.0.5-linux-"_s
        + u"x86_64.tar.gz. Dokonči ji ručně: zavři program, archiv rozbal vedle složky /media/hrac/NTFS/Hry, tu pak "_s
        + u"smaž a rozbalenou složku přejmenuj na Hry. Stará verze zůstala, jak byla."_s;
    dialog.show_status(long_message);
    // Lets the event loop run once, so that the new layout is in place before the geometry is
    // read.
    QTest::qWait(0);
    const QLabel *status = dialog.findChild<QLabel *>(u"status"_s);
    const QPushButton *close = dialog.findChild<QPushButton *>(u"close"_s);
    QCOMPARE(dialog.width(), 460);
    // heightForWidth() is the height the wrapped text needs at the label's present width; anything
    // less would cut off lines.
    QVERIFY(status->height() >= status->heightForWidth(status->width()));
    QVERIFY(status->geometry().bottom() < close->geometry().top());
    dialog.show_status(QString());
    QCOMPARE(dialog.size(), QSize(460, 300));
    // Close still rejects after an update has been asked for.
    dialog.findChild<QPushButton *>(u"close"_s)->click();
    QCOMPARE(rejected.size(), 1);
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
