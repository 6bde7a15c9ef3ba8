// Saves pictures of the window's own words for checking their look:
//   page_screenshots <folder>     (run under a real display, e.g. xvfb-run)
// The bug report after sending on a desktop without a mail program, the settings page's answer
// to a folder that is no library, the question on closing during a job, and the status bar
// with a job's progress.
#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "install/job_message.h"
#include "pages/bug_report.h"
#include "pages/ui_hooks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

bool save(QWidget &widget, const QString &path)
{
    widget.show();
    QTest::qWait(300);
    return widget.grab().save(path);
}

QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *candidate : root->findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir bin;
    QFile opener(bin.filePath(u"xdg-open"_s));
    if (!opener.open(QIODevice::WriteOnly))
        return 1;
    opener.write("#!/bin/sh\nexit 3\n");
    opener.close();
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    setup_application(app);

    MainWindow window;
    if (!QTest::qWaitFor([&window] { return !window.recovering(); }))
        return 1;
    window.show();
    bool ok = true;

    window.add_log(u"Café Manager"_s, u"🔍 Hledám hru v Steam knihovně..."_s);
    BugReportDialog report(&window, window.log_history);
    report.findChild<QLineEdit *>(u"bug_subject"_s)->setText(u"Café Manager"_s);
    report.findChild<QTextEdit *>(u"bug_description"_s)->setPlainText(u"Po instalaci hra spadne při startu."_s);
    report.show();
    button(&report, u"📧 Odeslat"_s)->click();
    auto *status = report.findChild<QLabel *>(u"bug_sent_status"_s);
    if (!QTest::qWaitFor([status] { return status->text().startsWith(u"⚠"_s); }, 10000))
        ok = false;
    ok = save(report, folder.filePath(u"after-bug-report-no-mail.png"_s)) && ok;
    report.hide();

    window.show_settings();
    window.content_widget->findChild<QLineEdit *>(u"steam_path_field"_s)->setText(u"/neexistuje/steamapps"_s);
    button(window.content_widget, u"Uložit"_s)->click();
    ok = save(window, folder.filePath(u"after-settings-no-library.png"_s)) && ok;

    JobMessage progress = JobMessage::progress(u"⬇ Stahování resources.assets... 40%"_s, 0.4);
    progress.job_fraction = 0.36;
    progress.line = u"12,4 / 34,5\u00A0MB · 5,1\u00A0MB/s · zbývá 5\u00A0s"_s;
    window.on_job_progress(u"cafe_manager"_s, JobAction::install, progress);
    ok = save(window, folder.filePath(u"after-status-progress.png"_s)) && ok;
    // The failure's own box is answered at once; the status bar is the picture.
    ui_hooks::set_modal_handler([](QDialog &) { return int(QDialog::Accepted); });
    window.on_job_progress(u"cafe_manager"_s, JobAction::install, JobMessage::failure(u"Disk je plný."_s));
    window.on_job_done(u"cafe_manager"_s, JobAction::install, false);
    ok = save(window, folder.filePath(u"after-status-failed.png"_s)) && ok;

    QMessageBox box(&window);
    ask_before_closing(box, { u"Café Manager"_s });
    ui_hooks::set_modal_handler(nullptr);
    ok = save(box, folder.filePath(u"after-close-question.png"_s)) && ok;
    return ok ? 0 : 1;
}
