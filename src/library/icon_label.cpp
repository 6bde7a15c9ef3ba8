/*
 * Draws a label's text as a pixmap from shared_rendering, so an unchanged look needs no new text
 * layout here. paintEvent draws the frame and passes the label's own text to paint_text, which
 * other callers may use with any text and painter.
 */
#include "library/icon_label.h"

#include "library/shared_rendering.h"

#include <QPainter>
#include <QStringBuilder>

using namespace Qt::StringLiterals;

void IconLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    paint_text(painter, text());
}

void IconLabel::paint_text(QPainter &painter, const QString &text) const
{
    // Where QLabel puts its text: inside the margin, and indented from the aligned edges, by
    // half an "x" when the label has a frame and sets no indent.
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // An indent set to 0 or more wins. With a frame, no set indent, margin 1 and an "x" 8 wide, it
    // is 8 / 2 - 1 = 3.
    const int indent = this->indent() >= 0 ? this->indent()
        : frameWidth() > 0                 ? fontMetrics().horizontalAdvance(u'x') / 2 - margin()
                                           : 0;
    if (indent > 0) {
        const Qt::Alignment align = alignment();
        area.adjust(align & Qt::AlignLeft ? indent : 0, align & Qt::AlignTop ? indent : 0,
            align & Qt::AlignRight ? -indent : 0, align & Qt::AlignBottom ? -indent : 0);
    }
    const QColor color = palette().color(foregroundRole());
    // The key must hold whatever the drawing reads besides size and pixel ratio; a missing part
    // would let labels that look different share one pixmap.
    const QString key = u"preklady-icon\x1f"_s % text % u'\x1f' % font().key() % u'\x1f' % color.name(QColor::HexArgb)
        % u'\x1f' % QString::number(int(alignment()));
    const QPixmap rendering
        = shared_rendering(key, area.size(), devicePixelRatioF(), [this, color, &area, &text](QPainter &text_painter) {
              text_painter.setFont(font());
              text_painter.setPen(color);
              text_painter.drawText(QRect(QPoint(0, 0), area.size()), int(alignment()), text);
          });
    painter.drawPixmap(area.topLeft(), rendering);
}
