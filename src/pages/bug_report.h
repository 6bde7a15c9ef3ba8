#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QTextEdit;
class QWidget;

// The mailto address of a bug report, fully encoded: the support address, then the subject
// "Nahlášení chyby: " + `subject` and the body `description`, each percent-encoded from UTF-8
// as RFC 3986 does it (letters, digits, "-._~" and "/" kept).
QByteArray bug_report_address(const QString &subject, const QString &description);

// "Nahlásit chybu": a short report handed to the user's mail program. The report is never lost
// on the way: once sent, the dialog stays open and offers it to copy or to save, for a desktop
// where no mail program takes it.
class BugReportDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BugReportDialog)

public:
    // `log` is the log page's history, oldest first; the report carries its last lines.
    explicit BugReportDialog(QWidget *parent, QStringList log = {});

    // How many of the log's last lines go with the report.
    static constexpr qsizetype kLogLines = 200;

    // "📧 Odeslat": asks for both fields, then hands the mail to the mail program and shows
    // what to do if none opens.
    void send();
    // The whole report as text: subject, description, version, system and the log's end.
    QString report_text() const;
    // "📋 Zkopírovat zprávu" and "💾 Uložit zprávu…".
    void copy_report();
    void save_report();

private:
    void mail_failed();

    QStringList log_;
    QLineEdit *subject_field_ = nullptr;
    QTextEdit *description_field_ = nullptr;
    QWidget *form_ = nullptr;
    QWidget *sent_ = nullptr;
    QLabel *sent_status_ = nullptr;
    QLabel *result_label_ = nullptr;
};
