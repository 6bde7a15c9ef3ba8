#include "library/game_card.h"

#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/core/game_state.h"
#include "library/icon_label.h"
#include "library/shared_rendering.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kErrorBoxSheet
    = u"QMessageBox { background: #13132a; color: #e8e8ff; }\n"
      u"QMessageBox QLabel { color: #aaaacc; font-size: 12px; min-width: 280px; }\n"
      u"QPushButton { background: rgba(231,76,60,0.2); color: #e74c3c; border: 1px solid rgba(231,76,60,0.4); "
      u"border-radius: 6px; font-weight: 700; font-size: 12px; padding: 5px 20px; min-width: 60px; }\n"
      u"QPushButton:hover { background: rgba(231,76,60,0.35); }"_s;

const QString kInstallText = u"⬇ Nainstalovat"_s;
const QString kUninstallText = u"🗑 Odinstalovat"_s;
const QString kRepairText = u"⟳ Obnovit češtinu"_s;
const QString kRecoverText = u"↩ Vrátit změny"_s;
const QString kUpdateText = u"⬆ Aktualizovat češtinu"_s;

const QString &caption(CardState state)
{
    return state == CardState::unfinished || state == CardState::steam_check ? kRecoverText
        : state == CardState::overwritten                                    ? kRepairText
        : state == CardState::outdated                                       ? kUpdateText
        : state == CardState::installed                                      ? kUninstallText
                                                                             : kInstallText;
}

// The game's name gives way first when the list is narrow: a long name ends in "…" rather
// than pushing the state badge and the button out of sight.
class NameLabel final : public QLabel
{
public:
    NameLabel(const QString &text, QWidget *parent)
        : QLabel(text, parent)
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

// The badge and the action button answer their size hints from the page's shared sizes.
class BadgeLabel final : public QLabel
{
public:
    BadgeLabel(CaptionSizes *sizes, QWidget *parent)
        : QLabel(parent)
        , sizes_(sizes)
    { }
    QSize sizeHint() const override
    {
        return sizes_ ? sizes_->size(*this, text(), false, [this] { return QLabel::sizeHint(); }) : QLabel::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return sizes_ ? sizes_->size(*this, text(), true, [this] { return QLabel::minimumSizeHint(); })
                      : QLabel::minimumSizeHint();
    }

private:
    CaptionSizes *sizes_;
};

// Everything the list's sheet picks a part's look by, and the font it gives.
QString look_of(const QWidget &part)
{
    part.ensurePolished();
    return part.objectName() % u'\x1f' % part.property("state").toString() % u'\x1f'
        % part.property("installed").toString() % u'\x1f' % QChar(part.isEnabled() ? u'e' : u'd') % u'\x1f'
        % part.font().key();
}

// Painted from one rendering shared by every button of the same caption, look, state (hover,
// press, focus) and size: nearly every caption holds a colour emoji (see IconLabel).
class ActionButton final : public QPushButton
{
public:
    ActionButton(CaptionSizes *sizes, QWidget *parent)
        : QPushButton(parent)
        , sizes_(sizes)
    { }
    QSize sizeHint() const override
    {
        return sizes_ ? sizes_->size(*this, text(), false, [this] { return QPushButton::sizeHint(); })
                      : QPushButton::sizeHint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString key = u"preklady-button\x1f"_s % text() % u'\x1f' % look_of(*this) % u'\x1f'
            % QString::number(int(option.state));
        const QPixmap rendering
            = shared_rendering(key, size(), devicePixelRatioF(), [this, &option](QPainter &button_painter) {
                  style()->drawControl(QStyle::CE_PushButton, &option, &button_painter, this);
              });
        QPainter(this).drawPixmap(0, 0, rendering);
    }

private:
    CaptionSizes *sizes_;
};

QString text_of(const std::optional<std::string> &value)
{
    return value ? QString::fromUtf8(*value) : QString();
}

} // namespace

QSize CaptionSizes::size(const QWidget &part, const QString &text, bool minimum, const std::function<QSize()> &measure)
{
    const QString key = text % u'\x1f' % QChar(minimum ? u'm' : u'h') % u'\x1f' % look_of(part);
    const auto found = sizes_.constFind(key);
    if (found != sizes_.cend())
        return *found;
    const QSize measured = measure();
    sizes_.insert(key, measured);
    return measured;
}

GameCard::GameCard(const GameEntry &game, JobManager &jobs, CardState state, QWidget *parent, CaptionSizes *sizes)
    : QFrame(parent)
    , game(game)
    , jobs_(jobs)
{
    setup_ui(state, sizes);
}

void GameCard::setup_ui(CardState state, CaptionSizes *sizes)
{
    // Cards are built inside the list; polishing the frame before its children exist keeps
    // each child's sheet from being worked out against an unpolished parent and again later.
    setObjectName(u"game_card"_s);
    ensurePolished();
    setFixedHeight(kHeight);
    const QString name = text_of(game.name);
    setAccessibleName(name);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(14);

    auto *icon = new IconLabel(game.icon ? QString::fromUtf8(*game.icon) : u"🎮"_s, this);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(u"card_icon"_s);
    layout->addWidget(icon);

    info_ = new QVBoxLayout;
    info_->setSpacing(4);
    auto *name_label = new NameLabel(name, this);
    name_label->setTextFormat(Qt::PlainText);
    name_label->setObjectName(u"card_name"_s);
    info_->addWidget(name_label);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    auto *engine = new QLabel(text_of(game.engine), this);
    engine->setTextFormat(Qt::PlainText);
    engine->setObjectName(u"card_engine"_s);
    meta->addWidget(engine);
    meta->addStretch();
    info_->addLayout(meta);
    // The busy bar joins the column when the card first shows a job: most cards never do.
    layout->addLayout(info_);

    layout->addStretch();

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    badge_ = new BadgeLabel(sizes, this);
    badge_->setObjectName(u"card_badge"_s);
    right->addWidget(badge_);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(6);
    action_btn = new ActionButton(sizes, this);
    action_btn->installEventFilter(this);
    action_btn->setObjectName(u"card_action"_s);
    // An overwritten translation is repaired from here; the detail panel still offers its uninstall.
    connect(action_btn, &QPushButton::clicked, this, [this] {
        switch (state_) {
        case CardState::available:
            install();
            break;
        case CardState::installed:
            uninstall();
            break;
        case CardState::overwritten:
            repair();
            break;
        case CardState::outdated:
            update_translation();
            break;
        case CardState::unfinished:
        case CardState::steam_check:
            // Tries the rollback again (after Steam's check it settles); the job says how it went.
            start_job(JobAction::recover);
            break;
        }
    });
    buttons_->addWidget(action_btn);
    right->addLayout(buttons_);
    layout->addLayout(right);
    show_state(state);
}

void GameCard::show_state(CardState state)
{
    const bool first = badge_->text().isEmpty();
    if (!first && state == state_)
        return;
    state_ = state;
    badge_->setText(state == CardState::unfinished ? u"⚠ Nedokončeno"_s
            : state == CardState::steam_check      ? u"⚠ Nutné ověření ve Steamu"_s
            : state == CardState::overwritten      ? u"⚠ Přepsáno aktualizací"_s
            : state == CardState::outdated         ? u"⬆ Nová verze "_s % QString::fromStdString(game.version)
            : state == CardState::installed        ? u"✓ Nainstalováno"_s
                                                   : u"Dostupné"_s);
    // The list's sheet picks the looks by these properties; a card shown before must have its
    // look worked out again.
    badge_->setProperty("state",
        state == CardState::unfinished || state == CardState::steam_check ? u"unfinished"_s
            : state == CardState::overwritten                             ? u"overwritten"_s
            : state == CardState::outdated                                ? u"outdated"_s
            : state == CardState::installed                               ? u"installed"_s
                                                                          : u"available"_s);
    // Only an intact translation's button is the outlined one.
    action_btn->setProperty("installed", state == CardState::installed);
    if (!first) {
        for (QWidget *part : { static_cast<QWidget *>(badge_), static_cast<QWidget *>(action_btn) }) {
            part->style()->unpolish(part);
            part->style()->polish(part);
        }
    }
    // A running job keeps its busy caption until it ends.
    if (action_btn->isEnabled())
        action_btn->setText(caption(state));
}

void GameCard::install()
{
    start_job(JobAction::install);
}

void GameCard::uninstall()
{
    start_job(JobAction::uninstall);
}

void GameCard::repair()
{
    start_job(JobAction::repair);
}

void GameCard::update_translation()
{
    start_job(JobAction::update);
}

void GameCard::start_job(JobAction action)
{
    InstallWorker *job = jobs_.start(game, action);
    if (!job)
        job = jobs_.running(game.id);
    if (job)
        attach_job(job);
}

void GameCard::attach_job(InstallWorker *job)
{
    worker = job;
    show_busy(job->action);
}

void GameCard::show_busy(JobAction action)
{
    action_btn->setEnabled(false);
    action_btn->setText(action == JobAction::uninstall ? u"Odinstalovávám..."_s
            : action == JobAction::recover             ? u"Vracím změny..."_s
            : action == JobAction::repair              ? u"Obnovuji..."_s
            : action == JobAction::update              ? u"Aktualizuji..."_s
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
    // Only a download can be stopped half-way; an uninstall or a rollback is over in a moment.
    if (action == JobAction::uninstall || action == JobAction::recover)
        return;
    if (!cancel_btn) {
        cancel_btn = ghost_btn(u"✕ Zrušit"_s, u"#e74c3c"_s, true, this);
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

void GameCard::on_done()
{
    if (progress_bar)
        progress_bar->hide();
    if (cancel_btn)
        cancel_btn->hide();
    worker = nullptr;
    action_btn->setEnabled(true);
    // show_state changes nothing when the state stays: the busy caption must go here.
    action_btn->setText(caption(state_));
}

void GameCard::mousePressEvent(QMouseEvent *event)
{
    emit detail_requested(game);
    QFrame::mousePressEvent(event);
}

bool GameCard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->property("focus_by_keys").toBool())
        emit detail_requested(game);
    return QFrame::eventFilter(watched, event);
}

CardState card_state(library::Status status)
{
    switch (status) {
    case library::Status::installed:
        return CardState::installed;
    case library::Status::outdated:
        return CardState::outdated;
    case library::Status::overwritten:
        return CardState::overwritten;
    case library::Status::unfinished:
        return CardState::unfinished;
    case library::Status::steam_check:
        return CardState::steam_check;
    case library::Status::not_installed:
    case library::Status::not_found:
        break;
    }
    return CardState::available;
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
