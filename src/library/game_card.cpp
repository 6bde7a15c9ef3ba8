/*
 * Paints the rows of the library list and tells which part of a card lies at a point. layout_card
 * works out a card's rectangles from the index's roles and the fonts, and painting and hit testing
 * both go through it, so they agree as long as they are given the same row rectangle and base
 * font. The rectangles are worked out anew at each call, while the fonts and the icon pictures are
 * cached. Hover and the focus ring follow pointer_ and keys_on_cancel_, which paint_card reads.
 * show_job_error stands apart: it puts a failure message in a modal box.
 */
#include "library/game_card.h"

#include "library/card_look.h"
#include "library/library_list_model.h"
#include "pages/ui_hooks.h"
#include "theme/theme.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Role = LibraryListModel::Role;

// The card's box: a 1-pixel border, then the margins of its content.
constexpr int kBorder = 1;
// The margins come on top of the border: a row 400 wide leaves 400 - 2 * (1 + 14) = 370 for the
// content.
constexpr int kMarginX = 14;
constexpr int kMarginY = 12;
constexpr int kGap = 14;
constexpr int kIcon = 48;
constexpr int kColumnSpacing = 4;
constexpr int kRightSpacing = 6;
constexpr int kBar = 4;

const QColor kCard(0x1e, 0x1e, 0x3a);
const QColor kCardHover(0x25, 0x25, 0x45);
const QColor kPanel(0x13, 0x13, 0x2a);
const QColor kText(0xe8, 0xe8, 0xff);
const QColor kMuted(0x77, 0x77, 0xaa);
const QColor kQuiet(0x55, 0x55, 0x77);
// The painting code repeats this colour as rgba(245, 196, 0, ...) for its translucent edges, and
// kRed and kGreen likewise as 231, 76, 60 and 46, 204, 113. A changed shade has to be changed
// there too.
const QColor kGold(0xf5, 0xc4, 0x00);
const QColor kGoldHover(0xff, 0xd7, 0x00);
const QColor kWindow(0x0d, 0x0d, 0x1a);
const QColor kRed(0xe7, 0x4c, 0x3c);
const QColor kGreen(0x2e, 0xcc, 0x71);

// `alpha` runs from 0 (clear) to 1 (opaque), unlike the 0 to 255 of the other three.
QColor rgba(int r, int g, int b, double alpha)
{
    QColor colour(r, g, b);
    colour.setAlphaF(float(alpha));
    return colour;
}

QFont sized(const QFont &base, int pixels, int weight, double spacing = 0)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    // With no spacing given, the base font's own letter spacing stays.
    if (spacing > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// A box with a 1-pixel border inside its rectangle, as a sheet draws one: the fill stops
// inside the border (`inset`: by half a pixel for a card, by the border for the parts on it),
// which lies over what is under the box.
void box(
    QPainter &painter, const QRect &rect, const QColor &fill, const QColor &border, double radius, double inset = 1)
{
    const QRectF outer(rect);
    // Square boxes take this path, which also keeps the radii below from going negative.
    if (radius <= 0) {
        painter.fillRect(outer.adjusted(inset, inset, -inset, -inset), fill);
        if (border.alpha() > 0) {
            painter.setPen(QPen(border, 1));
            painter.setBrush(Qt::NoBrush);
            // A 1-pixel pen is centred on its path, so half a pixel inwards puts the line exactly
            // on the outermost pixels of the rectangle.
            painter.drawRect(outer.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The radius shrinks with the inset, which keeps the fill's corners parallel to the outer
    // ones: a card with radius 10 and inset 0.5 is filled with radius 9.5.
    painter.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    if (border.alpha() > 0) {
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
}

// A label with a frame indents its text by half an "x" from its aligned edge, and asks for a
// whole "x" of room for it.
int indent(const QFontMetrics &metrics)
{
    // Whole pixels: an "x" 7 wide indents by 3, while indent_room still reserves all 7.
    return metrics.horizontalAdvance(u'x') / 2;
}

int indent_room(const QFontMetrics &metrics)
{
    return metrics.horizontalAdvance(u'x');
}

// A label's text as it measures it: the line as laid out, with the fallback fonts of its
// emoji, which may be taller than the label's own.
QSize label_text(const QFontMetrics &metrics, const QString &text)
{
    // The large square is only room to lay the text out in. No word wrap is asked for, so its
    // width does not break a line.
    return metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text).size();
}

QSize button_text(const QFontMetrics &metrics, const QString &text)
{
    return metrics.size(Qt::TextShowMnemonic, text);
}

// The parts of one card, in the coordinates of the row passed to layout_card. `bar` stays empty
// unless the entry is busy, and `cancel` unless it is busy and can be cancelled. An empty
// rectangle contains no point, so hit tests pass over it without a special case.
struct CardGeometry {
    QRect card;
    QRect icon;
    QRect name;
    QRect engine;
    QRect bar;
    QRect badge;
    QRect action;
    QRect cancel;
};

} // namespace

GameCard::GameCard(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

const GameCard::Fonts &GameCard::fonts(const QFont &base) const
{
    // Rebuilt only when the base font differs from the last one. The values fill the members of
    // Fonts in their declared order, so the two lists must change together. A reference returned
    // earlier sees the new fonts after a rebuild.
    if (!fonts_ || !(fonts_base_ == base)) {
        fonts_base_ = base;
        fonts_ = Fonts {
            sized(base, 14, 700, 0.3),
            sized(base, 10, 700),
            sized(base, 10, 700, 1.5),
            sized(base, 11, 700),
            sized(base, 11, 600),
            sized(base, 22, 400),
            sized(base, 13, 400),
        };
    }
    return *fonts_;
}

namespace {

// Works from the outside in: the icon at the left, then the right column at its full width, and
// last the name, which gets what is left between them. paint_card repeats the paddings used here
// when it places the texts, so a number changed in one place must change in the other.
CardGeometry layout_card(const QRect &row, const QFont &name_font, const QFont &small_font, const QFont &button_font,
    const QFont &ghost_font, const QModelIndex &index)
{
    CardGeometry at;
    // The height is fixed and not the row's, which also holds the spacing under the card.
    at.card = QRect(row.x(), row.y(), row.width(), GameCard::kHeight);
    const QRect inner
        = at.card.adjusted(kBorder + kMarginX, kBorder + kMarginY, -kBorder - kMarginX, -kBorder - kMarginY);
    at.icon = QRect(inner.x(), inner.y() + (inner.height() - kIcon) / 2, kIcon, kIcon);

    const bool busy = index.data(Role::BusyRole).toBool();
    const QFontMetrics small(small_font);

    // The right column: the badge over the buttons, at the right edge, centred.
    const QString badge = index.data(Role::BadgeRole).toString();
    const QSize badge_text = label_text(small, badge);
    // Besides the text: the two borders, 10 pixels of padding at each side and the room for the
    // indent. A text 60 wide with an "x" of 6 gives 60 + 2 + 20 + 6 = 88. The height adds 3 pixels
    // of padding above and below, and the borders.
    const QSize badge_size(badge_text.width() + 2 * kBorder + 20 + indent_room(small), badge_text.height() + 6 + 2);
    const bool gold = index.data(Role::GoldRole).toBool();
    const QFontMetrics button(gold ? button_font : ghost_font);
    const QString action = index.data(Role::ActionRole).toString();
    // A gold button has no border but wider padding: a caption 50 wide makes it 50 + 24 = 74, and
    // an outlined one 50 + 20 + 2 = 72.
    const int frame = gold ? 0 : 1;
    const QSize action_text = button_text(button, action);
    const QSize action_size(
        action_text.width() + 2 * (gold ? 12 : 10) + 2 * frame, action_text.height() + 10 + 2 * frame);
    // Without a running job there is no cancel button, whatever its role says.
    const bool cancel = busy && index.data(Role::CancelRole).toBool();
    const QFontMetrics ghost(ghost_font);
    const QSize cancel_text = button_text(ghost, kCancelCaption);
    const QSize cancel_size(cancel_text.width() + 20 + 2, cancel_text.height() + 10 + 2);
    // The badge and the buttons' row are as wide as the wider of the two; in the row the
    // buttons share what is left over.
    QSize badge_box = badge_size;
    QSize action_box = action_size;
    QSize cancel_box = cancel_size;
    const int buttons_width = action_size.width() + (cancel ? kRightSpacing + cancel_size.width() : 0);
    const int column_width = std::max(badge_size.width(), buttons_width);
    badge_box.setWidth(column_width);
    // With a badge 200 wide, an action of 80 and a cancel of 61, the buttons and their gap take
    // 147 and 53 are spare. Cancel gets 26 and the action 27, the odd pixel included, so 87 + 6 +
    // 107 fills the 200 exactly.
    const int spare = column_width - buttons_width;
    if (cancel) {
        cancel_box.setWidth(cancel_size.width() + spare / 2);
        action_box.setWidth(action_size.width() + spare - spare / 2);
    } else {
        action_box.setWidth(action_size.width() + spare);
    }
    const int buttons_height = std::max(action_size.height(), cancel ? cancel_size.height() : 0);
    const int column = badge_size.height() + kRightSpacing + buttons_height;
    const int top = inner.y() + (inner.height() - column) / 2;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: in a content box over
    // pixels 0 to 369, a badge 100 wide starts at 270.
    at.badge = QRect(QPoint(inner.right() - badge_box.width() + 1, top), badge_box);
    const int buttons_top = top + badge_size.height() + kRightSpacing;
    // Each button is centred in the height of the buttons' row, as an outlined one is 2 pixels
    // taller than a gold one with the same text height.
    at.action = QRect(
        QPoint(inner.right() - action_box.width() + 1, buttons_top + (buttons_height - action_box.height()) / 2),
        action_box);
    if (cancel)
        at.cancel = QRect(QPoint(at.action.x() - kRightSpacing - cancel_box.width(),
                              buttons_top + (buttons_height - cancel_box.height()) / 2),
            cancel_box);

    // The info column: the name over the engine badge, and the busy bar under them.
    const int left = at.icon.right() + 1 + kGap;
    // Badge and buttons both span column_width, so their left edges coincide, and the cancel
    // button, when there, is the leftmost of its row.
    const int right_edge = std::min(at.badge.x(), cancel ? at.cancel.x() : at.action.x()) - kGap;
    const QFontMetrics name(name_font);
    const QSize name_text = label_text(name, index.data(Qt::DisplayRole).toString());
    const QSize engine_text = label_text(small, index.data(Role::EngineRole).toString());
    // The name is as wide as its text needs, cut to the room left. In a very narrow row that room
    // can be zero or less, and the floor of 1 keeps the width positive.
    const int name_width
        = std::min(name_text.width() + 2 * kBorder + indent_room(name), std::max(1, right_edge - left));
    const int engine_width = engine_text.width() + 2 * kBorder + 16 + indent_room(small);
    const int name_height = name.height() + 2 * kBorder;
    const int engine_height = small.height() + 4 + 2 * kBorder;
    // The bar takes part only while busy, so the name and engine boxes get less spare height
    // during a job and grow back after it.
    const int items = name_height + kColumnSpacing + engine_height + (busy ? kColumnSpacing + kBar : 0);
    // What is left over goes to the two badges, half each.
    const int extra = std::max(0, inner.height() - items);
    const int name_extra = extra / 2;
    // The remainder rather than a second half, so no pixel is lost: 15 spare pixels split into 7
    // and 8.
    const int engine_extra = extra - name_extra;
    at.name = QRect(left, inner.y(), name_width, name_height + name_extra);
    at.engine = QRect(left, at.name.bottom() + 1 + kColumnSpacing, engine_width, engine_height + engine_extra);
    // As wide as the wider of the two boxes above it.
    if (busy)
        at.bar = QRect(left, at.engine.bottom() + 1 + kColumnSpacing, std::max(name_width, engine_width), kBar);
    return at;
}

// Draws the filled gold button or the outlined one, with its caption and focus ring.
// `ghost_colour` is the outlined caption's colour at rest and has no effect on a gold button.
void paint_button(QPainter &painter, const QRect &rect, const QString &text, const QFont &font, bool gold, bool enabled,
    bool hovered, bool focused, const QColor &ghost_colour)
{
    QColor fill;
    QColor colour;
    QColor border(0, 0, 0, 0);
    if (gold) {
        // Disabled comes before hovered, so a button that does not act never lights up; the
        // outlined one checks the same in its own branch.
        fill = !enabled ? QColor(0x55, 0x55, 0x55) : hovered ? kGoldHover : kGold;
        colour = enabled ? kWindow : QColor(0x88, 0x88, 0x88);
    } else if (hovered && enabled) {
        fill = rgba(231, 76, 60, 0.08);
        colour = kRed;
        border = rgba(231, 76, 60, 0.4);
    } else {
        fill = Qt::transparent;
        colour = ghost_colour;
        border = rgba(255, 255, 255, 0.1);
    }
    // A gold button has a fully transparent border, which box() skips, so its fill must reach the
    // edge: inset 0.
    box(painter, rect, fill, border, 6, gold ? 0 : 1);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, text);
    if (focused) {
        // The keyboard's focus: a dark ring inside a gold button, a gold one in an outlined one.
        // It rings the caption's room inside the padding.
        const QRectF room = QRectF(rect).adjusted(gold ? 12 : 11, gold ? 5 : 6, gold ? -12 : -11, gold ? -5 : -6);
        painter.setPen(QPen(gold ? kWindow : kGold, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide, so drawing 1 pixel further in keeps the whole ring within the
        // caption's room.
        painter.drawRoundedRect(room.adjusted(1, 1, -1, -1), 3, 3);
    }
}

} // namespace

QSize GameCard::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = LibraryListModel::Kind(index.data(Role::KindRole).toInt());
    // The view's spacing is part of the row's height. paint_card and part_at leave that strip out
    // of the card.
    if (kind == LibraryListModel::Kind::card)
        return { option.rect.width(), kHeight + kSpacing };
    const Fonts &all = fonts(option.font);
    // The 3 extra pixels hold the section's rule: with a text 13 high, rows 0 to 12 are text, and
    // paint() draws the rule on row 14, the middle one of 13 to 15.
    if (kind == LibraryListModel::Kind::caption)
        return { option.rect.width(), QFontMetrics(all.caption).height() + 3 + kSpacing };
    return { option.rect.width(), QFontMetrics(all.quiet).height() };
}

// `row` and `base` must be those the card is painted with, or the rectangle misses the button on
// screen.
QRect GameCard::action_rect(const QRect &row, const QFont &base, const QModelIndex &index) const
{
    const Fonts &all = fonts(base);
    return layout_card(row, all.name, all.small, all.button, all.ghost, index).action;
}

// Empty when the entry has no cancel button at the moment.
QRect GameCard::cancel_rect(const QRect &row, const QFont &base, const QModelIndex &index) const
{
    const Fonts &all = fonts(base);
    return layout_card(row, all.name, all.small, all.button, all.ghost, index).cancel;
}

GameCard::Part GameCard::part_at(const QRect &row, const QFont &base, const QModelIndex &index, QPoint at) const
{
    // Captions and plain text lines have no parts, and their rows are not laid out as cards.
    if (LibraryListModel::Kind(index.data(Role::KindRole).toInt()) != LibraryListModel::Kind::card)
        return Part::none;
    const Fonts &all = fonts(base);
    const CardGeometry card = layout_card(row, all.name, all.small, all.button, all.ghost, index);
    // The buttons lie inside the card, so they are tested before it; the other way round each
    // press would count as one on the card.
    if (card.action.contains(at))
        return Part::action;
    if (card.cancel.contains(at))
        return Part::cancel;
    // The spacing under the card belongs to the row but to no part.
    return card.card.contains(at) ? Part::card : Part::none;
}

// The row's kind is not checked here, unlike in part_at: the index has to be a card's.
QRect GameCard::part_rect(const QRect &row, const QFont &base, const QModelIndex &index, Part part) const
{
    const Fonts &all = fonts(base);
    const CardGeometry card = layout_card(row, all.name, all.small, all.button, all.ghost, index);
    switch (part) {
    case Part::action:
        return card.action;
    case Part::cancel:
        return card.cancel;
    case Part::card:
        // For the card as a whole this is the icon's box, not the card's full rectangle.
        return card.icon;
    case Part::none:
        break;
    }
    return {};
}

void GameCard::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = LibraryListModel::Kind(index.data(Role::KindRole).toInt());
    // The painter is shared between rows, so the font, pen, brush and antialiasing set here must
    // be undone by the restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Fonts &all = fonts(option.font);
    if (kind == LibraryListModel::Kind::card) {
        paint_card(*painter, option, index);
    } else if (kind == LibraryListModel::Kind::caption) {
        const QFontMetrics metrics(all.caption);
        const QRect text(option.rect.x(), option.rect.y(), option.rect.width(), metrics.height());
        painter->setFont(all.caption);
        painter->setPen(kQuiet);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        // The section's rule, as a horizontal line frame draws it: a pixel in its middle.
        painter->fillRect(QRect(option.rect.x(), text.bottom() + 2, option.rect.width(), 1), rgba(245, 196, 0, 0.1));
    } else {
        painter->setFont(all.quiet);
        painter->setPen(kQuiet);
        painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    }
    painter->restore();
}

// Paints from back to front: the ground first, then the boxes with their texts, and the buttons
// last. pointer_ must be in the same coordinates as option.rect for the hover tests to hold.
void GameCard::paint_card(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Fonts &all = fonts(option.font);
    const CardGeometry at = layout_card(option.rect, all.name, all.small, all.button, all.ghost, index);
    // The card under the pointer, not the space under it that its row holds too.
    const bool hovered = (option.state & QStyle::State_MouseOver) && at.card.contains(pointer_);
    const QColor ground = hovered ? kCardHover : kCard;
    const QColor edge = rgba(245, 196, 0, hovered ? 0.28 : 0.12);
    const auto under_pointer = [this](const QRect &part) { return part.contains(pointer_); };
    // Half a pixel of inset lets the fill run under the middle of the border line, so no gap shows
    // at the rounded corners.
    box(painter, at.card, ground, edge, 10, 0.5);

    box(painter, at.icon, kPanel, rgba(255, 255, 255, 0.06), 8);
    // Qt 6.4 decodes a colour emoji's bitmap at every drawing: each icon is drawn once, and
    // the picture kept.
    const QString icon = index.data(Role::IconRole).toString();
    const qreal ratio = painter.device()->devicePixelRatioF();
    // QPixmapCache is shared by the whole application, hence the prefix. The ratio is part of the
    // key so that a screen with another scale gets its own sharp picture.
    const QString key = u"preklady-card-icon\x1f"_s % icon % u'\x1f' % QString::number(ratio);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        // The size is in device pixels: at a ratio of 2 the 48-pixel icon becomes 96 by 96. Once
        // the ratio is set, the drawing below goes on in card pixels.
        drawn = QPixmap(at.icon.size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined until filled.
        drawn.fill(Qt::transparent);
        QPainter icon_painter(&drawn);
        icon_painter.setFont(all.icon);
        icon_painter.setPen(kText);
        icon_painter.drawText(QRect(QPoint(0, 0), at.icon.size()), Qt::AlignCenter, icon);
        // The painter has to let go of the pixmap before it is copied into the cache.
        icon_painter.end();
        QPixmapCache::insert(key, drawn);
    }
    painter.drawPixmap(at.icon.topLeft(), drawn);

    // The name and the engine badge have the card's box too, as its labels always had.
    const bool name_hovered = under_pointer(at.name);
    // The name's box lights up by itself, apart from the hover of the card around it.
    box(painter, at.name, name_hovered ? kCardHover : kCard, rgba(245, 196, 0, name_hovered ? 0.28 : 0.12), 10);
    const QFontMetrics name(all.name);
    // A name too long for its room gives way first, ending in "…", from the box's inner edge.
    const QString name_shown = index.data(Qt::DisplayRole).toString();
    const QRect name_room = at.name.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    // The same sum as in layout_card: the box without its borders is exactly text plus indent
    // room, unless the row was too narrow for it. Only then is the name shortened.
    const bool fits = label_text(name, name_shown).width() + indent_room(name) <= name_room.width();
    painter.setFont(all.name);
    painter.setPen(kText);
    if (fits)
        painter.drawText(name_room.adjusted(indent(name), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name_shown);
    else
        painter.drawText(name_room, Qt::AlignLeft | Qt::AlignVCenter,
            name.elidedText(name_shown, Qt::ElideRight, name_room.width()));

    const QFontMetrics small(all.small);
    box(painter, at.engine, kPanel, rgba(245, 196, 0, under_pointer(at.engine) ? 0.28 : 0.12), 4);
    painter.setFont(all.small);
    painter.setPen(kMuted);
    // The 8 pixels at each side are the 16 that layout_card adds to the engine's width.
    painter.drawText(at.engine.adjusted(kBorder + 8 + indent(small), kBorder + 2, -kBorder - 8, -kBorder - 2),
        Qt::AlignLeft | Qt::AlignVCenter, index.data(Role::EngineRole).toString());

    const bool busy = index.data(Role::BusyRole).toBool();
    if (busy) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1a, 0x1a, 0x35));
        painter.drawRoundedRect(QRectF(at.bar), 2, 2);
        const double fraction = index.data(Role::ProgressRole).toDouble();
        QRectF chunk(at.bar);
        // A negative value stands for progress of unknown extent. A known share is clamped, so one
        // above 1 cannot run out of the bar.
        if (fraction >= 0) {
            chunk.setWidth(chunk.width() * std::clamp(fraction, 0.0, 1.0));
        } else {
            // No share known: a piece of the bar runs across it.
            const double width = chunk.width() / 4;
            const double span = chunk.width() + width;
            // The position comes from the clock, a pass taking 1.5 seconds, so nothing is stored,
            // but the piece moves only when the row is painted again. In a bar 200 wide the piece
            // is 50 and its path 250: at 750 ms the offset is 75, and the piece covers 75 to 125.
            // At 150 ms the offset is -25, and only the 25 pixels already inside show; at 1350 ms
            // it is 175, and the last 25 remain.
            const double offset = double(QDateTime::currentMSecsSinceEpoch() % 1500) / 1500.0 * span - width;
            chunk = QRectF(chunk.x() + std::max(0.0, offset), chunk.y(),
                std::min(width + std::min(0.0, offset), chunk.width() - std::max(0.0, offset)), chunk.height());
        }
        // At zero progress, or at the very start of a pass, there is nothing to draw.
        if (chunk.width() > 0) {
            QLinearGradient gradient(chunk.topLeft(), chunk.topRight());
            gradient.setColorAt(0, kGold);
            gradient.setColorAt(1, kGoldHover);
            painter.setBrush(gradient);
            painter.drawRoundedRect(chunk, 2, 2);
        }
        const QString line = index.data(Role::ProgressTextRole).toString();
        if (!line.isEmpty()) {
            painter.setFont(all.small);
            painter.setPen(kMuted);
            // The text goes between the engine's box and the badge: with the box ending at 169 and
            // the badge at 300, it starts at 178 and is 115 wide. The width stops at zero when a
            // long engine name leaves no room.
            const QRect beside(at.engine.right() + 1 + 8, at.engine.y(),
                std::max(0, at.badge.x() - at.engine.right() - 16), at.engine.height());
            painter.drawText(
                beside, Qt::AlignLeft | Qt::AlignVCenter, small.elidedText(line, Qt::ElideRight, beside.width()));
        }
    }

    const auto look = BadgeLook(index.data(Role::BadgeLookRole).toInt());
    // Any look other than green or red is painted gold, here and in the two choices below.
    const QColor badge_fill = look == BadgeLook::green ? rgba(46, 204, 113, 0.15)
        : look == BadgeLook::red                       ? rgba(231, 76, 60, 0.12)
                                                       : rgba(245, 196, 0, 0.1);
    const QColor badge_edge = look == BadgeLook::green ? rgba(46, 204, 113, 0.3)
        : look == BadgeLook::red                       ? rgba(231, 76, 60, 0.3)
                                                       : rgba(245, 196, 0, 0.2);
    // Its radius is larger than half its height, which a sheet does not round at all.
    box(painter, at.badge, badge_fill, badge_edge, 0);
    painter.setFont(all.small);
    painter.setPen(look == BadgeLook::green ? kGreen : look == BadgeLook::red ? kRed : kGold);
    // The paddings match the 20 and 6 that layout_card adds to the badge's text.
    painter.drawText(at.badge.adjusted(kBorder + 10 + indent(small), kBorder + 3, -kBorder - 10, -kBorder - 3),
        Qt::AlignLeft | Qt::AlignVCenter, index.data(Role::BadgeRole).toString());

    const bool focused = option.state & QStyle::State_HasFocus;
    const bool gold = index.data(Role::GoldRole).toBool();
    // The ring leaves the action only while a cancel button is there to take it. When the job ends
    // and that button goes, the ring is back on the action, even with keys_on_cancel_ still set.
    paint_button(painter, at.action, index.data(Role::ActionRole).toString(), gold ? all.button : all.ghost, gold,
        index.data(Role::ActsRole).toBool(), under_pointer(at.action),
        focused && !(keys_on_cancel_ && !at.cancel.isEmpty()), kMuted);
    // The cancel button counts as enabled whenever it is shown, and its caption is red even at
    // rest.
    if (!at.cancel.isEmpty())
        paint_button(painter, at.cancel, kCancelCaption, all.ghost, false, true, under_pointer(at.cancel),
            focused && keys_on_cancel_, kRed);
}

// Shows a failure in a critical message box over `parent`. DetailPanel uses it as well, for a
// journal that could not be discarded.
void show_job_error(QWidget *parent, const QString &message)
{
    QMessageBox box(parent);
    box.setWindowTitle(u"Chyba – Překlady od VORTANA"_s);
    // The message can carry an outside failure description: never markup.
    box.setTextFormat(Qt::PlainText);
    // The box has an icon of its own, so the mark that callers put before the text is taken out.
    // remove() edits in place, hence the copy of the const message.
    box.setText(QString(message).remove(u"❌ "_s));
    box.setIcon(QMessageBox::Critical);
    box.setStyleSheet(
        u"QMessageBox { background: #13132a; color: #e8e8ff; }\n"
        u"QMessageBox QLabel { color: #aaaacc; font-size: 12px; min-width: 280px; }\n"
        u"QPushButton { background: rgba(231,76,60,0.2); color: #e74c3c; border: 1px solid rgba(231,76,60,0.4); "
        u"border-radius: 6px; font-weight: 700; font-size: 12px; padding: 5px 20px; min-width: 60px; }\n"
        u"QPushButton:hover { background: rgba(231,76,60,0.35); }"_s);
    ui_hooks::exec_modal(box);
}
