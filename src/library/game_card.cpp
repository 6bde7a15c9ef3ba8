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

// A label of a card part, never shown: the list's sheet styles it as it would the card's own
// label, and the card draws the part through it.
class LookLabel : public QLabel
{
public:
    explicit LookLabel(QWidget *parent)
        : QLabel(parent)
    { }

    void paint_frame(QPainter &painter) { drawFrame(&painter); }

    // `text` on `painter`, in the label's coordinates at its present size, where QLabel's paint
    // event puts a plain text: inside the margin, indented by half an "x" from the aligned edges
    // when the label has a frame and sets no indent.
    virtual void paint_text(QPainter &painter, const QString &text, const QStyleOption &option) const
    {
        QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int align = int(QStyle::visualAlignment(direction, alignment()));
        const int indent = this->indent() >= 0 ? this->indent()
            : frameWidth() > 0                 ? fontMetrics().horizontalAdvance(u'x') / 2 - margin()
                                               : 0;
        if (indent > 0)
            area.adjust(align & Qt::AlignLeft ? indent : 0, align & Qt::AlignTop ? indent : 0,
                align & Qt::AlignRight ? -indent : 0, align & Qt::AlignBottom ? -indent : 0);
        const int flags = align | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        style()->drawItemText(&painter, area, flags, option.palette, isEnabled(), text, foregroundRole());
    }
};

// The game's name gives way first when the list is narrow: a long name ends in "…" rather
// than pushing the state badge and the button out of sight.
class NameLabel final : public LookLabel
{
public:
    explicit NameLabel(QWidget *parent)
        : LookLabel(parent)
    {
        setMinimumWidth(1);
    }

    void paint_text(QPainter &painter, const QString &text, const QStyleOption &option) const override
    {
        const QRect area = contentsRect();
        if (fontMetrics().horizontalAdvance(text) <= area.width()) {
            LookLabel::paint_text(painter, text, option);
            return;
        }
        style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
            isEnabled(), fontMetrics().elidedText(text, Qt::ElideRight, area.width()), foregroundRole());
    }
};

// The badge answers its size hints from the page's shared sizes.
class BadgeLabel final : public LookLabel
{
public:
    BadgeLabel(CaptionSizes *sizes, QWidget *parent)
        : LookLabel(parent)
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

// The sheet's names for the badge's looks, and the look of each state.
const std::array<QString, 5> kBadgeLooks { u"available"_s, u"installed"_s, u"overwritten"_s, u"outdated"_s,
    u"unfinished"_s };

std::size_t badge_look(CardState state)
{
    return state == CardState::unfinished || state == CardState::steam_check ? 4
        : state == CardState::outdated                                       ? 3
        : state == CardState::overwritten                                    ? 2
        : state == CardState::installed                                      ? 1
                                                                             : 0;
}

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

// The hidden labels that the cards of a list draw their parts through. The first card of the
// list makes them as its own children, so that every sheet reaches them as it reaches a card's
// own label; they stand for a look, not for a card (the badge has one for each of its looks).
class CardLabels final : public QObject
{
public:
    CardLabels(CaptionSizes *sizes, QWidget *card)
        : QObject(card)
        , card_(card)
        , sizes_(sizes)
    {
        icon_ = prepare(new IconLabel(card), u"card_icon"_s);
        icon_->setFixedSize(48, 48);
        icon_->setAlignment(Qt::AlignCenter);
        name_ = prepare(new NameLabel(card), u"card_name"_s);
        name_->setTextFormat(Qt::PlainText);
        engine_ = prepare(new LookLabel(card), u"card_engine"_s);
        engine_->setTextFormat(Qt::PlainText);
        for (QLabel *label :
            { static_cast<QLabel *>(icon_), static_cast<QLabel *>(name_), static_cast<QLabel *>(engine_) }) {
            label->ensurePolished();
            looks_.insert(label, look_of(*label));
        }
    }

    // What a layout item of the part's label would say of its size with `part.text`.
    void measure(CardText which, CardState state, GameCard::Drawn &part)
    {
        QLabel &label = this->label(which, state);
        const auto measure = [&label, &part] {
            label.setText(part.text);
            const QWidgetItem item(&label);
            return std::array { item.sizeHint(), item.minimumSize(), item.maximumSize(), label.minimumSize() };
        };
        const std::array sizes
            = sizes_ ? sizes_->part_sizes(looks_.value(&label) % u'\x1f' % part.text, measure) : measure();
        part.hint = sizes[0];
        part.minimum = sizes[1];
        part.maximum = sizes[2];
        part.floor = sizes[3];
    }

    // The part as the label would paint itself at its place on the card, where `dirty` (in the
    // card's coordinates) needs it: its background and border as a styled widget's, clipped as
    // Qt clips them, then its frame and text as its paint event does.
    void paint(const QWidget *card, CardText which, CardState state, const GameCard::Drawn &part, const QRegion &dirty,
        QPainter &painter, bool hovered)
    {
        QLabel &label = this->label(which, state);
        if (label.size() != part.rect.size())
            label.resize(part.rect.size());
        if (which == CardText::name) {
            painter.save();
            painter.translate(part.rect.topLeft());
            draw(which, label, part.text, dirty.translated(-part.rect.topLeft()), painter, hovered);
            painter.restore();
            return;
        }
        // The other parts look alike on many cards: each look is drawn once, on the card's own
        // ground, which the part lies wholly within, so that every edge blends as it would on
        // the card itself.
        const QColor ground = ground_of(*card);
        if (ground.alpha() != 255) {
            painter.save();
            painter.translate(part.rect.topLeft());
            draw(which, label, part.text, dirty.translated(-part.rect.topLeft()), painter, hovered);
            painter.restore();
            return;
        }
        const QString key = u"preklady-part\x1f"_s % looks_.value(&label) % u'\x1f' % part.text % u'\x1f'
            % QChar(hovered ? u'h' : u'n') % u'\x1f' % ground.name();
        const QPixmap rendering = shared_rendering(key, part.rect.size(), painter.device()->devicePixelRatioF(),
            [this, which, &label, &part, hovered, ground](QPainter &part_painter) {
                part_painter.fillRect(QRect(QPoint(0, 0), part.rect.size()), ground);
                draw(which, label, part.text, QRect(QPoint(0, 0), part.rect.size()), part_painter, hovered);
            });
        painter.drawPixmap(part.rect.topLeft(), rendering);
    }

private:
    // The colour inside the card's box as the sheet fills it in the card's present state.
    QColor ground_of(const QWidget &card)
    {
        QStyleOption option;
        option.initFrom(&card);
        const auto found = grounds_.constFind(int(option.state));
        if (found != grounds_.cend())
            return *found;
        // A point far inside a box of the card's height on every side.
        QImage sample(1, 1, QImage::Format_ARGB32_Premultiplied);
        sample.fill(Qt::transparent);
        option.rect
            = QRect(-GameCard::kHeight, -GameCard::kHeight, 2 * GameCard::kHeight + 1, 2 * GameCard::kHeight + 1);
        QPainter sample_painter(&sample);
        card.style()->drawPrimitive(QStyle::PE_Widget, &option, &sample_painter, &card);
        sample_painter.end();
        const QColor ground = sample.pixelColor(0, 0);
        grounds_.insert(int(option.state), ground);
        return ground;
    }

    void draw(CardText which, QLabel &label, const QString &text, const QRegion &dirty, QPainter &painter, bool hovered)
    {
        QStyleOption option;
        option.initFrom(&label);
        option.state.setFlag(QStyle::State_MouseOver, hovered);
        // A painter begun on the label would start with its font, pen and background.
        QFont font = label.font();
        font.setResolveMask(QFont::AllPropertiesResolved);
        painter.setFont(font);
        painter.setPen(label.palette().color(label.foregroundRole()));
        painter.setBackground(label.palette().brush(label.backgroundRole()));
        const QRect area(QPoint(0, 0), label.size());
        if (label.autoFillBackground())
            painter.fillRect(area, label.palette().brush(label.backgroundRole()));
        if (label.testAttribute(Qt::WA_StyledBackground)) {
            painter.setClipRegion(dirty & area);
            label.style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, &label);
            painter.setClipping(false);
        }
        if (which == CardText::icon) {
            icon_->paint_frame(painter);
            icon_->paint_text(painter, text);
        } else {
            auto &text_label = static_cast<LookLabel &>(label);
            text_label.paint_frame(painter);
            text_label.paint_text(painter, text, option);
        }
    }

    template <typename Label> Label *prepare(Label *label, const QString &name)
    {
        label->setObjectName(name);
        label->hide();
        // Measured through a layout item, which takes a hidden widget for an empty one.
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
        return label;
    }

    QLabel &label(CardText which, CardState state)
    {
        switch (which) {
        case CardText::icon:
            return *icon_;
        case CardText::name:
            return *name_;
        case CardText::engine:
            return *engine_;
        case CardText::badge:
            break;
        }
        // Most lists show two or three of the badge's looks.
        BadgeLabel *&badge = badges_[badge_look(state)];
        if (!badge) {
            badge = prepare(new BadgeLabel(sizes_, card_), u"card_badge"_s);
            badge->setProperty("state", kBadgeLooks[badge_look(state)]);
            badge->ensurePolished();
            looks_.insert(badge, look_of(*badge));
        }
        return *badge;
    }

    QWidget *card_;
    CaptionSizes *sizes_;
    IconLabel *icon_ = nullptr;
    NameLabel *name_ = nullptr;
    LookLabel *engine_ = nullptr;
    std::array<BadgeLabel *, kBadgeLooks.size()> badges_ {};
    // Each label's look (see look_of), the key of its sizes with the text.
    QHash<const QLabel *, QString> looks_;
    // The card's ground for each state of its style option.
    QHash<int, QColor> grounds_;
};

// A drawn part's place in the card's layout: it tells the layout what the part's label would,
// and takes the place that the label would get.
class DrawnItem final : public QLayoutItem
{
public:
    DrawnItem(GameCard &card, CardText which)
        : card_(card)
        , which_(which)
    { }
    QSize sizeHint() const override { return part().hint; }
    QSize minimumSize() const override { return part().minimum; }
    QSize maximumSize() const override { return part().maximum; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    QRect geometry() const override { return part().rect; }
    QSizePolicy::ControlTypes controlTypes() const override { return QSizePolicy::Label; }
    void setGeometry(const QRect &rect) override
    {
        // As a widget item without an alignment places its widget: as large as it may be,
        // centred in what is left over.
        const QSize size = rect.size().boundedTo(part().maximum).expandedTo(part().floor);
        const QRect placed(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2,
            size.width(), size.height());
        GameCard::Drawn &part = card_.parts_[std::size_t(which_)];
        if (placed == part.rect)
            return;
        card_.update(part.rect);
        part.rect = placed;
        card_.update(placed);
    }

private:
    const GameCard::Drawn &part() const { return card_.parts_[std::size_t(which_)]; }

    GameCard &card_;
    CardText which_;
};

QSize CaptionSizes::size(const QWidget &part, const QString &text, bool minimum, const std::function<QSize()> &measure)
{
    return size(look_of(part), text, minimum, measure);
}

QSize CaptionSizes::size(const QString &look, const QString &text, bool minimum, const std::function<QSize()> &measure)
{
    const QString key = text % u'\x1f' % QChar(minimum ? u'm' : u'h') % u'\x1f' % look;
    const auto found = sizes_.constFind(key);
    if (found != sizes_.cend())
        return *found;
    const QSize measured = measure();
    sizes_.insert(key, measured);
    return measured;
}

std::array<QSize, 4> CaptionSizes::part_sizes(const QString &key, const std::function<std::array<QSize, 4>()> &measure)
{
    const auto found = part_sizes_.constFind(key);
    if (found != part_sizes_.cend())
        return *found;
    const std::array<QSize, 4> measured = measure();
    part_sizes_.insert(key, measured);
    return measured;
}

CardLabels *CaptionSizes::labels(const QWidget *list) const
{
    return labels_.value(list);
}

void CaptionSizes::keep_labels(const QWidget *list, CardLabels *labels)
{
    // Pages come and go for as long as the program runs; their lists' labels go with them.
    labels_.removeIf([](const auto &kept) { return kept.value().isNull(); });
    labels_.insert(list, labels);
}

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

    layout->addItem(new DrawnItem(*this, CardText::icon));

    info_ = new QVBoxLayout;
    info_->setSpacing(4);
    info_->addItem(new DrawnItem(*this, CardText::name));
    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    meta->addItem(new DrawnItem(*this, CardText::engine));
    meta->addStretch();
    info_->addLayout(meta);
    // The busy bar joins the column when the card first shows a job: most cards never do.
    layout->addLayout(info_);

    layout->addStretch();

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addItem(new DrawnItem(*this, CardText::badge));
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

CardLabels &GameCard::labels()
{
    if (!labels_) {
        // The cards of one list share their labels; a card alone has its own.
        const QWidget *list = parentWidget();
        if (sizes_ && list)
            labels_ = sizes_->labels(list);
        if (!labels_) {
            labels_ = new CardLabels(sizes_, this);
            if (sizes_ && list)
                sizes_->keep_labels(list, labels_);
        }
    }
    return *labels_;
}

void GameCard::measure(CardText part)
{
    labels().measure(part, state_, parts_[std::size_t(part)]);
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

void GameCard::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    CardLabels &shared = labels();
    for (std::size_t part = 0; part < parts_.size(); ++part) {
        if (!parts_[part].rect.isEmpty() && event->region().intersects(parts_[part].rect))
            shared.paint(this, CardText(part), state_, parts_[part], event->region(), painter, hovered_ == int(part));
    }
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
