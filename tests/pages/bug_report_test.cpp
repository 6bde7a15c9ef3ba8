/*
 * Drives the bug-report dialog through a real MainWindow and checks what leaves it: the exact
 * mailto address, a warning for a blank field, nothing after a cancel, and a report that can still
 * be copied and saved when no mail program opens. The dialog is answered during show_bug_report()
 * by a callback hung on MessageBoxCapture; the tests click in there and compare the recorded
 * values once the call has returned. The hooks in ui_hooks and the PATH variable belong to the
 * whole process, so the code that sets them also puts them back.
 */
#include "app/mainwindow.h"
#include "catalogue/app_settings.h"
#include "message_box_capture.h"
#include "page_test_support.h"
#include "pages/bug_report.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The length is passed along with the pointer, so the address need not end in a null byte.
QByteArray mailto_prefix()
{
    const auto &mail = app_settings::SUPPORT_MAIL;
    return "mailto:" + QByteArray(mail.data(), qsizetype(mail.size())) + "?subject=";
}

// RFC 3986 percent-encoding of one ASCII character, "/" kept as well.
QByteArray rfc3986(char c)
{
    if (QByteArrayView("-._~/").contains(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c >= '0' && c <= '9'))
        return QByteArray(1, c);
    // toHex() gives two digits even for small codes, so a tab (9) becomes %09 and "+" becomes %2B.
    // The upper case matters because the addresses are compared byte by byte.
    return '%' + QByteArray(1, c).toHex().toUpper();
}

// Answers the bug-report dialog with `answer` and records every box opened from it.
class Answerer final
{
    // The callbacks set in the constructor hold this, so an instance has to stay where it was
    // built.
    Q_DISABLE_COPY_MOVE(Answerer)

public:
    explicit Answerer(std::function<void(BugReportDialog &)> answer)
    {
        capture.on_other_dialog = [this, answer = std::move(answer)](QDialog &dialog) {
            auto *report = qobject_cast<BugReportDialog *>(&dialog);
            // Another kind of dialog is turned away without being counted, so reports stays the
            // number of bug reports opened.
            if (!report)
                return int(QDialog::Rejected);
            ++reports;
            answer(*report);
            // A sent report stays open with its text kept until the player closes it.
            sent_and_open = report->findChild<QWidget *>(u"bug_sent"_s)->isVisibleTo(report) && report->result() == 0;
            // Without this click a sent report would still have the result 0, the same as
            // Rejected. After a cancel nothing is clicked and the result left by answer stands.
            if (sent_and_open)
                QTest::mouseClick(button_with_text(report, u"Zavřít"_s), Qt::LeftButton);
            result = report->result();
            return result;
        };
        ui_hooks::set_url_handler([this](const QUrl &url) { urls.append(url); });
    }
    // Runs before the members are destroyed, so the handler is unset while urls still exists. Left
    // in place, it would write into a dead object during a later test.
    ~Answerer() { ui_hooks::set_url_handler(nullptr); }

    MessageBoxCapture capture;
    int reports = 0;
    // Neither Rejected (0) nor Accepted (1), so a dialog that was not opened cannot pass for a
    // cancelled one.
    int result = -1;
    // Found with isVisibleTo(), which tells whether the widget would be visible if the dialog were
    // shown; isVisible() would be false for a dialog that is not on screen.
    bool sent_and_open = false;
    QList<QUrl> urls;
};

// Finds the fields by object name and the button by its text, so renaming either in the dialog has
// to be followed here. The texts go in untrimmed, and a second call replaces what the first one
// entered.
void fill_and_send(BugReportDialog &dialog, const QString &subject, const QString &description)
{
    dialog.findChild<QLineEdit *>(u"bug_subject"_s)->setText(subject);
    dialog.findChild<QTextEdit *>(u"bug_description"_s)->setPlainText(description);
    QTest::mouseClick(button_with_text(&dialog, u"📧 Odeslat"_s), Qt::LeftButton);
}

} // namespace

// The slots ending in _data supply rows to the test of the same name. The tests build their own
// MainWindow but share the folders prepared in initTestCase().
class BugReportTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendsExactAddress_data();
    void sendsExactAddress();
    void emptyFieldsWarnAndKeepDialogOpen_data();
    void emptyFieldsWarnAndKeepDialogOpen();
    void cancelSendsNothing();
    void reportKeptWithoutMailProgram();

private:
    // Declared before folders_, so the directory outlives the object that was given its path.
    QTemporaryDir home_;
    std::optional<test_support::IsolatedFolders> folders_;
};

void BugReportTest::initTestCase()
{
    // A failure here makes Qt Test skip the other tests, so they do not run without their isolated
    // folders.
    QVERIFY(home_.isValid());
    folders_.emplace(home_.path().toStdString());
    apply_theme(*qApp);
}

void BugReportTest::sendsExactAddress_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QByteArray>("encoded");

    // The outer blanks are missing from the expected address, while the inner line break stays as
    // %0A. A bare "&" in the subject would start another field and a bare "#" would begin the
    // fragment, so both must be escaped; "/" and "~" stay as they are. Other letters go byte by
    // byte in UTF-8: "č" is C4 8D, hence %C4%8D.
    QTest::newRow("Czech, blanks at both ends, delimiters, two lines")
        << u"  Coffie Simulator – čeština & ? # / nefunguje  "_s
        << u"  Řádek první: příliš žluťoučký kůň\nřádek druhý & ? # / ~ a+b=c  "_s
        << mailto_prefix()
            + "Nahl%C3%A1%C5%A1en%C3%AD%20chyby%3A%20Coffie%20Simulator%20%E2%80%93%20%C4%8De%C5%A1tina"
              "%20%26%20%3F%20%23%20/%20nefunguje"
              "&body=%C5%98%C3%A1dek%20prvn%C3%AD%3A%20p%C5%99%C3%ADli%C5%A1%20%C5%BElu%C5%A5ou%C4%8Dk%C3%BD"
              "%20k%C5%AF%C5%88%0A%C5%99%C3%A1dek%20druh%C3%BD%20%26%20%3F%20%23%20/%20~%20a%2Bb%3Dc";

    // Every printable ASCII character and a tab, so that nothing QUrl might tidy up slips by.
    QByteArray ascii = "od";
    // The first character added is a space, which trimming would remove from the start of the
    // text; the "od" in front protects it. The loop ends with c at 127, which still fits in a
    // signed char.
    for (char c = ' '; c <= '~'; ++c)
        ascii += c;
    // The word after the tab keeps the tab off the end, where trimming would drop it.
    ascii += "\tkonec";
    QByteArray expected;
    for (const char c : std::as_const(ascii))
        expected += rfc3986(c);
    // The expected body is built one character at a time without QUrl, which works because an
    // ASCII character is a single byte in UTF-8 too.
    QTest::newRow("all of ASCII") << u"x"_s << QString::fromLatin1(ascii)
                                  << mailto_prefix() + "Nahl%C3%A1%C5%A1en%C3%AD%20chyby%3A%20x&body=" + expected;
}

void BugReportTest::sendsExactAddress()
{
    QFETCH(QString, subject);
    QFETCH(QString, description);
    QFETCH(QByteArray, encoded);

    MainWindow window;
    // Runs the event loop until the window has finished recovering, giving up after five seconds
    // by default.
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    Answerer answerer([&](BugReportDialog &dialog) { fill_and_send(dialog, subject, description); });
    window.show_bug_report();

    QCOMPARE(answerer.reports, 1);
    // A box here would mean that a filled field was taken for empty.
    QVERIFY(answerer.capture.boxes.isEmpty());
    QVERIFY(answerer.sent_and_open);
    QCOMPARE(answerer.result, int(QDialog::Accepted));
    QCOMPARE(answerer.urls.size(), 1);
    const QUrl &url = answerer.urls.first();
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), u"mailto"_s);
    // toEncoded() keeps the percent escapes, whereas toString() would decode some of them and
    // could hide a difference.
    QCOMPARE(url.toEncoded(), encoded);
    // A direct call with trimmed texts has to give the same address as the dialog did with the
    // untrimmed ones.
    QCOMPARE(bug_report_address(subject.trimmed(), description.trimmed()), encoded);
}

// Spaces, tabs and line breaks alone count as empty, and one blank field is enough for the
// warning.
void BugReportTest::emptyFieldsWarnAndKeepDialogOpen_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("description");

    QTest::newRow("blank subject") << u"   "_s << u"Hra spadne při startu."_s;
    QTest::newRow("blank description") << u"Coffie Simulator"_s << u" \n\t \n"_s;
    QTest::newRow("both empty") << QString() << QString();
}

void BugReportTest::emptyFieldsWarnAndKeepDialogOpen()
{
    QFETCH(QString, subject);
    QFETCH(QString, description);

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    BugReportDialog *seen = nullptr;
    bool open_after_warning = false;
    QString subject_after;
    QString description_after;
    Answerer answerer([&](BugReportDialog &dialog) {
        seen = &dialog;
        // isVisible() is false for a dialog that was not shown, so the check after the warning
        // needs this.
        dialog.show();
        fill_and_send(dialog, subject, description);
        open_after_warning = dialog.isVisible();
        // Both texts are read before the second fill_and_send() overwrites them.
        subject_after = dialog.findChild<QLineEdit *>(u"bug_subject"_s)->text();
        description_after = dialog.findChild<QTextEdit *>(u"bug_description"_s)->toPlainText();
        // The user fills in what was missing and sends again from the same dialog.
        fill_and_send(dialog, u"Hra"_s, u"Popis"_s);
    });
    window.show_bug_report();

    // Two sends but one box: the second, with both fields filled, must not warn.
    QCOMPARE(answerer.capture.boxes.size(), 1);
    const MessageBoxCapture::Box &box = answerer.capture.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, u"Chyba"_s);
    QCOMPARE(box.text, u"Vyplň prosím všechna pole."_s);
    QCOMPARE(box.parent, seen);
    QVERIFY(open_after_warning);
    QVERIFY(answerer.sent_and_open);
    // Compared untrimmed, so the blank description must still hold its five characters, line
    // breaks included.
    QCOMPARE(subject_after, subject);
    QCOMPARE(description_after, description);

    QCOMPARE(answerer.result, int(QDialog::Accepted));
    // One address from two sends, and its ending shows that it came from the second.
    QCOMPARE(answerer.urls.size(), 1);
    QVERIFY(answerer.urls.first().toEncoded().endsWith("%20Hra&body=Popis"));
}

void BugReportTest::cancelSendsNothing()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    QWidget *parent = nullptr;
    QString title;
    QSize minimum;
    QSize maximum;
    QString subject_hint;
    QString description_hint;
    Answerer answerer([&](BugReportDialog &dialog) {
        // Copied out while the dialog exists and compared after it has been answered.
        parent = dialog.parentWidget();
        title = dialog.windowTitle();
        minimum = dialog.minimumSize();
        maximum = dialog.maximumSize();
        subject_hint = dialog.findChild<QLineEdit *>(u"bug_subject"_s)->placeholderText();
        description_hint = dialog.findChild<QTextEdit *>(u"bug_description"_s)->placeholderText();
        // Both fields are filled, so the warning about empty fields cannot be what stops the
        // sending.
        dialog.findChild<QLineEdit *>(u"bug_subject"_s)->setText(u"Hra"_s);
        dialog.findChild<QTextEdit *>(u"bug_description"_s)->setPlainText(u"Popis"_s);
        QTest::mouseClick(button_with_text(&dialog, u"Zrušit"_s), Qt::LeftButton);
    });
    // Opened from the sidebar, as the user does.
    QPushButton *item = button_with_text(window.sidebar(), u"  🐛  Nahlásit chybu"_s);
    QVERIFY(item);
    QTest::mouseClick(item, Qt::LeftButton);

    QCOMPARE(answerer.reports, 1);
    QCOMPARE(parent, &window);
    QCOMPARE(title, u"Nahlásit chybu"_s);
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    QCOMPARE(minimum, QSize(480, 360));
    QCOMPARE(maximum, QSize(480, 360));
    QCOMPARE(subject_hint, u"např. Coffie Simulator – čeština se nenainstaluje"_s);
    QCOMPARE(description_hint, u"Popiš co se stalo, jaká chyba se zobrazila, jaký operační systém používáš..."_s);
    QCOMPARE(answerer.result, int(QDialog::Rejected));
    QVERIFY(answerer.urls.isEmpty());
    QVERIFY(answerer.capture.boxes.isEmpty());
}

// No mail program on the desktop: xdg-open says so at once. The dialog says so too, and the
// report, with the log's last lines, is still there to copy and to save.
void BugReportTest::reportKeptWithoutMailProgram()
{
#ifdef Q_OS_WIN
    QSKIP("xdg-open belongs to Linux desktops");
#else
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QFile opener(bin.filePath(u"xdg-open"_s));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // Inside the double quotes the shell still expands $1, so the message names the address it was
    // given. The exit code 3 is what reports the failure.
    opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    // Closing writes the script out; Linux also refuses to run a file that is still open for
    // writing.
    opener.close();
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Placed in front, so a search of PATH finds this xdg-open before an installed one, while
    // other programs can still be found.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    // Declared after path, which it refers to, and also runs when a QVERIFY returns early.
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    // Adds the numbers 0 to 249. The report is expected to keep the last 200, so 50 is the first
    // one kept and 49 the last one dropped.
    for (int i = 0; i < 250; ++i)
        window.add_log(u"Test"_s, u"řádek %1"_s.arg(i));
    const QString saved = home_.filePath(u"zprava.txt"_s);
    // A suggested name without .txt gets an empty path, and then the saved file read at the end
    // would be missing.
    ui_hooks::set_save_file_handler(
        [&saved](const QString &suggested) { return suggested.endsWith(u".txt"_s) ? saved : QString(); });
    const auto unhook = qScopeGuard([] { ui_hooks::set_save_file_handler(nullptr); });

    QString status;
    QString copied;
    QString report;
    // Answerer is not used here, because its URL handler would take the address and xdg-open would
    // not run.
    MessageBoxCapture capture;
    capture.on_other_dialog = [&](QDialog &dialog) {
        auto &bug = static_cast<BugReportDialog &>(dialog);
        dialog.show();
        fill_and_send(bug, u"Coffie Simulator"_s, u"Po instalaci hra spadne."_s);
        auto *line = dialog.findChild<QLabel *>(u"bug_sent_status"_s);
        const QString warning = u"⚠ Nepodařilo se otevřít poštovní program. Zprávu zkopíruj a pošli na "_s
            % QString::fromUtf8(app_settings::SUPPORT_MAIL.data(), qsizetype(app_settings::SUPPORT_MAIL.size())) % u'.';
        // The opener is a separate process, so its failure arrives through the event loop some
        // time after the click. The outcome is checked later from status, because QVERIFY returns
        // without a value and does not compile in a lambda that returns int.
        [[maybe_unused]] const bool warned = QTest::qWaitFor([&] { return line->text() == warning; }, 10000);
        status = line->text();
        QTest::mouseClick(button_with_text(&dialog, u"📋 Zkopírovat zprávu"_s), Qt::LeftButton);
        copied = QApplication::clipboard()->text();
        QTest::mouseClick(button_with_text(&dialog, u"💾 Uložit zprávu…"_s), Qt::LeftButton);
        report = bug.report_text();
        return int(QDialog::Rejected);
    };
    window.show_bug_report();

    QVERIFY2(status.startsWith(u"⚠ Nepodařilo se otevřít poštovní program."_s), qPrintable(status));
    QCOMPARE(copied, report);
    for (const QString &part : QStringList { u"Předmět: Nahlášení chyby: Coffie Simulator"_s,
             u"Po instalaci hra spadne."_s, QString(u"Verze: "_s % QString::fromUtf8(app_settings::APP_VERSION)),
             u"Systém: "_s, u"· Test · řádek 50\n"_s, u"· Test · řádek 249\n"_s })
        QVERIFY2(report.contains(part), qPrintable(part));
    // The word before the number keeps "řádek 149" and "řádek 249" from matching.
    QVERIFY(!report.contains(u"řádek 49\n"_s));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), report);
#endif
}

// Creates the QApplication that apply_theme() and the widgets need. The .moc file is included
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(BugReportTest)
#include "bug_report_test.moc"
