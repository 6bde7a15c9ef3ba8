#include "library/card_labels.h"

#include "library/icon_label.h"
#include "library/shared_rendering.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayoutItem>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <array>

using namespace Qt::StringLiterals;

namespace {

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

} // namespace

QString look_of(const QWidget &part)
{
    part.ensurePolished();
    return part.objectName() % u'\x1f' % part.property("state").toString() % u'\x1f'
        % part.property("installed").toString() % u'\x1f' % QChar(part.isEnabled() ? u'e' : u'd') % u'\x1f'
        % part.font().key();
}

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

// A drawn part's place in the card's layout (see drawn_item).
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

QLayoutItem *drawn_item(GameCard &card, CardText which)
{
    return new DrawnItem(card, which);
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
