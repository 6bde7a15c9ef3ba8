#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLineEdit;
class QTextEdit;

// The mailto address of a bug report, fully encoded: the support address, then the subject
// "Nahlášení chyby: " + `subject` and the body `description`, each percent-encoded from UTF-8
// as RFC 3986 does it (letters, digits, "-._~" and "/" kept).
QByteArray bug_report_address(const QString &subject, const QString &description);

// "Nahlásit chybu": a short report handed to the user's mail program.
class BugReportDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BugReportDialog)

public:
    explicit BugReportDialog(QWidget *parent);

    // "📧 Odeslat": asks for both fields, then opens the mail and closes the dialog.
    void send();

private:
    QLineEdit *subject_field_ = nullptr;
    QTextEdit *description_field_ = nullptr;
};
