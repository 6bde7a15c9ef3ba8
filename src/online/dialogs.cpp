/*
 * Builds the notice dialog and two forms of the update dialog. The form made from a download
 * address only opens the browser, through web_address() and ui_hooks. The form made from a
 * ReleaseRecord emits apply_requested and leaves the work to whoever is connected, who then steers
 * the dialog with set_busy(), show_status() and show_instructions(). Those three test their
 * widgets first, because only the second form creates them.
 */
#include "online/dialogs.h"

#include "catalogue/app_settings.h"
#include "pages/ui_hooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The document comes from outside: only a web address may reach the browser, never a file
// address or a custom protocol that would start some other program.
QUrl web_address(const QString &text)
{
    const QUrl url(text);
    // A relative path can be a valid QUrl but has no host, so it ends here, as does a file address
    // without one.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    // QUrl keeps the scheme in lower case, so an address written with HTTPS in capitals passes as
    // well.
    if (url.scheme() != u"https"_s && url.scheme() != u"http"_s)
        return {};
    return url;
}

} // namespace

// A modal notice of fixed size with one OK button, which accepts the dialog. The message wraps
// within the fixed width, and the stretch below it keeps the button at the bottom edge.
InfoDialog::InfoDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setFixedSize(400, 200);
    setModal(true);
    setStyleSheet(u"QDialog { background: #13132a; }\n"
                  u"QLabel { background: transparent; }\n"
                  u"QPushButton { background: rgba(245,196,0,0.15); color: #f5c400; "
                  u"border: 1px solid rgba(245,196,0,0.3); border-radius: 6px; font-weight: 700; "
                  u"font-size: 12px; padding: 6px 20px; }\n"
                  u"QPushButton:hover { background: rgba(245,196,0,0.25); }"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto *title_label = new QLabel(title);
    title_label->setObjectName(u"title"_s);
    title_label->setStyleSheet(u"color: #f5c400; font-size: 16px; font-weight: 700;"_s);
    layout->addWidget(title_label);

    auto *message_label = new QLabel(message);
    message_label->setObjectName(u"message"_s);
    message_label->setWordWrap(true);
    message_label->setStyleSheet(u"color: #aaaacc; font-size: 12px;"_s);
    layout->addWidget(message_label);

    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(u"OK"_s);
    ok->setFixedWidth(80);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

// The form for a version the user downloads by hand. It has no status line and no apply button, so
// set_busy() and show_status() have no effect on it.
UpdateDialog::UpdateDialog(const QString &current, const QString &latest, const QString &download_url, QWidget *parent)
    : QDialog(parent)
    , download_url(download_url)
{
    setWindowTitle(u"Dostupná aktualizace"_s);
    setFixedSize(420, 220);
    setModal(true);
    setStyleSheet(u"QDialog { background: #13132a; }\n"
                  u"QLabel { background: transparent; }\n"
                  u"QPushButton { border-radius: 6px; font-weight: 700; font-size: 12px; padding: 7px 20px; }"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto *title = new QLabel(u"⬆ Dostupná aktualizace"_s);
    title->setObjectName(u"title"_s);
    title->setStyleSheet(u"color: #f5c400; font-size: 16px; font-weight: 700;"_s);
    layout->addWidget(title);

    // The latest version comes from the downloaded document, so both versions enter the markup
    // escaped.
    auto *versions = new QLabel(u"Aktuální verze: <b>"_s + current.toHtmlEscaped()
        + u"</b><br>Nová verze: <b style='color:#2ecc71'>"_s + latest.toHtmlEscaped() + u"</b>"_s);
    versions->setObjectName(u"versions"_s);
    // The format is set outright, not left to QLabel's detection. With the escaping above, a
    // version such as "<i>2</i>" appears with its brackets instead of in italics.
    versions->setTextFormat(Qt::RichText);
    versions->setStyleSheet(u"color: #aaaacc; font-size: 13px;"_s);
    layout->addWidget(versions);

    auto *description = new QLabel(u"Stáhni novou verzi kliknutím na tlačítko níže."_s);
    description->setWordWrap(true);
    description->setStyleSheet(u"color: #555577; font-size: 11px;"_s);
    layout->addWidget(description);

    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = new QPushButton(u"Zavřít"_s);
    close->setObjectName(u"close"_s);
    close->setStyleSheet(u"background: transparent; color: #7777aa; border: 1px solid rgba(255,255,255,0.1);"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    auto *download = new QPushButton(u"⬇ Stáhnout"_s);
    download->setObjectName(u"download"_s);
    download->setStyleSheet(u"background: #f5c400; color: #0d0d1a;"_s);
    // Opening the browser does not close the dialog; the user ends it with the other button.
    connect(download, &QPushButton::clicked, this, &UpdateDialog::_download);
    buttons->addWidget(download);
    layout->addLayout(buttons);
}

// The form for a release the program can apply itself. It opens at kSignedHeight and grows only
// when show_status() or show_instructions() calls fit_height().
UpdateDialog::UpdateDialog(const QString &current, const ReleaseRecord &release, QWidget *parent)
    : QDialog(parent)
{
    const QString latest = QString::fromStdString(release.version);
    setWindowTitle(u"Dostupná aktualizace"_s);
    setFixedSize(460, kSignedHeight);
    setModal(true);
    setStyleSheet(u"QDialog { background: #13132a; }\n"
                  u"QLabel { background: transparent; }\n"
                  u"QPushButton { border-radius: 6px; font-weight: 700; font-size: 12px; padding: 7px 20px; }"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto *title = new QLabel(u"⬆ Dostupná aktualizace"_s);
    title->setObjectName(u"title"_s);
    title->setStyleSheet(u"color: #f5c400; font-size: 16px; font-weight: 700;"_s);
    layout->addWidget(title);

    // This label is rich text as well, so both versions have to be escaped here too.
    auto *versions = new QLabel(u"Aktuální verze: <b>"_s + current.toHtmlEscaped()
        + u"</b><br>Nová verze: <b style='color:#2ecc71'>"_s + latest.toHtmlEscaped() + u"</b>"_s);
    versions->setObjectName(u"versions"_s);
    versions->setTextFormat(Qt::RichText);
    versions->setStyleSheet(u"color: #aaaacc; font-size: 13px;"_s);
    layout->addWidget(versions);

    // The maker's words, shown as they were written.
    auto *notes = new QLabel(QString::fromStdString(release.notes));
    notes->setObjectName(u"notes"_s);
    // Plain text keeps any markup in the notes as visible characters, so unlike the versions they
    // need no escaping.
    notes->setTextFormat(Qt::PlainText);
    notes->setWordWrap(true);
    notes->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    notes->setStyleSheet(u"color: #ccccee; font-size: 12px;"_s);
    notes->setVisible(!release.notes.empty());
    // The stretch factor gives the notes the spare height, and their top alignment keeps the text
    // directly under the versions.
    layout->addWidget(notes, 1);

    description_ = new QLabel(u"Program stáhne novou verzi, ověří její podpis a spustí se znovu."_s);
    description_->setObjectName(u"description"_s);
    description_->setWordWrap(true);
    // show_instructions() puts its text into this same label, so the user can select and copy a
    // path or a command from it.
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description_->setStyleSheet(u"color: #555577; font-size: 11px;"_s);
    layout->addWidget(description_);

    status_ = new QLabel;
    status_->setObjectName(u"status"_s);
    status_->setWordWrap(true);
    status_->setStyleSheet(u"color: #aaaacc; font-size: 12px;"_s);
    // Hidden until show_status() has something to say; a hidden widget takes no room in the
    // layout.
    status_->hide();
    layout->addWidget(status_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = new QPushButton(u"Zavřít"_s);
    close->setObjectName(u"close"_s);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press this
    // one while it has the focus. With that off, Enter goes to the default button, apply_.
    close->setAutoDefault(false);
    close->setStyleSheet(u"background: transparent; color: #7777aa; border: 1px solid rgba(255,255,255,0.1);"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    apply_ = new QPushButton(u"⬆ Aktualizovat a restartovat"_s);
    apply_->setObjectName(u"apply"_s);
    apply_->setStyleSheet(u"background: #f5c400; color: #0d0d1a;"_s);
    apply_->setDefault(true);
    // The click is passed on as a signal and changes nothing here: the dialog stays open and the
    // button enabled until the receiver calls set_busy().
    connect(apply_, &QPushButton::clicked, this, &UpdateDialog::apply_requested);
    buttons->addWidget(apply_);
    layout->addLayout(buttons);
    apply_->setFocus();
}

void UpdateDialog::show_status(const QString &text)
{
    if (!status_)
        return;
    status_->setText(text);
    // An empty text hides the line again. Visibility has to change before fit_height(), which
    // measures only what is shown.
    status_->setVisible(!text.isEmpty());
    fit_height();
}

void UpdateDialog::fit_height()
{
    // The width stays; a long message (a folder's path, how to finish by hand) makes the dialog
    // taller instead of being cut off under the buttons.
    QLayout *box = layout();
    if (!box)
        return;
    // Brings the layout up to date with the text and visibility just changed, so that the height
    // below is not measured from old contents.
    box->activate();
    // Wrapped labels need more height the narrower they are, so the height is asked for at the
    // present width; the plain size hint serves a layout without such widgets.
    const int needed = box->hasHeightForWidth() ? box->totalHeightForWidth(width()) : box->totalSizeHint().height();
    // kSignedHeight is the lower limit. A text needing 40 pixels more makes the dialog 40 taller,
    // and a short one afterwards brings it back to kSignedHeight, not below.
    setFixedHeight(std::max(kSignedHeight, needed));
}

void UpdateDialog::set_busy(bool busy)
{
    // Only the apply button is blocked, against a second request; the dialog can still be closed
    // during the work.
    if (apply_)
        apply_->setEnabled(!busy);
}

void UpdateDialog::show_instructions(const QString &text)
{
    if (description_)
        description_->setText(text);
    // From here on the user finishes by hand. The button is hidden, not just disabled, so a later
    // set_busy(false) does not bring it back.
    if (apply_)
        apply_->hide();
    fit_height();
}

void UpdateDialog::_download()
{
    QUrl target = web_address(download_url);
    // An address that web_address() turned down, an empty one included, is replaced by the YouTube
    // address, so the button still opens a page. The view is passed with its length and needs no
    // terminating null.
    if (target.isEmpty())
        target = QUrl(QString::fromUtf8(app_settings::YOUTUBE_URL.data(), qsizetype(app_settings::YOUTUBE_URL.size())));
    ui_hooks::open_url(target);
}
