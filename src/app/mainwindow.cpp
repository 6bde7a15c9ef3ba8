#include "app/mainwindow.h"

#include "app/keyboard_navigation.h"
#include "app/settings_file.h"
#include "app/start_recovery.h"
#include "catalogue/app_settings.h"
#include "catalogue/envelope.h"
#include "install/core/job.h"
#include "install/install_worker.h"
#include "install/job_manager.h"
#include "install/run_then.h"
#include "library/core/app_data.h"
#include "library/core/game_state.h"
#include "library/detail_panel.h"
#include "library/game_card.h"
#include "library/library_page.h"
#include "library/navigation.h"
#include "library/repair_queue.h"
#include "library/state_fetch.h"
#include "online/catalogue_update.h"
#include "online/update_check.h"
#include "pages/settings_page.h"
#include "pages/ui_hooks.h"
#include "platform/paths.h"
#include "theme/theme.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The newest catalogue this user has accepted, verified again, or the compiled-in one; `why`
// says why a kept one was passed over.
Catalogue starting_catalogue(std::string &why)
{
    const auto folder = platform::state_folder();
    if (!folder)
        return builtin_catalogue();
    return catalogue_trust::starting_catalogue(
        catalogue_trust::CatalogueStore(*folder), catalogue_trust::trusted_keys(), why);
}

} // namespace

MainWindow::MainWindow()
    : jobs_(std::make_unique<JobManager>())
{
    setWindowTitle(u"Překlady od VORTANA"_s);
    setMinimumSize(860, 560);
    resize(980, 620);
    setStyleSheet(STYLE);

    active_filter = u"all"_s;
    _search_query.clear();
    steam_path_override.clear();
    log_history.clear();
    detail_panel = nullptr;
    // The library the user named in an earlier run is searched from the start: a game installed
    // from it is known, and its unfinished job found, before anything reads the disk.
    settings_ = std::make_unique<SettingsFile>(platform::state_folder());
    steam_path_override = settings_->steam_library();
    library::use_steam_path(steam_path_override.toStdString());
    fit_to_screen();
    restore_geometry();
    countdown_timer_.setInterval(std::chrono::seconds(1));
    connect(&countdown_timer_, &QTimer::timeout, this, &MainWindow::count_down);
    std::string passed_over;
    catalogue_ = std::make_shared<const Catalogue>(starting_catalogue(passed_over));

    catalogue_update_ = new CatalogueUpdate(this);
    connect(catalogue_update_, &CatalogueUpdate::accepted, this, &MainWindow::apply_catalogue);
    connect(
        catalogue_update_, &CatalogueUpdate::log, this, [this](const QString &line) { add_log(u"Katalog"_s, line); });
    connect(catalogue_update_, &CatalogueUpdate::succeeded, this, [this](const QDateTime &when) {
        if (auto *page = qobject_cast<SettingsPage *>(content_widget))
            page->show_catalogue_check(when);
    });
    connect(catalogue_update_, &CatalogueUpdate::save_result, this, [this](const QString &error) {
        if (auto *page = qobject_cast<SettingsPage *>(content_widget))
            page->show_catalogue_save_error(error);
    });
    connect(catalogue_update_, &CatalogueUpdate::expired, this, [this](const QString &warning) {
        // Past its expiry the catalogue vouches for its release no more.
        show_update_badge();
        if (auto *page = qobject_cast<SettingsPage *>(content_widget))
            page->show_catalogue_expiry(warning);
    });
    connect(jobs_.get(), &JobManager::job_progress, this, &MainWindow::on_job_progress);
    connect(jobs_.get(), &JobManager::job_done, this, &MainWindow::on_job_done);
    detail_reads_ = new StateFetch(this);
    connect(detail_reads_, &StateFetch::ready, this, [this](const GameEntry &game, const library::GameState &state) {
        if (details_)
            details_->show_game(game, state);
    });
    repair_queue_ = new RepairQueue(*jobs_, this);
    connect(
        repair_queue_, &RepairQueue::item_done, this, [this](const QString &name, bool success, const QString &reason) {
            add_log(name, success ? u"⟳ Opravit vše: ✅ hotovo"_s : u"⟳ Opravit vše: ❌ "_s % reason);
        });
    connect(repair_queue_, &RepairQueue::finished, this, [this](int succeeded, int total, const QStringList &failures) {
        const QString summary = u"✅ Hotovo: "_s % QString::number(succeeded) % u" z "_s % QString::number(total) % u'.';
        add_log(u"Opravit vše"_s, summary);
        log_label->setText(summary);
        if (!failures.isEmpty())
            show_job_error(this, failures.join(u'\n'));
    });

    // Before any job can start and before the cards read the disk: whatever a job of an ended
    // process left half done is taken back (or finished) first, on a thread of its own, since
    // the game files it puts back may lie on a drive slow to answer. The library waits for it
    // behind a line, which the window shows only when the recovery takes longer than a
    // glance: with nothing to recover it ends at once, and the first paint shows the cards.
    listed_ = catalogue_;
    recovery_ = new StartRecovery(catalogue_, this);
    connect(recovery_, &StartRecovery::message, this, [this](const QString &text) { add_log(u"Obnova"_s, text); });
    connect(recovery_, &StartRecovery::finished, this, &MainWindow::recovery_ended);
    recovery_->wait_for(std::chrono::milliseconds(LibraryPage::kFirstScreenfulWaitMilliseconds));

    setup_ui();
    keyboard_ = new KeyboardNavigation(*this, [this] { return reading_order(); });
    // The window opens ready to type a game's name; Down goes on to the cards.
    if (auto *page = qobject_cast<LibraryPage *>(content_widget))
        page->search_field()->setFocus(Qt::OtherFocusReason);
    show_update_badge();
    if (!passed_over.empty())
        add_log(u"Katalog"_s, QString::fromStdString(passed_over));
    if (const QString warning = CatalogueUpdate::expiry_warning(*catalogue_); !warning.isEmpty())
        add_log(u"Katalog"_s, warning);
}

MainWindow::~MainWindow()
{
    // A closing window starts no further job of the queue, and reports none.
    repair_queue_->abandon();
    jobs_->shutdown();
}

void MainWindow::fit_to_screen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Room for the system's frame around the window, which is not known before it is shown.
    const QSize room = screen->availableGeometry().size() - QSize(16, 48);
    setMinimumSize(minimumSize().boundedTo(room));
    resize(size().boundedTo(room));
}

void MainWindow::restore_geometry()
{
    const std::optional<QRect> saved = settings_->window_geometry();
    if (!saved || saved->width() < minimumWidth() || saved->height() < minimumHeight())
        return;
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(*saved)) {
            setGeometry(*saved);
            if (settings_->window_maximized())
                setWindowState(windowState() | Qt::WindowMaximized);
            return;
        }
    }
}

QPushButton *ask_before_closing(QMessageBox &box, const QStringList &games)
{
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(u"Překlady od VORTANA"_s);
    box.setTextFormat(Qt::PlainText);
    box.setText(u"Probíhá instalace "_s % games.join(u", "_s) % u". Zavřít a rozpracované změny vrátit?"_s);
    box.setStyleSheet(u"QMessageBox { background: "_s % colour::panel
        % u"; }\n"
          u"QMessageBox QLabel { color: "_s
        % colour::text
        % u"; font-size: 12px; min-width: 280px; }\n"
          u"QPushButton { background: transparent; color: "_s
        % colour::text_soft
        % u"; border: 1px solid rgba(245,196,0,0.2); border-radius: 6px; font-weight: 700; font-size: 12px; "
          u"padding: 5px 20px; min-width: 60px; }\n"
          u"QPushButton:default { background: "_s
        % colour::gold % u"; color: "_s % colour::window % u"; border: none; }"_s);
    QPushButton *close = box.addButton(u"Zavřít"_s, QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(u"Pokračovat"_s, QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    return close;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QStringList names;
    for (const InstallWorker *job : jobs_->running_jobs())
        names << QString::fromStdString(job->game.name.value_or(job->game.id));
    if (!names.isEmpty()) {
        QMessageBox box(this);
        QPushButton *close = ask_before_closing(box, names);
        ui_hooks::exec_modal(box);
        // Anything but "Zavřít" (Esc, the box's own close) keeps the job.
        if (box.clickedButton() != close) {
            event->ignore();
            return;
        }
    }
    settings_->set_window(normalGeometry(), isMaximized());
    QMainWindow::closeEvent(event);
}

void MainWindow::setup_ui()
{
    auto *root = new QWidget;
    root->setObjectName(u"root"_s);
    root->setStyleSheet(u"background: "_s % colour::window % u";"_s);
    setCentralWidget(root);

    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = make_header();
    column->addWidget(header_);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = make_sidebar();
    row->addWidget(sidebar_);
    content_widget = make_content();
    row->addWidget(content_widget);
    body_layout = row;
    detail_panel = make_detail_panel();
    // The journal's files may lie on a drive slow to answer: they go off the interface thread,
    // and the panel, while it is there, says how it went.
    connect(details_, &DetailPanel::journal_discard_requested, this, [this](const GameEntry &game) {
        async::run_then(
            details_,
            [game] {
                std::string why;
                const bool discarded = library::discard_unfinished_job(game, why);
                return std::pair { discarded, QString::fromStdString(why) };
            },
            [panel = details_, id = QString::fromStdString(game.id)](const std::pair<bool, QString> &outcome) {
                panel->show_discard_outcome(id, outcome.first, outcome.second);
            });
    });
    // A journal given up from the panel no longer blocks the game: its card and the panel show
    // what is left.
    connect(details_, &DetailPanel::journal_discarded, this, [this](const QString &entry_id) {
        if (!settle_dropped_games(entry_id))
            refresh_content();
        if (const GameEntry *entry = catalogue_->find(entry_id.toStdString()))
            show_game_detail(*entry);
    });
    row->addWidget(detail_panel);
    column->addLayout(row);

    column->addWidget(make_log_bar());
}

QList<QWidget *> MainWindow::reading_order() const
{
    return { header_, sidebar_, content_widget, detail_panel.data() };
}

void MainWindow::refresh_content()
{
    // A job that ends while a page is shown must not swap that page for a library page; the
    // library is built afresh from the disk when the user returns to it.
    if (!is_library_key(active_filter))
        return;
    if (auto *page = qobject_cast<LibraryPage *>(content_widget); page && page->filter_key() == active_filter) {
        page->refresh();
        return;
    }
    replace_content(make_content());
}

void MainWindow::check_catalogue()
{
    catalogue_update_->check(catalogue_);
}

void MainWindow::apply_catalogue(std::shared_ptr<const Catalogue> next)
{
    listed_ = next;
    show_catalogue(std::make_shared<const Catalogue>(install_job::with_dropped_games(*next)));
}

bool MainWindow::settle_dropped_games(const QString &entry_id)
{
    // Only a game the signed catalogue leaves out can come or go from the dropped ones; a job on
    // a listed game spares the look through the state folder.
    if (listed_->find(entry_id.toStdString()))
        return false;
    auto next = std::make_shared<const Catalogue>(install_job::with_dropped_games(*listed_));
    const auto same_ids = [](const GameEntry &a, const GameEntry &b) { return a.id == b.id; };
    if (std::equal(
            next->games.begin(), next->games.end(), catalogue_->games.begin(), catalogue_->games.end(), same_ids))
        return false;
    show_catalogue(std::move(next));
    return true;
}

void MainWindow::show_catalogue(std::shared_ptr<const Catalogue> next)
{
    const std::shared_ptr<const Catalogue> previous = std::exchange(catalogue_, std::move(next));
    show_update_badge();
    auto *page = qobject_cast<LibraryPage *>(content_widget);
    if (!page)
        return; // the next library page is built from it
    // The old page reads its entries from the old catalogue until it is gone.
    connect(page, &QObject::destroyed, this, [previous] {});
    const int scroll = page->verticalScrollBar()->value();
    replace_content(make_content());
    // The new page's range grows as its layout settles and its later cards are made.
    QScrollBar *bar = static_cast<LibraryPage *>(content_widget)->verticalScrollBar();
    // The page is laid out as it takes the old one's place, so its range may be whole already.
    bar->setValue(std::min(scroll, bar->maximum()));
    if (bar->maximum() >= scroll)
        return;
    auto restore = std::make_shared<QMetaObject::Connection>();
    *restore = connect(bar, &QScrollBar::rangeChanged, bar, [bar, scroll, restore](int, int maximum) {
        bar->setValue(std::min(scroll, maximum));
        if (maximum >= scroll)
            disconnect(*restore);
    });
}

void MainWindow::replace_content(QWidget *page)
{
    QWidget *old = content_widget;
    content_widget = page;
    body_layout->replaceWidget(old, page);
    show_in_place(*page);
    auto *old_page = qobject_cast<LibraryPage *>(old);
    if (!old_page || !isVisible()) {
        old->hide();
        old->deleteLater();
        return;
    }
    // Deleting a full list takes about as long as building one: never in the new page's first
    // frame, nor in the frames that bring the rest of it. A new page that goes before it has
    // settled lets the old one go too.
    old_page->step_aside(page);
    if (auto *new_page = qobject_cast<LibraryPage *>(page)) {
        connect(new_page, &LibraryPage::settled, old_page, &LibraryPage::retire);
        connect(new_page, &QObject::destroyed, old_page, &LibraryPage::retire);
    } else {
        old_page->retire();
    }
}

void MainWindow::show_in_place(QWidget &part)
{
    part.show();
    centralWidget()->layout()->activate();
}

// The window's parts are made inside it (see make_sidebar).
QFrame *MainWindow::make_header()
{
    auto *header = new QFrame(centralWidget());
    header->setFixedHeight(60);
    header->setStyleSheet(
        u"QFrame { background: rgba(13,13,26,0.97); border-bottom: 1px solid "_s % colour::gold_line % u"; }"_s);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(24, 0, 24, 0);

    auto *logo = new QHBoxLayout;
    logo->setSpacing(6);
    auto *prefix = new QLabel(u"Překlady od"_s, header);
    prefix->setStyleSheet(u"color: "_s % colour::text_soft % u"; font-size: 14px; font-weight: 500;"_s);
    auto *name = new QLabel(u"⚡ VORTANA"_s, header);
    name->setStyleSheet(u"color: "_s % colour::gold % u"; font-size: 22px; font-weight: 900; letter-spacing: 3px;"_s);
    logo->addWidget(prefix);
    logo->addWidget(name);
    layout->addLayout(logo);
    layout->addStretch();

    auto *pill = new QLabel(u"v"_s + QString::fromUtf8(app_settings::APP_VERSION), header);
    pill->setObjectName(u"version_pill"_s);
    pill->setStyleSheet(u"background: "_s % colour::card % u"; border: 1px solid "_s % colour::gold_line
        % u"; color: "_s % colour::muted
        % u"; font-size: 11px; font-weight: 700; padding: 3px 12px; border-radius: 20px;"_s);
    // Centred at its own height: stretched to the header's it would be a tall box, not a pill.
    layout->addWidget(pill, 0, Qt::AlignVCenter);

    auto *update = gold_btn(u"⬇ Zkontrolovat aktualizace"_s, true, header);
    update->setObjectName(u"update_button"_s);
    connect(update, &QPushButton::clicked, this, [this] { check_for_updates(); });
    layout->addWidget(update);
    // In the button's top right corner, wherever the layout puts the button.
    auto *corner = new QHBoxLayout(update);
    corner->setContentsMargins(0, 3, 3, 0);
    corner->addStretch();
    auto *badge = new QLabel;
    corner->addWidget(badge, 0, Qt::AlignTop);
    badge->setObjectName(u"update_badge"_s);
    badge->setFixedSize(10, 10);
    badge->setStyleSheet(u"background: #2ecc71; border: 2px solid #0d0d1a; border-radius: 5px;"_s);
    badge->setToolTip(u"Je k dispozici nová verze."_s);
    badge->hide();
    return header;
}

void MainWindow::show_update_badge()
{
    auto *button = findChild<QPushButton *>(u"update_button"_s);
    auto *badge = button ? button->findChild<QLabel *>(u"update_badge"_s) : nullptr;
    if (!badge)
        return;
    const bool offered = online::offers_signed_update(*catalogue_);
    badge->setVisible(offered);
    if (offered && online::unattended_update())
        QTimer::singleShot(0, this, &MainWindow::check_for_updates);
}

QFrame *MainWindow::make_log_bar()
{
    auto *bar = new QFrame(centralWidget());
    bar->setFixedHeight(30);
    bar->setStyleSheet(u"QFrame { background: "_s % colour::window_glass % u"; border-top: 1px solid "_s
        % colour::gold_faint % u"; }"_s);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);

    log_label = new QLabel(u"✅ Připraveno"_s, bar);
    log_label->setObjectName(u"log_label"_s);
    // Job messages can carry outside text (a failure's description): never markup.
    log_label->setTextFormat(Qt::PlainText);
    log_label->setStyleSheet(u"color: "_s % colour::quiet % u"; font-size: 11px;"_s);
    layout->addWidget(log_label);
    layout->addStretch();

    auto *credit = new QLabel(QString::fromUtf8(app_settings::CREDIT_LINE), bar);
    credit->setStyleSheet(u"color: "_s % colour::faint % u"; font-size: 10px;"_s);
    layout->addWidget(credit);
    return bar;
}

void MainWindow::add_log(const QString &source, const QString &message)
{
    const QString line = QTime::currentTime().toString(u"HH:mm:ss"_s) % u" · "_s % source % u" · "_s % message;
    log_history.append(line);
    online::append_unattended(line);
}

bool MainWindow::recovering() const
{
    return recovery_->running();
}

QWidget *MainWindow::make_waiting_page()
{
    auto *page = new QWidget(centralWidget());
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 20);
    auto *line = new QLabel(u"⏳ Dokončuji přerušené operace…"_s, page);
    line->setStyleSheet(u"color: "_s % colour::quiet % u"; font-size: 13px;"_s);
    column->addWidget(line);
    column->addStretch();
    return page;
}

void MainWindow::recovery_ended()
{
    // A game the catalogue no longer lists keeps its card for as long as its translation or a
    // journal is there: its uninstall, or its recovery, is still ours to offer.
    catalogue_ = std::make_shared<const Catalogue>(install_job::with_dropped_games(*listed_));
    // Before the window is made, it makes the library itself.
    if (content_widget && is_library_key(active_filter)) {
        QWidget *waiting = content_widget;
        const bool focus = !focusWidget() || focusWidget() == waiting || waiting->isAncestorOf(focusWidget());
        replace_content(make_content());
        if (auto *page = qobject_cast<LibraryPage *>(content_widget); page && focus)
            page->search_field()->setFocus(Qt::OtherFocusReason);
    }
    emit recovered();
}

bool MainWindow::is_library_key(const QString &key)
{
    return navigation::is_library_key(key);
}
