/*
 * Builds the settings page from three cards, for the Steam path, the cache and the catalogue, and
 * turns byte counts into display text. Clicks leave the page through library_check_ or a signal,
 * and results come back through the show_ methods. A new path takes one route: pick_path fills the
 * field and calls save_path, which has the path checked before keep_path registers it. The path
 * and cache buttons stay disabled while their answer is awaited, so a second request cannot be
 * clicked meanwhile.
 */
#include "pages/settings_page.h"

#include "library/core/app_data.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace {

// Gives back two things: the card, and through the reference the layout to fill, which the card
// owns. The card itself has no parent until the caller adds it to the page. The QFrame selector
// also matches the labels inside, because QLabel derives from QFrame, so they take the card's
// background without setting it.
QFrame *make_card(QVBoxLayout *&layout)
{
    auto *card = new QFrame;
    card->setStyleSheet(u"QFrame { background: "_s % colour::card % u"; border-radius: 8px; }"_s);
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    return card;
}

QLabel *make_card_title(const QString &text)
{
    auto *title = new QLabel(text);
    title->setStyleSheet(u"font-size: 14px; font-weight: 700; color: "_s % colour::text % u";"_s);
    return title;
}

} // namespace

// Divides by 1024 until the value drops below it, moving one unit up each time: 1536 is too large
// for B, becomes 1.5 and stops at KB. The unit is settled before rounding, so 1048575 stops at KB
// as 1023.999 and then reads "1024,0 KB". Plain bytes get a decimal as well: 512 gives "512,0 B".
QString format_size(std::uint64_t bytes)
{
    static constexpr std::array<std::string_view, 4> kSmallerUnits = { "B", "KB", "MB", "GB" };
    // Dividing by 1024 is exact in binary, so the value below is the exact quotient (for any
    // size under 2^53 bytes) and the rounding sees true halfway cases such as 1.25.
    auto value = static_cast<double>(bytes);
    // Kept when the loop runs out of smaller units, that is from 1024 GB up.
    std::string_view unit = "TB";
    for (const std::string_view candidate : kSmallerUnits) {
        if (value < 1024) {
            unit = candidate;
            break;
        }
        value /= 1024;
    }
    // to_chars rounds the exact binary value to nearest, ties to even, and ignores the locale.
    std::array<char, 64> digits {};
    // The longest text is "16777216.0", for the largest 64-bit count in TB, so 64 characters are
    // ample.
    const auto [end, error]
        = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 1);
    if (error != std::errc())
        return u"?\u00A0"_s % QLatin1StringView(unit.data(), qsizetype(unit.size())); // cannot happen below 2^64
    // A decimal comma, whatever the locale, and a non-breaking space before the unit.
    return QString(QLatin1StringView(digits.data(), end)).replace(u'.', u',') % u"\u00A0"_s
        % QLatin1StringView(unit.data(), qsizetype(unit.size()));
}

SettingsPage::SettingsPage(const QString &steam_path, QWidget *parent)
    : QScrollArea(parent)
{
    QVBoxLayout *layout = scrolling_page_layout(*this, 16);

    auto *title = new QLabel(u"⚙️ Nastavení"_s);
    title->setStyleSheet(u"font-size: 22px; font-weight: 900; color: "_s % colour::gold % u"; margin-bottom: 8px;"_s);
    layout->addWidget(title);

    QVBoxLayout *steam_layout = nullptr;
    QFrame *steam_card = make_card(steam_layout);
    steam_layout->addWidget(make_card_title(u"📁 Cesta ke Steam knihovně"_s));
    auto *description = new QLabel(u"Pokud máš Steam na jiném disku, zadej cestu k steamapps složce."_s);
    description->setStyleSheet(u"color: "_s % colour::quiet % u"; font-size: 11px;"_s);
    steam_layout->addWidget(description);
    auto *path_row = new QHBoxLayout;
    path_field_ = new QLineEdit;
    path_field_->setObjectName(u"steam_path_field"_s);
    path_field_->setPlaceholderText(u"např. D:\\\\Steam\\\\steamapps"_s);
    path_field_->setText(steam_path);
    path_field_->setStyleSheet(u"background: "_s % colour::panel
        % u"; border: 1px solid rgba(245,196,0,0.2); border-radius: 6px; color: "_s % colour::text
        % u"; padding: 6px 10px; font-size: 12px;"_s);
    path_row->addWidget(path_field_);
    pick_button_ = ghost_btn(u"📁 Vybrat…"_s, QString(colour::gold), true);
    pick_button_->setObjectName(u"steam_path_pick"_s);
    connect(pick_button_, &QPushButton::clicked, this, &SettingsPage::pick_path);
    path_row->addWidget(pick_button_);
    save_button_ = gold_btn(u"Uložit"_s, true);
    QPushButton *save = save_button_;
    connect(save, &QPushButton::clicked, this, &SettingsPage::save_path);
    path_row->addWidget(save);
    steam_layout->addLayout(path_row);
    path_result_ = new QLabel;
    path_result_->setObjectName(u"steam_path_result"_s);
    path_result_->setWordWrap(true);
    path_result_->setTextFormat(Qt::PlainText);
    path_result_->setStyleSheet(u"color: "_s % colour::text_soft % u"; font-size: 11px;"_s);
    path_result_->hide();
    steam_layout->addWidget(path_result_);
    layout->addWidget(steam_card);

    QVBoxLayout *cache_layout = nullptr;
    QFrame *cache_card = make_card(cache_layout);
    cache_layout->addWidget(make_card_title(u"🗑 Cache"_s));
    size_label_ = new QLabel(u"Velikost cache: …"_s);
    size_label_->setObjectName(u"cache_size_label"_s);
    size_label_->setStyleSheet(u"color: "_s % colour::quiet % u"; font-size: 11px;"_s);
    cache_layout->addWidget(size_label_);
    clear_button_ = ghost_btn(u"Vymazat cache"_s, QString(colour::red_soft));
    // Until the size is known: a clearing's answer never crosses a measuring still on its way.
    clear_button_->setEnabled(false);
    connect(clear_button_, &QPushButton::clicked, this, &SettingsPage::clear_cache);
    cache_layout->addWidget(clear_button_);
    layout->addWidget(cache_card);

    QVBoxLayout *catalogue_layout = nullptr;
    QFrame *catalogue_card = make_card(catalogue_layout);
    catalogue_layout->addWidget(make_card_title(u"📚 Katalog"_s));
    auto *catalogue_row = new QHBoxLayout;
    QPushButton *refresh = ghost_btn(u"⟳ Obnovit katalog"_s, QString(colour::gold));
    refresh->setObjectName(u"catalogue_refresh"_s);
    // One signal is wired to another: the page only passes the click on, and the button stays
    // enabled.
    connect(refresh, &QPushButton::clicked, this, &SettingsPage::catalogue_refresh_requested);
    catalogue_row->addWidget(refresh);
    catalogue_label_ = new QLabel;
    catalogue_label_->setObjectName(u"catalogue_check_label"_s);
    catalogue_label_->setStyleSheet(u"color: "_s % colour::quiet % u"; font-size: 11px;"_s);
    catalogue_row->addWidget(catalogue_label_, 1);
    catalogue_layout->addLayout(catalogue_row);
    expiry_label_ = new QLabel;
    expiry_label_->setObjectName(u"catalogue_expiry_label"_s);
    expiry_label_->setWordWrap(true);
    expiry_label_->setStyleSheet(u"color: #ff9800; font-size: 11px;"_s);
    expiry_label_->hide();
    catalogue_layout->addWidget(expiry_label_);
    save_error_label_ = new QLabel;
    save_error_label_->setObjectName(u"catalogue_save_error_label"_s);
    save_error_label_->setWordWrap(true);
    // The error text comes from outside the page; as plain text, characters such as "<" in it are
    // shown and not read as markup.
    save_error_label_->setTextFormat(Qt::PlainText);
    save_error_label_->setStyleSheet(u"color: "_s % colour::red % u"; font-size: 11px;"_s);
    save_error_label_->hide();
    catalogue_layout->addWidget(save_error_label_);
    layout->addWidget(catalogue_card);
    // An invalid time selects the "none yet" wording. The call has to come after catalogue_label_
    // is created, since it writes to that label.
    show_catalogue_check(QDateTime());

    layout->addStretch();
}

void SettingsPage::show_catalogue_check(const QDateTime &when)
{
    catalogue_label_->setText(when.isValid() ? u"Poslední kontrola: "_s % when.toString(u"d.\u00A0M.\u00A0yyyy HH:mm"_s)
                                             : u"Poslední kontrola: zatím žádná"_s);
}

void SettingsPage::show_catalogue_expiry(const QString &warning)
{
    expiry_label_->setText(warning);
    expiry_label_->setVisible(!warning.isEmpty());
}

void SettingsPage::show_catalogue_save_error(const QString &error)
{
    save_error_label_->setText(error.isEmpty() ? QString() : u"❌ "_s + error);
    save_error_label_->setVisible(!error.isEmpty());
}

void SettingsPage::save_path()
{
    const QString path = path_field_->text().trimmed();
    // An empty path has no folder to look at, and without a check installed nobody can look, so
    // both go straight to keep_path.
    if (path.isEmpty() || !library_check_) {
        keep_path(path, u"✅ Uloženo – hry hledám jen v knihovnách, o kterých ví Steam."_s);
        return;
    }
    save_button_->setEnabled(false);
    pick_button_->setEnabled(false);
    show_path_result(u"⏳ Hledám knihovnu…"_s);
    // The path is captured by value, so what gets kept is the path that was checked, even if the
    // field is edited meanwhile. The page is captured as a bare pointer, so a check must answer on
    // the page's thread and only while the page exists; without an answer both buttons stay
    // disabled.
    library_check_(path, [this, path](std::optional<int> games) {
        save_button_->setEnabled(true);
        pick_button_->setEnabled(true);
        // No value means no library, and nothing is kept. Zero is a valid answer: a library with 0
        // known games is still saved.
        if (!games) {
            show_path_result(u"⚠ Tady žádná knihovna Steamu není (chybí steamapps)."_s);
            return;
        }
        keep_path(path, u"✅ Uloženo – knihovna obsahuje "_s % QString::number(*games) % u" her z katalogu."_s);
    });
}

// The one place where a path takes effect: it is registered with the library code first, so
// receivers of steam_path_saved already find it in use.
void SettingsPage::keep_path(const QString &path, const QString &said)
{
    library::use_steam_path(path.toStdString());
    emit steam_path_saved(path);
    show_path_result(said);
}

void SettingsPage::show_path_result(const QString &text)
{
    path_result_->setText(text);
    path_result_->show();
}

void SettingsPage::pick_path()
{
    const QString picked = ui_hooks::choose_folder(this, u"Vyber knihovnu Steamu"_s, path_field_->text().trimmed());
    // A cancelled picker must stop here: going on would clear the field and save an empty path.
    if (picked.isEmpty())
        return;
    path_field_->setText(QDir::toNativeSeparators(picked));
    save_path();
}

void SettingsPage::clear_cache()
{
    // The method is public and can be called without a click, so the button's state also serves as
    // the "request pending" flag.
    if (!clear_button_->isEnabled())
        return;
    clear_button_->setEnabled(false);
    size_label_->setText(u"Velikost cache: …"_s);
    emit cache_clear_requested();
}

void SettingsPage::show_cache_size(const QString &size)
{
    size_label_->setText(u"Velikost cache: "_s % size);
    // Nothing else enables this button, so every cache_clear_requested must be followed by a call
    // of this method, even when the clearing achieved nothing.
    clear_button_->setEnabled(true);
}

QString cache_size_text()
{
    const std::optional<std::uint64_t> size = library::cache_size();
    return size ? format_size(*size) : u"0 B"_s;
}
