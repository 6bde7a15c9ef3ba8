/*
 * Turns two text fields into a mailto address and hands it to the system; no mail is sent from
 * here. The constructor builds the fields and wires the buttons, send() reads and checks the
 * input, bug_report_address() assembles the encoded bytes, and ui_hooks::open_url passes them on.
 * The dialog is accepted right after that, whether or not a mail program opened.
 */
#include "pages/bug_report.h"

#include "catalogue/app_settings.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// toPercentEncoding keeps exactly RFC 3986's unreserved characters; the slash is kept too.
QByteArray encode(const QString &text)
{
    // A space becomes %20 and "&" becomes %26, so typed text can neither end its own part of the
    // query nor start another. "á" becomes its two UTF-8 bytes, %C3%A1.
    return text.toUtf8().toPercentEncoding("/");
}

} // namespace

QByteArray bug_report_address(const QString &subject, const QString &description)
{
    // Copied by explicit length, so the constant needs no terminating zero. It goes into the
    // address as it stands, without encoding.
    const auto &mail = app_settings::SUPPORT_MAIL;
    return "mailto:" % QByteArray(mail.data(), qsizetype(mail.size())) % "?subject="
        % encode(u"Nahlášení chyby: "_s % subject) % "&body=" % encode(description);
}

BugReportDialog::BugReportDialog(QWidget *parent)
    : QDialog(parent)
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

    layout->addWidget(new QLabel(u"Název hry nebo popis problému:"_s));
    subject_field_ = new QLineEdit;
    subject_field_->setObjectName(u"bug_subject"_s);
    subject_field_->setPlaceholderText(u"např. Coffie Simulator – čeština se nenainstaluje"_s);
    layout->addWidget(subject_field_);

    layout->addWidget(new QLabel(u"Popis chyby:"_s));
    description_field_ = new QTextEdit;
    description_field_->setObjectName(u"bug_description"_s);
    // Only the plain text is sent, so pasted formatting is dropped at once.
    description_field_->setAcceptRichText(false);
    description_field_->setPlaceholderText(
        u"Popiš co se stalo, jaká chyba se zobrazila, jaký operační systém používáš..."_s);
    description_field_->setFixedHeight(120);
    layout->addWidget(description_field_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = ghost_btn(u"Zrušit"_s);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    QPushButton *send_button = gold_btn(u"📧 Odeslat"_s);
    connect(send_button, &QPushButton::clicked, this, &BugReportDialog::send);
    buttons->addWidget(send_button);
    layout->addLayout(buttons);
}

void BugReportDialog::send()
{
    // Trimmed before the check, so a field with nothing but spaces or line breaks counts as empty.
    // The trimmed text is also what the mail carries.
    const QString subject = subject_field_->text().trimmed();
    const QString description = description_field_->toPlainText().trimmed();
    if (subject.isEmpty() || description.isEmpty()) {
        QMessageBox warning(QMessageBox::Warning, u"Chyba"_s, u"Vyplň prosím všechna pole."_s, QMessageBox::Ok, this);
        ui_hooks::exec_modal(warning);
        // The dialog stays open with what was typed.
        return;
    }
    // The bytes are already encoded, hence fromEncoded. StrictMode makes a malformed address an
    // invalid URL where the tolerant mode would try to repair it.
    ui_hooks::open_url(QUrl::fromEncoded(bug_report_address(subject, description), QUrl::StrictMode));
    accept();
}
