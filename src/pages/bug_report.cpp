/*
 * Builds a mailto link from a bug report and runs the dialog that collects, sends and keeps that
 * report. The dialog holds two pages in one layout, the form and the page shown after sending, and
 * send() switches from the first to the second once both fields are filled. The link carries just
 * the subject and description, while the text to copy or save also holds the version, the system
 * and the end of the log. Both are made from the same two fields, which stay filled while the form
 * is hidden.
 */
#include "pages/bug_report.h"

#include "catalogue/app_settings.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// toPercentEncoding keeps exactly RFC 3986's unreserved characters; the slash is kept too.
QByteArray encode(const QString &text)
{
    // Encoding the UTF-8 bytes keeps typed text from ending its part of the link: "a&b c" becomes
    // "a%26b%20c", and a line break becomes %0A.
    return text.toUtf8().toPercentEncoding("/");
}

QString support_mail()
{
    const auto &mail = app_settings::SUPPORT_MAIL;
    return QString::fromUtf8(mail.data(), qsizetype(mail.size()));
}

// Shared by the link and the kept report, so both carry the same subject.
QString subject_line(const QString &subject)
{
    return u"Nahlášení chyby: "_s % subject;
}

} // namespace

// The recipient goes in as it is; the subject and body are encoded separately, so the "?" and "&"
// written here remain the sole separators. The subject "Hra & mod" ends in "Hra%20%26%20mod".
QByteArray bug_report_address(const QString &subject, const QString &description)
{
    return "mailto:" % support_mail().toUtf8() % "?subject=" % encode(subject_line(subject)) % "&body="
        % encode(description);
}

// The log is the dialog's own list, so lines logged after it opens do not reach the report.
BugReportDialog::BugReportDialog(QWidget *parent, QStringList log)
    : QDialog(parent)
    , log_(std::move(log))
{
    setWindowTitle(u"Nahlásit chybu"_s);
    setFixedSize(480, 360);
    setStyleSheet(u"QDialog { background: #13132a; color: #e8e8ff; }\n"
                  u"QLabel { color: #aaaacc; font-size: 12px; }\n"
                  u"QLineEdit, QTextEdit { background: #1e1e3a; border: 1px solid rgba(245,196,0,0.2); "
                  u"border-radius: 6px; color: #e8e8ff; font-size: 12px; padding: 6px 10px; }"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto *title = new QLabel(u"🐛 Nahlásit chybu"_s);
    title->setStyleSheet(u"font-size: 18px; font-weight: 700; color: #f5c400; margin-bottom: 8px;"_s);
    layout->addWidget(title);

    // One container for the whole form lets send() hide it in a single call. It has no parent
    // until the layout adds it, which hands it to the dialog.
    form_ = new QWidget;
    auto *form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    form->addWidget(new QLabel(u"Název hry nebo popis problému:"_s));
    subject_field_ = new QLineEdit;
    subject_field_->setObjectName(u"bug_subject"_s);
    subject_field_->setPlaceholderText(u"např. Coffie Simulator – čeština se nenainstaluje"_s);
    form->addWidget(subject_field_);

    form->addWidget(new QLabel(u"Popis chyby:"_s));
    description_field_ = new QTextEdit;
    description_field_->setObjectName(u"bug_description"_s);
    // Only the plain text is sent, so pasted formatting is dropped at once.
    description_field_->setAcceptRichText(false);
    description_field_->setPlaceholderText(
        u"Popiš co se stalo, jaká chyba se zobrazila, jaký operační systém používáš..."_s);
    description_field_->setFixedHeight(120);
    form->addWidget(description_field_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = ghost_btn(u"Zrušit"_s);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    QPushButton *send_button = gold_btn(u"📧 Odeslat"_s);
    connect(send_button, &QPushButton::clicked, this, &BugReportDialog::send);
    buttons->addWidget(send_button);
    form->addLayout(buttons);
    layout->addWidget(form_);

    // Once sent: what should have happened, and the report kept for the player to pass on.
    sent_ = new QWidget;
    sent_->setObjectName(u"bug_sent"_s);
    auto *sent = new QVBoxLayout(sent_);
    sent->setContentsMargins(0, 0, 0, 0);
    sent->setSpacing(10);
    sent_status_ = new QLabel;
    sent_status_->setObjectName(u"bug_sent_status"_s);
    sent_status_->setWordWrap(true);
    sent_status_->setTextFormat(Qt::PlainText);
    sent->addWidget(sent_status_);
    auto *address = new QLabel(support_mail());
    address->setObjectName(u"bug_address"_s);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address->setStyleSheet(u"color: #f5c400; font-size: 14px; font-weight: 700;"_s);
    sent->addWidget(address);
    auto *keep = new QHBoxLayout;
    QPushButton *copy = ghost_btn(u"📋 Zkopírovat zprávu"_s, QString(colour::gold));
    connect(copy, &QPushButton::clicked, this, &BugReportDialog::copy_report);
    keep->addWidget(copy);
    QPushButton *save = ghost_btn(u"💾 Uložit zprávu…"_s, QString(colour::gold));
    connect(save, &QPushButton::clicked, this, &BugReportDialog::save_report);
    keep->addWidget(save);
    keep->addStretch();
    sent->addLayout(keep);
    result_label_ = new QLabel;
    result_label_->setObjectName(u"bug_keep_result"_s);
    result_label_->setWordWrap(true);
    // The text can include a file path or a system error, which must not be read as markup.
    result_label_->setTextFormat(Qt::PlainText);
    sent->addWidget(result_label_);
    sent->addStretch();
    auto *close_row = new QHBoxLayout;
    close_row->addStretch();
    QPushButton *close = gold_btn(u"Zavřít"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    close_row->addWidget(close);
    sent->addLayout(close_row);
    // Hidden until send() shows it; otherwise both pages would share the fixed height from the
    // start.
    sent_->hide();
    layout->addWidget(sent_);
}

void BugReportDialog::send()
{
    const QString subject = subject_field_->text().trimmed();
    const QString description = description_field_->toPlainText().trimmed();
    // Both texts are trimmed first, so a field with nothing but spaces counts as empty. The form
    // stays open with what was typed.
    if (subject.isEmpty() || description.isEmpty()) {
        QMessageBox warning(QMessageBox::Warning, u"Chyba"_s, u"Vyplň prosím všechna pole."_s, QMessageBox::Ok, this);
        ui_hooks::exec_modal(warning);
        return;
    }
    // The status and the page change come before the mail program is asked for, so a failure
    // reported at once by mail_failed() is not overwritten by this text.
    sent_status_->setText(u"📧 Teď by se měl otevřít tvůj poštovní program s hotovou zprávou. Když se "
                          u"neotevře, zprávu zkopíruj nebo ulož a pošli ji na tuto adresu:"_s);
    form_->hide();
    sent_->show();
    ui_hooks::open_mail(
        QUrl::fromEncoded(bug_report_address(subject, description), QUrl::StrictMode), this, [this] { mail_failed(); });
}

// Replaces just the status; the address and the copy and save buttons stay usable.
void BugReportDialog::mail_failed()
{
    sent_status_->setText(
        u"⚠ Nepodařilo se otevřít poštovní program. Zprávu zkopíruj a pošli na "_s % support_mail() % u'.');
}

QString BugReportDialog::report_text() const
{
    QString text = u"Komu: "_s % support_mail() % u"\nPředmět: "_s % subject_line(subject_field_->text().trimmed())
        % u"\n\n"_s % description_field_->toPlainText().trimmed() % u"\n\nVerze: "_s
        % QString::fromUtf8(app_settings::APP_VERSION) % u"\nSystém: "_s % QSysInfo::prettyProductName() % u" ("_s
        % QSysInfo::currentCpuArchitecture() % u")\n\nLog (posledních "_s % QString::number(kLogLines)
        % u" řádků):\n"_s;
    // Clamped so that a short log starts at its first line: with a limit of 100, 250 lines start
    // at index 150, and 30 lines at 0 rather than -70.
    const qsizetype first = std::max<qsizetype>(0, log_.size() - kLogLines);
    for (qsizetype i = first; i < log_.size(); ++i)
        text += log_[i] % u'\n';
    if (log_.isEmpty())
        text += u"(prázdný)\n"_s;
    return text;
}

void BugReportDialog::copy_report()
{
    QApplication::clipboard()->setText(report_text());
    result_label_->setText(u"✅ Zpráva je ve schránce."_s);
}

void BugReportDialog::save_report()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder).filePath(
        u"hlaseni-chyby-"_s % QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s) % u".txt"_s);
    const QString path = ui_hooks::choose_save_file(this, u"Uložit zprávu"_s, suggested, u"Textové soubory (*.txt)"_s);
    // An empty path means no file was chosen; the earlier result text stays.
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the chosen one in commit(), so a failure
    // at any of the three steps leaves an existing file as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(report_text().toUtf8()) >= 0 && file.commit()) {
        result_label_->setText(u"✅ Zpráva uložena: "_s % QDir::toNativeSeparators(path));
        return;
    }
    result_label_->setText(u"⚠ Zprávu se nepodařilo uložit: "_s % file.errorString());
}
