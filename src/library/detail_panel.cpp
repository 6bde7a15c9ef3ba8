#include "library/detail_panel.h"

#include "library/core/game_state.h"
#include "library/game_card.h"
#include "library/local_install_dialog.h"
#include "pages/ui_hooks.h"
#include "platform/paths.h"
#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kTitleSheet
    = u"color: "_s % colour::quiet % u"; font-size: 10px; font-weight: 700; letter-spacing: 1.5px;"_s;
// In the rows below, neutral marks what is unknown or does not apply, green what is in order, red
// what is missing or broken, and gold a change worth noticing.
const QString kNeutral = QString(colour::muted);
const QString kGreen = QString(colour::green);
const QString kRed = QString(colour::red);
const QString kGold = QString(colour::gold);
const QString kDash = u"—"_s;

QLabel *title_label()
{
    auto *title = new QLabel(u"VYBRANÁ HRA"_s);
    title->setStyleSheet(kTitleSheet);
    return title;
}

QString text_or_dash(const std::optional<std::string> &value)
{
    // Only an absent value becomes the dash; an empty string is shown as empty.
    return value ? QString::fromUtf8(*value) : kDash;
}

// Empties the layout and every layout nested in it; the widgets go once control returns to
// the event loop and are hidden until then.
void clear_layout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deletion is deferred because the panel may be refilled while a signal of one of
            // these widgets, such as the uninstall button's click, is still being handled.
            widget->deleteLater();
        } else if (QLayout *nested = item->layout()) {
            clear_layout(nested);
        }
        // takeAt gave up ownership of the item. For a nested layout the item is the layout itself,
        // emptied just above; a widget's item does not own the widget.
        delete item;
    }
}

void detail_row(
    QVBoxLayout *panel, const QString &label, const QString &value, const QString &value_color = QString(colour::text))
{
    auto *row = new QHBoxLayout;
    auto *label_widget = new QLabel(label);
    label_widget->setStyleSheet(u"color: "_s % colour::muted % u"; font-size: 11px;"_s);
    row->addWidget(label_widget);
    row->addStretch();
    auto *value_widget = new QLabel(value);
    // By default a label guesses the format and would render text that looks like markup, while
    // these values must appear as written.
    value_widget->setTextFormat(Qt::PlainText);
    value_widget->setStyleSheet(u"color: "_s % value_color % u"; font-size: 11px; font-weight: 700;"_s);
    // A row has about 208 pixels, the fixed 240 less two margins of 16, so long values need to
    // wrap.
    value_widget->setWordWrap(true);
    row->addWidget(value_widget);
    panel->addLayout(row);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(u"color: rgba(255,255,255,0.04);"_s);
    panel->addWidget(line);
}

} // namespace

DetailPanel::DetailPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"detail_panel"_s);
    setFixedWidth(240);
    setStyleSheet(u"QFrame { background: "_s % colour::panel_glass % u"; border-left: 1px solid "_s % colour::gold_rule
        % u"; }"_s);
    // On a small screen (a handheld at 200 %) the panel is shorter than a game's details: they
    // scroll.
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"detail_scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; border: none; }"_s);
    auto *inner = new QWidget;
    inner->setObjectName(u"detail_contents"_s);
    inner->setStyleSheet(u"background: transparent;"_s);
    scroll->setWidget(inner);
    frame->addWidget(scroll);
    layout_ = new QVBoxLayout(inner);
    layout_->setContentsMargins(16, 20, 16, 20);
    layout_->setSpacing(12);
}

void DetailPanel::show_placeholder()
{
    // The game's rows sit in layouts of their own.
    clear_layout(layout_);
    layout_->addWidget(title_label());
    auto *hint = new QLabel(u"Klikni na hru\npro zobrazení detailů."_s);
    hint->setStyleSheet(u"color: "_s % colour::faint % u"; font-size: 13px; font-weight: 500;"_s);
    hint->setWordWrap(true);
    layout_->addWidget(hint);
    // Takes up the spare height so that the text stays at the top. clear_layout deletes this item
    // too, though it holds neither widget nor layout.
    layout_->addStretch();
}

void DetailPanel::show_game(const GameEntry &game, const library::GameState &state)
{
    QVBoxLayout *panel = layout_;
    clear_layout(panel);

    panel->addWidget(title_label());
    auto *name = new QLabel(text_or_dash(game.name));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(u"color: "_s % colour::text % u"; font-size: 16px; font-weight: 900; line-height: 1.2;"_s);
    panel->addWidget(name);
    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setStyleSheet(u"color: "_s % colour::gold_faint % u";"_s);
    panel->addWidget(separator);

    detail_row(panel, u"Engine"_s, text_or_dash(game.engine));
    detail_row(panel, u"Typ překladu"_s, text_or_dash(game.translation_type));
    detail_row(panel, u"Verze hry"_s, text_or_dash(game.game_version));

    using library::Backups;
    using library::Record;
    const bool installed = state.installed;
    if (!state.app)
        detail_row(panel, u"Záloha"_s, kDash, kNeutral);
    else if (state.backups == Backups::not_needed)
        detail_row(panel, u"Záloha"_s, installed ? u"N/A (Unreal)"_s : kDash, kNeutral);
    else if (state.backups == Backups::kept)
        detail_row(panel, u"Záloha"_s, u"✓ Uložena"_s, kGreen);
    else
        detail_row(panel, u"Záloha"_s, u"✗ Chybí"_s, kRed);

    if (!installed)
        detail_row(panel, u"Stav češtiny"_s, kDash, kNeutral);
    else if (state.record == Record::overwritten)
        detail_row(panel, u"Stav češtiny"_s, u"přepsána aktualizací hry"_s, kRed);
    else if (state.outdated())
        detail_row(panel, u"Stav češtiny"_s,
            u"nová verze "_s % QString::fromStdString(game.version) % u" (nainstalována "_s
                % QString::fromStdString(state.installed_version) % u')',
            kGold);
    else if (state.record == Record::none)
        detail_row(panel, u"Stav češtiny"_s, u"bez záznamu"_s, kNeutral);
    else if (state.record == Record::game_updated)
        detail_row(panel, u"Stav češtiny"_s,
            u"hra aktualizována od instalace (build "_s % QString::fromStdString(state.recorded_build.value_or(""))
                % u" → "_s % QString::fromStdString(state.current_build.value_or("")) % u')',
            kGold);
    else
        detail_row(panel, u"Stav češtiny"_s, u"v pořádku"_s, kGreen);

    // A job that ended in the middle: the card offers the rollback, this says what stands in its way.
    if (state.unfinished())
        detail_row(panel, u"Nedokončeno"_s, QString::fromStdString(state.unfinished_reason), kRed);

    if (state.app && state.app->busy)
        detail_row(panel, u"Steam detekce"_s, u"⟳ Steam hru aktualizuje"_s, kGold);
    else if (state.app)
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
    if (state.unfinished())
        add_ways_out(game, state);
    else if (!installed && state.app && !state.app->busy) {
        // For when Drive refuses the program but lets a browser through.
        QPushButton *by_hand = ghost_btn(u"📂 Nainstalovat ze stažených souborů…"_s, kNeutral, true);
        by_hand->setObjectName(u"detail_install_from_files"_s);
        // The whole text within the panel's width, and a way in rather than a way out: gold,
        // not red, under the pointer.
        by_hand->setStyleSheet(by_hand->styleSheet()
            % u"\nQPushButton { font-size: 10px; padding: 5px 4px; }\nQPushButton:hover { color: "_s % kGold
            % u"; border-color: rgba(245,196,0,0.4); background: rgba(245,196,0,0.08); }"_s);
        by_hand->setToolTip(u"Když Google Drive stahování odmítá: soubory stažené v prohlížeči."_s);
        panel->addWidget(by_hand);
        connect(by_hand, &QPushButton::clicked, this, [this, game] { install_from_files(game); });
    }

    panel->addStretch();
}

QUrl DetailPanel::steam_validate_url(const GameEntry &game)
{
    // The number goes into an address that Steam acts on: nothing else may ride along.
    const std::string &app = game.steam_id;
    if (app.empty() || app.size() > 10
        || !std::all_of(app.begin(), app.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return QUrl(u"steam://validate/"_s % QString::fromStdString(app));
}

// Whatever keeps a job unfinished, the player has a way out of it: Steam's check puts the game's
// files back (and the next look settles the rest by itself), and discarding the journal gives up
// on the job. Only a job that another window is running is waited for.
void DetailPanel::add_ways_out(const GameEntry &game, const library::GameState &state)
{
    using library::Unfinished;
    const bool unreadable = state.unfinished_kind == Unfinished::unreadable;
    if (state.unfinished_kind == Unfinished::busy)
        return;
    if (const QUrl validate = steam_validate_url(game); validate.isValid()) {
        QPushButton *check = gold_btn(u"⟳ Nechat Steam ověřit hru"_s, true);
        check->setObjectName(u"detail_steam_validate"_s);
        layout_->addWidget(check);
        connect(check, &QPushButton::clicked, this, [validate] { ui_hooks::open_url(validate); });
    }
    QPushButton *discard = ghost_btn(u"🗑 Zahodit deník"_s, kRed, true);
    discard->setObjectName(u"detail_discard_journal"_s);
    layout_->addWidget(discard);
    // A copy: a newer catalogue may replace the entry while the panel shows it.
    connect(discard, &QPushButton::clicked, this, [this, game, unreadable] { discard_journal(game, unreadable); });
}

void DetailPanel::discard_journal(const GameEntry &game, bool unreadable)
{
    QMessageBox box(this);
    box.setWindowTitle(u"Zahodit deník – Překlady od VORTANA"_s);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(u"Zahodit deník přerušené operace u hry "_s % text_or_dash(game.name) % u"?"_s);
    // Says what goes: a journal that cannot be read names no file, so every copy and backup of
    // the translation's files goes with it.
    const QString removed = unreadable
        ? u"Deník nejde přečíst, proto se ve složce hry smažou všechny zálohy (.backup) a kopie pro návrat "
          u"(.preklady-undo) souborů této češtiny."_s
        : u"Smažou se kopie, které si přerušená operace uložila pro návrat, a zálohy, které vytvořila."_s;
    box.setInformativeText(u"Soubory hry zůstanou tak, jak jsou teď, i když jsou napůl přeložené; aplikace je už "
                           u"vracet nebude. "_s
        % removed % u" Původní soubory pak vrátí ověření hry ve Steamu (⟳ Nechat Steam ověřit hru)."_s);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(u"🗑 Zahodit deník"_s);
    box.button(QMessageBox::Cancel)->setText(u"Zrušit"_s);
    // Nothing is dropped by a stray Return.
    box.setDefaultButton(QMessageBox::Cancel);
    if (ui_hooks::exec_modal(box) != QMessageBox::Ok)
        return;
    // Pressed once: the button waits for the outcome.
    if (auto *discard = findChild<QPushButton *>(u"detail_discard_journal"_s))
        discard->setEnabled(false);
    emit journal_discard_requested(game);
}

void DetailPanel::show_discard_outcome(const QString &entry_id, bool discarded, const QString &why)
{
    if (discarded) {
        emit journal_discarded(entry_id);
        return;
    }
    if (auto *discard = findChild<QPushButton *>(u"detail_discard_journal"_s))
        discard->setEnabled(true);
    show_job_error(this, u"❌ Deník nelze zahodit: "_s % why);
}

void DetailPanel::install_from_files(const GameEntry &game)
{
    LocalInstallDialog dialog(game, this);
    if (ui_hooks::exec_modal(dialog) != QDialog::Accepted || dialog.files().empty())
        return;
    QStringList catalogue_paths;
    QStringList local_paths;
    for (const auto &[file, path] : dialog.files()) {
        catalogue_paths << QString::fromStdString(file);
        local_paths << QString::fromStdString(platform::path_to_utf8(path));
    }
    emit install_from_files_requested(QString::fromStdString(game.id), catalogue_paths, local_paths);
}
