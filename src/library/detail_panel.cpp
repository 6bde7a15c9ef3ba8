#include "library/detail_panel.h"

#include "install/core/job.h"
#include "platform/paths.h"
#include "steam/discovery.h"
#include "steam/markers.h"
#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

const QString kTitleSheet = u"color: #555577; font-size: 10px; font-weight: 700; letter-spacing: 1.5px;"_s;
const QString kNeutral = u"#7777aa"_s;
const QString kGreen = u"#2ecc71"_s;
const QString kRed = u"#e74c3c"_s;
const QString kGold = u"#f5c400"_s;
const QString kDash = u"—"_s;

QLabel *title_label()
{
    auto *title = new QLabel(u"VYBRANÁ HRA"_s);
    title->setStyleSheet(kTitleSheet);
    return title;
}

QString text_or_dash(const std::optional<std::string> &value)
{
    return value ? QString::fromUtf8(*value) : kDash;
}

// Empties the layout and every layout nested in it; the widgets go once control returns to
// the event loop and are hidden until then.
void clear_layout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *nested = item->layout()) {
            clear_layout(nested);
        }
        delete item;
    }
}

void detail_row(
    QVBoxLayout *panel, const QString &label, const QString &value, const QString &value_color = u"#e8e8ff"_s)
{
    auto *row = new QHBoxLayout;
    auto *label_widget = new QLabel(label);
    label_widget->setStyleSheet(u"color: #7777aa; font-size: 11px;"_s);
    row->addWidget(label_widget);
    row->addStretch();
    auto *value_widget = new QLabel(value);
    value_widget->setTextFormat(Qt::PlainText);
    value_widget->setStyleSheet(u"color: "_s % value_color % u"; font-size: 11px; font-weight: 700;"_s);
    value_widget->setWordWrap(true);
    row->addWidget(value_widget);
    panel->addLayout(row);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(u"color: rgba(255,255,255,0.04);"_s);
    panel->addWidget(line);
}

// Whether every file of a replace-mode entry has its backup beside it in the game folder.
bool all_backups_exist(const GameEntry &game, const std::string &game_folder)
{
    const std::filesystem::path base
        = platform::path_from_utf8(game_folder) / platform::path_from_utf8(install_dir(game));
    for (const GameFile &file : get_game_files(game)) {
        std::filesystem::path backup = base / platform::path_from_utf8(file.file);
        backup += ".backup";
        std::error_code error;
        if (!std::filesystem::exists(backup, error))
            return false;
    }
    return true;
}

} // namespace

DetailPanel::DetailPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"detail_panel"_s);
    setFixedWidth(240);
    setStyleSheet(u"QFrame { background: rgba(19,19,42,0.9); border-left: 1px solid rgba(245,196,0,0.1); }"_s);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 20, 16, 20);
    layout_->setSpacing(12);
    show_placeholder();
}

void DetailPanel::show_placeholder()
{
    while (QLayoutItem *item = layout_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    layout_->addWidget(title_label());
    auto *hint = new QLabel(u"Klikni na hru\npro zobrazení detailů."_s);
    hint->setStyleSheet(u"color: #333355; font-size: 13px; font-weight: 500;"_s);
    hint->setWordWrap(true);
    layout_->addWidget(hint);
    layout_->addStretch();
}

void DetailPanel::show_game(const GameEntry &game)
{
    QVBoxLayout *panel = layout_;
    clear_layout(panel);

    panel->addWidget(title_label());
    auto *name = new QLabel(text_or_dash(game.name));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(u"color: #e8e8ff; font-size: 16px; font-weight: 900; line-height: 1.2;"_s);
    panel->addWidget(name);
    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(u"color: rgba(245,196,0,0.08);"_s);
    panel->addWidget(separator);

    detail_row(panel, u"Engine"_s, text_or_dash(game.engine));
    detail_row(panel, u"Typ překladu"_s, text_or_dash(game.translation_type));
    detail_row(panel, u"Verze hry"_s, text_or_dash(game.game_version));

    // One look at Steam's records serves every row below.
    const StatusScan scan;
    const TranslationStatus status = translation_status(game, scan);
    const bool installed = status.installed;
    const std::optional<SteamApp> app = find_steam_app(game.steam_id, scan.steam_libraries());
    const std::optional<std::string> folder = app ? std::make_optional(app->folder) : std::nullopt;
    if (!folder)
        detail_row(panel, u"Záloha"_s, kDash, kNeutral);
    else if (is_pak_mode(game))
        detail_row(panel, u"Záloha"_s, installed ? u"N/A (Unreal)"_s : kDash, kNeutral);
    else if (all_backups_exist(game, *folder))
        detail_row(panel, u"Záloha"_s, u"✓ Uložena"_s, kGreen);
    else
        detail_row(panel, u"Záloha"_s, u"✗ Chybí"_s, kRed);

    if (!installed)
        detail_row(panel, u"Stav češtiny"_s, kDash, kNeutral);
    else if (status.record == TranslationStatus::Record::overwritten)
        detail_row(panel, u"Stav češtiny"_s, u"přepsána aktualizací hry"_s, kRed);
    else if (status.outdated())
        detail_row(panel, u"Stav češtiny"_s,
            u"nová verze "_s % QString::fromStdString(game.version) % u" (nainstalována "_s
                % QString::fromStdString(status.installed_version) % u')',
            kGold);
    else if (status.record == TranslationStatus::Record::none)
        detail_row(panel, u"Stav češtiny"_s, u"bez záznamu"_s, kNeutral);
    else if (status.record == TranslationStatus::Record::game_updated)
        detail_row(panel, u"Stav češtiny"_s,
            u"hra aktualizována od instalace (build "_s % QString::fromStdString(status.recorded_build.value_or(""))
                % u" → "_s % QString::fromStdString(status.current_build.value_or("")) % u')',
            kGold);
    else
        detail_row(panel, u"Stav češtiny"_s, u"v pořádku"_s, kGreen);

    // A job that ended in the middle: the card offers the rollback, this says what stands in its way.
    if (install_job::has_unfinished_job(game))
        detail_row(panel, u"Nedokončeno"_s, QString::fromStdString(install_job::unfinished_job_reason(game)), kRed);

    if (app && steam_is_busy(app->state_flags))
        detail_row(panel, u"Steam detekce"_s, u"⟳ Steam hru aktualizuje"_s, kGold);
    else if (app)
        detail_row(panel, u"Steam detekce"_s, u"✓ Nalezena"_s, kGreen);
    else
        detail_row(panel, u"Steam detekce"_s, u"✗ Nenalezena"_s, kRed);

    // Also for a translation that an update has overwritten, whose card offers the repair.
    if (installed) {
        QPushButton *uninstall = ghost_btn(u"🗑 Odinstalovat"_s, kNeutral, true);
        uninstall->setObjectName(u"detail_uninstall"_s);
        panel->addWidget(uninstall);
        connect(uninstall, &QPushButton::clicked, this,
            [this, id = QString::fromStdString(game.id)] { emit uninstall_requested(id); });
    }

    panel->addStretch();
}
