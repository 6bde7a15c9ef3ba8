/*
 * Paints a line edit's hint from a cached pixmap in place of QLineEdit's placeholder, and lets
 * Escape clear the text. Each paint first runs the base class, then adds the hint on top only
 * while the field is empty; the pixmap itself comes from shared_rendering().
 */
#include "library/search_field.h"

#include "library/shared_rendering.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStringBuilder>
#include <QStyle>
#include <QStyleOptionFrame>

using namespace Qt::StringLiterals;

namespace {

// QLineEdit's own inner margin around its text.
constexpr int kTextMargin = 2;

} // namespace

SearchField::SearchField(const QString &hint, QWidget *parent)
    : QLineEdit(parent)
    , hint_(hint)
{
    setAccessibleDescription(hint);
}

void SearchField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || hint_.isEmpty())
        return;
    // Where QLineEdit puts its placeholder.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect area = style()
                           ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                           .marginsRemoved(textMargins())
                           .adjusted(kTextMargin, 0, -kTextMargin, 0);
    if (area.isEmpty())
        return;
    const QColor color = palette().placeholderText().color();
    // The U+001F separators keep hint, font and colour apart, so two different combinations do not
    // run together into one key. shared_rendering() adds size and ratio itself.
    const QString key = u"preklady-hint\x1f"_s % hint_ % u'\x1f' % font().key() % u'\x1f' % color.name(QColor::HexArgb);
    const QPixmap rendering
        = shared_rendering(key, area.size(), devicePixelRatioF(), [this, color, &area](QPainter &text_painter) {
              text_painter.setFont(font());
              text_painter.setPen(color);
              // The pixmap has its own origin, so the text is laid out from (0, 0); area.topLeft()
              // matters only when the pixmap is placed.
              const QRect whole(QPoint(0, 0), area.size());
              text_painter.drawText(whole, int(Qt::AlignLeft | Qt::AlignVCenter),
                  text_painter.fontMetrics().elidedText(hint_, Qt::ElideRight, whole.width()));
          });
    QPainter(this).drawPixmap(area.topLeft(), rendering);
}

void SearchField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
