#include "library/game_card.h"

#include "app/mainwindow.h"
#include "app/ui_hooks.h"
#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/library_page.h"
#include "steam/markers.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One shared copy of each sheet text: every card sets the same strings.
const QString kCardSheet
    = u"QFrame { background: #1e1e3a; border: 1px solid rgba(245,196,0,0.12); border-radius: 10px; }\n"
      u"QFrame:hover { background: #252545; border-color: rgba(245,196,0,0.28); }"_s;
const QString kIconSheet
    = u"background: #13132a; border: 1px solid rgba(255,255,255,0.06); border-radius: 8px; font-size: 22px;"_s;
const QString kNameSheet = u"font-size: 14px; font-weight: 700; color: #e8e8ff; letter-spacing: 0.3px;"_s;
const QString kEngineSheet
    = u"background: #13132a; color: #7777aa; font-size: 10px; font-weight: 700; padding: 2px 8px; border-radius: 4px;"_s;
const QString kInstalledBadge
    = u"background: rgba(46,204,113,0.15); color: #2ecc71; border: 1px solid rgba(46,204,113,0.3); "
      u"font-size: 10px; font-weight: 700; padding: 3px 10px; border-radius: 20px;"_s;
const QString kAvailableBadge
    = u"background: rgba(245,196,0,0.1); color: #f5c400; border: 1px solid rgba(245,196,0,0.2); "
      u"font-size: 10px; font-weight: 700; padding: 3px 10px; border-radius: 20px;"_s;
const QString kOverwrittenBadge
    = u"background: rgba(231,76,60,0.12); color: #e74c3c; border: 1px solid rgba(231,76,60,0.3); "
      u"font-size: 10px; font-weight: 700; padding: 3px 10px; border-radius: 20px;"_s;
const QString kErrorBoxSheet
    = u"QMessageBox { background: #13132a; color: #e8e8ff; }\n"
      u"QMessageBox QLabel { color: #aaaacc; font-size: 12px; min-width: 280px; }\n"
      u"QPushButton { background: rgba(231,76,60,0.2); color: #e74c3c; border: 1px solid rgba(231,76,60,0.4); "
      u"border-radius: 6px; font-weight: 700; font-size: 12px; padding: 5px 20px; min-width: 60px; }\n"
      u"QPushButton:hover { background: rgba(231,76,60,0.35); }"_s;

const QString kInstall = u"install"_s;
const QString kUninstall = u"uninstall"_s;
const QString kInstallText = u"⬇ Nainstalovat"_s;
const QString kUninstallText = u"🗑 Odinstalovat"_s;
const QString kRepairText = u"⟳ Obnovit češtinu"_s;

// The icon box has a fixed size, so its text never decides its size. Answering the size hints
// without measuring, and painting the text from one rendering shared by all boxes that look
// alike, spares the colour emoji font a bitmap decode on every measurement and paint (Qt 6.4
// does not cache the advances of colour glyphs).
class IconLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect area = contentsRect();
        const qreal ratio = devicePixelRatioF();
        const QColor color = palette().color(foregroundRole());
        const QString key = u"preklady-icon\x1f"_s % text() % u'\x1f' % font().key() % u'\x1f'
            % color.name(QColor::HexArgb) % u'\x1f' % QString::number(area.width()) % u'x'
            % QString::number(area.height()) % u'@' % QString::number(ratio);
        QPixmap rendering;
        if (!QPixmapCache::find(key, &rendering)) {
            rendering = QPixmap(area.size() * ratio);
            rendering.setDevicePixelRatio(ratio);
            rendering.fill(Qt::transparent);
            QPainter text_painter(&rendering);
            text_painter.setFont(font());
            text_painter.setPen(color);
            text_painter.drawText(QRect(QPoint(0, 0), area.size()), int(alignment()), text());
            text_painter.end();
            QPixmapCache::insert(key, rendering);
        }
        painter.drawPixmap(area.topLeft(), rendering);
    }
};

// A label or button of the card whose size follows from its text and its look alone. The
// card list is rebuilt on every keystroke with the same few texts and sheets, so each is
// measured once per run instead of once per card: text shaping (and for colour emoji a bitmap
// decode) is most of what laying out a new card costs.
template <typename Base> class MeasuredOnce : public Base
{
public:
    using Base::Base;
    QSize sizeHint() const override { return measured().hint; }
    QSize minimumSizeHint() const override { return measured().minimum; }

private:
    struct Sizes {
        QSize hint;
        QSize minimum;
    };

    Sizes measured() const
    {
        this->ensurePolished();
        static QHash<QString, Sizes> sizes;
        const QWidget *parent = this->parentWidget();
        const QString key = this->text() % u'\x1f' % this->font().key() % u'\x1f' % this->styleSheet() % u'\x1f'
            % (parent ? parent->styleSheet() : QString());
        if (const auto it = sizes.constFind(key); it != sizes.constEnd())
            return *it;
        // The base's minimum may ask for the (virtual) hint: have it ready first.
        const QSize hint = Base::sizeHint();
        sizes.insert(key, Sizes { hint, hint });
        const Sizes measured { hint, Base::minimumSizeHint() };
        sizes.insert(key, measured);
        return measured;
    }
};

using CardLabel = MeasuredOnce<QLabel>;
using CardButton = MeasuredOnce<QPushButton>;

// The game's name gives way first when the list is narrow: a long name ends in "…" rather
// than pushing the state badge and the button out of sight.
class NameLabel final : public CardLabel
{
public:
    NameLabel(const QString &text, QWidget *parent)
        : CardLabel(text, parent)
    {
        setMinimumWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QRect area = contentsRect();
        if (fontMetrics().horizontalAdvance(text()) <= area.width()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawFrame(&painter);
        style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
            isEnabled(), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()), foregroundRole());
    }
};

// The sheets of the two small buttons, exactly as the factories make them.
const QString &button_sheet(bool installed)
{
    static const QString uninstall_sheet = [] {
        const std::unique_ptr<QPushButton> button(ghost_btn(kUninstallText, u"#7777aa"_s, true));
        return button->styleSheet();
    }();
    static const QString install_sheet = [] {
        const std::unique_ptr<QPushButton> button(gold_btn(kInstallText, true));
        return button->styleSheet();
    }();
    return installed ? uninstall_sheet : install_sheet;
}

QString text_of(const std::optional<std::string> &value)
{
    return value ? QString::fromUtf8(*value) : QString();
}

} // namespace

GameCard::GameCard(const GameEntry &game, QWidget *parent)
    : QFrame(parent)
    , game(game)
{
    setup_ui();
}

void GameCard::setup_ui()
{
    // Cards are built inside the list; polishing the frame before its children exist keeps
    // each child's sheet from being worked out against an unpolished parent and again later.
    ensurePolished();
    setFixedHeight(82);
    setStyleSheet(kCardSheet);
    const QString name = text_of(game.name);
    setAccessibleName(name);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(14);

    auto *icon = new IconLabel(game.icon ? QString::fromUtf8(*game.icon) : u"🎮"_s, this);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(kIconSheet);
    layout->addWidget(icon);

    info_ = new QVBoxLayout;
    info_->setSpacing(4);
    auto *name_label = new NameLabel(name, this);
    name_label->setTextFormat(Qt::PlainText);
    name_label->setStyleSheet(kNameSheet);
    info_->addWidget(name_label);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    auto *engine = new CardLabel(text_of(game.engine), this);
    engine->setTextFormat(Qt::PlainText);
    engine->setStyleSheet(kEngineSheet);
    meta->addWidget(engine);
    meta->addStretch();
    info_->addLayout(meta);
    // The busy bar joins the column when the card first shows a job: most cards never do.
    layout->addLayout(info_);

    layout->addStretch();

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const TranslationStatus status = translation_status(game);
    const bool installed = status.installed;
    offers_repair_ = status.overwritten();
    auto *badge = new CardLabel(offers_repair_ ? u"⚠ Přepsáno aktualizací"_s
            : installed                        ? u"✓ Nainstalováno"_s
                                               : u"Dostupné"_s,
        this);
    badge->setStyleSheet(offers_repair_ ? kOverwrittenBadge : installed ? kInstalledBadge : kAvailableBadge);
    right->addWidget(badge);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(6);
    // An overwritten translation is repaired from here; the detail panel still offers its uninstall.
    const bool ghost = installed && !offers_repair_;
    action_btn = new CardButton(offers_repair_ ? kRepairText : ghost ? kUninstallText : kInstallText, this);
    action_btn->setStyleSheet(button_sheet(ghost));
    connect(action_btn, &QPushButton::clicked, this,
        offers_repair_ ? &GameCard::repair
            : ghost    ? &GameCard::uninstall
                       : &GameCard::install);
    buttons_->addWidget(action_btn);
    right->addLayout(buttons_);
    layout->addLayout(right);
}

MainWindow *GameCard::main_window() const
{
    return qobject_cast<MainWindow *>(window());
}

void GameCard::install()
{
    start_job(kInstall);
}

void GameCard::uninstall()
{
    start_job(kUninstall);
}

void GameCard::repair()
{
    start_job(kRepairAction.toString());
}

void GameCard::start_job(const QString &action)
{
    // Jobs belong to the window, so that they outlive the card; without it nothing can run.
    MainWindow *window = main_window();
    if (!window)
        return;
    InstallWorker *job = window->jobs().start(game, action);
    if (!job)
        job = window->jobs().running(game.id);
    if (job)
        attach_job(job);
}

void GameCard::attach_job(InstallWorker *job)
{
    worker = job;
    show_busy(job->action);
}

void GameCard::show_busy(const QString &action)
{
    action_btn->setEnabled(false);
    action_btn->setText(action == kUninstall ? u"Odinstalovávám..."_s
            : action == kRepairAction        ? u"Obnovuji..."_s
                                             : u"Instaluji..."_s);
    if (!progress_bar) {
        progress_bar = new QProgressBar(this);
        progress_bar->setFixedHeight(4);
        progress_bar->setRange(0, 0);
        progress_bar->setAccessibleName(u"Průběh"_s);
        info_->addWidget(progress_bar);
    }
    progress_bar->setAccessibleDescription(action_btn->text());
    progress_bar->show();
    // Only a download can be stopped half-way; an uninstall is over in a moment.
    if (action == kUninstall)
        return;
    if (!cancel_btn) {
        cancel_btn = ghost_btn(u"✕ Zrušit"_s, u"#e74c3c"_s, true);
        cancel_btn->setParent(this);
        cancel_btn->setAccessibleName(u"Zrušit instalaci"_s);
        cancel_btn->setFocusPolicy(Qt::StrongFocus);
        // The job belongs to the window's JobManager; the card only asks it to stop.
        connect(cancel_btn, &QPushButton::clicked, this, [this] {
            if (worker)
                worker->cancel();
            cancel_btn->setEnabled(false);
        });
        buttons_->insertWidget(0, cancel_btn);
    }
    cancel_btn->setEnabled(true);
    cancel_btn->show();
}

void GameCard::on_progress(const QString &message)
{
    if (progress_bar)
        progress_bar->setAccessibleDescription(message);
}

void GameCard::on_done(bool success)
{
    if (progress_bar)
        progress_bar->hide();
    if (cancel_btn)
        cancel_btn->hide();
    if (success)
        return; // the window rebuilds the page, which replaces this card
    action_btn->setEnabled(true);
    const bool installed = is_installed(game);
    action_btn->setText(installed && offers_repair_ ? kRepairText : installed ? kUninstallText : kInstallText);
}

void GameCard::mousePressEvent(QMouseEvent *event)
{
    if (MainWindow *window = main_window())
        window->show_game_detail(game);
    QFrame::mousePressEvent(event);
}

void show_job_error(QWidget *parent, const QString &message)
{
    QMessageBox box(parent);
    box.setWindowTitle(u"Chyba – Překlady od VORTANA"_s);
    // The message can carry an outside failure description: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString(message).remove(u"❌ "_s));
    box.setIcon(QMessageBox::Critical);
    box.setStyleSheet(kErrorBoxSheet);
    ui_hooks::exec_modal(box);
}

namespace {

QString job_game_name(MainWindow &window, const QString &entry_id)
{
    const std::string id = entry_id.toStdString();
    if (InstallWorker *job = window.jobs().running(id))
        return text_of(job->game.name);
    for (const GameEntry &entry : GAMES_CATALOG) {
        if (entry.id == id)
            return text_of(entry.name);
    }
    return entry_id;
}

GameCard *shown_card(QWidget *content, const QString &entry_id)
{
    auto *page = qobject_cast<LibraryPage *>(content);
    return page ? page->card_for(entry_id.toStdString()) : nullptr;
}

} // namespace

// The window, not the card, routes job messages: the card that started a job may have been
// replaced by then, and each message must reach the log, the status bar or the box once.
void MainWindow::on_job_progress(const QString &entry_id, const QString &action, const QString &message)
{
    add_log(job_game_name(*this, entry_id), message);
    // An uninstall's messages, its failure included, reach neither the status bar nor a box.
    if (action == kUninstall)
        return;
    if (GameCard *card = shown_card(content_widget, entry_id))
        card->on_progress(message);
    if (message.startsWith(u"❌"_s))
        show_job_error(this, message);
    else
        log_label->setText(message);
}

void MainWindow::on_job_done(const QString &entry_id, const QString &, bool success)
{
    if (GameCard *card = shown_card(content_widget, entry_id))
        card->on_done(success);
    if (success)
        refresh_content();
}
