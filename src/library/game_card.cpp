#include "library/game_card.h"

#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/card_labels.h"
#include "library/core/game_state.h"
#include "library/icon_label.h"
#include "library/shared_rendering.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QImage>
#include <QLabel>
#include <QLayoutItem>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <array>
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
        return sizes_ ? sizes_->size(look(), text(), false, [this] { return QPushButton::sizeHint(); })
                      : QPushButton::sizeHint();
    }

protected:
    bool event(QEvent *event) override
    {
        // What the look is made of may have changed.
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
        case QEvent::DynamicPropertyChange:
        case QEvent::ParentChange:
            look_.clear();
            break;
        default:
            break;
        }
        return QPushButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString key
            = u"preklady-button\x1f"_s % text() % u'\x1f' % look() % u'\x1f' % QString::number(int(option.state));
        const QPixmap rendering
            = shared_rendering(key, size(), devicePixelRatioF(), [this, &option](QPainter &button_painter) {
                  style()->drawControl(QStyle::CE_PushButton, &option, &button_painter, this);
              });
        QPainter(this).drawPixmap(0, 0, rendering);
    }

private:
    // The button's look (see look_of), worked out again only after something it is made of changed:
    // the layout asks for the size hint many times.
    const QString &look() const
    {
        if (look_.isEmpty())
            look_ = look_of(*this);
        return look_;
    }

    CaptionSizes *sizes_;
    mutable QString look_;
};

QString text_of(const std::optional<std::string> &value)
{
    return value ? QString::fromUtf8(*value) : QString();
}

} // namespace

GameCard::GameCard(const GameEntry &game, JobManager &jobs, CardState state, QWidget *parent, CaptionSizes *sizes)
    : QFrame(nullptr)
    , game(game)
    , jobs_(jobs)
{
    // Polished before it joins the list, the card has the list's sheet worked out for it once,
    // as it joins: made inside the list, its frame would work the sheet out as it is made, and
    // polishing would throw that away and work it out again.
    setObjectName(u"game_card"_s);
    ensurePolished();
    setParent(parent);
    // Where and how large a widget made inside its parent starts.
    setGeometry(0, 0, 100, 30);
    setup_ui(state, sizes);
}

void GameCard::setup_ui(CardState state, CaptionSizes *sizes)
{
    setFixedHeight(kHeight);
    // The drawn parts look hovered under the mouse, as their labels would.
    setAttribute(Qt::WA_Hover);
    sizes_ = sizes;
    const QString name = text_of(game.name);
    setAccessibleName(name);
    parts_[std::size_t(CardText::icon)].text = game.icon ? QString::fromUtf8(*game.icon) : u"🎮"_s;
    parts_[std::size_t(CardText::name)].text = name;
    parts_[std::size_t(CardText::engine)].text = text_of(game.engine);
    for (const CardText part : { CardText::icon, CardText::name, CardText::engine })
        measure(part);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(14);

    layout->addItem(drawn_item(*this, CardText::icon));

    info_ = new QVBoxLayout;
    info_->setSpacing(4);
    info_->addItem(drawn_item(*this, CardText::name));
    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    meta->addItem(drawn_item(*this, CardText::engine));
    meta->addStretch();
    info_->addLayout(meta);
    // The busy bar joins the column when the card first shows a job: most cards never do.
    layout->addLayout(info_);

    layout->addStretch();

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addItem(drawn_item(*this, CardText::badge));
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(6);
    // Polished before it joins the card, as the card before it joins the list.
    action_btn = new ActionButton(sizes, nullptr);
    action_btn->setObjectName(u"card_action"_s);
    action_btn->setProperty("installed", state == CardState::installed);
    action_btn->ensurePolished();
    action_btn->setParent(this);
    action_btn->setGeometry(0, 0, 100, 30);
    action_btn->installEventFilter(this);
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

void GameCard::describe()
{
    setAccessibleDescription(
        text(CardText::icon) % u" · "_s % text(CardText::engine) % u" · "_s % text(CardText::badge));
}

void GameCard::show_state(CardState state)
{
    if (shown_state_ && state == state_)
        return;
    const bool first = !shown_state_;
    shown_state_ = true;
    state_ = state;
    Drawn &badge = parts_[std::size_t(CardText::badge)];
    badge.text = state == CardState::unfinished ? u"⚠ Nedokončeno"_s
        : state == CardState::steam_check       ? u"⚠ Nutné ověření ve Steamu"_s
        : state == CardState::overwritten       ? u"⚠ Přepsáno aktualizací"_s
        : state == CardState::outdated          ? u"⬆ Nová verze "_s % QString::fromStdString(game.version)
        : state == CardState::installed         ? u"✓ Nainstalováno"_s
                                                : u"Dostupné"_s;
    measure(CardText::badge);
    describe();
    // The list's sheet picks the button's look by this property; a card shown before must have
    // its look worked out again. The badge's looks each have a label of their own.
    action_btn->setProperty("installed", state == CardState::installed);
    if (!first) {
        action_btn->style()->unpolish(action_btn);
        action_btn->style()->polish(action_btn);
        update(badge.rect);
        layout()->invalidate();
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

bool GameCard::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QPoint at = static_cast<QHoverEvent *>(event)->position().toPoint();
        hover_at(&at);
        break;
    }
    case QEvent::HoverLeave:
        hover_at(nullptr);
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

void GameCard::hover_at(const QPoint *position)
{
    int hovered = -1;
    for (std::size_t part = 0; position && part < parts_.size(); ++part) {
        if (parts_[part].rect.contains(*position))
            hovered = int(part);
    }
    if (hovered == hovered_)
        return;
    if (hovered_ >= 0)
        update(parts_[std::size_t(hovered_)].rect);
    hovered_ = hovered;
    if (hovered_ >= 0)
        update(parts_[std::size_t(hovered_)].rect);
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
