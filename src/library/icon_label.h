#pragma once

#include <QLabel>

class QPainter;

// A label that holds a colour emoji or a short text. Its size hint is its minimum size, set
// from outside: it never measures its text. Its text is painted from one rendering shared by
// every label that looks alike: Qt 6.4 keeps no glyph cache for colour bitmap fonts, so each
// measurement and each paint of an emoji decodes the glyph's PNG bitmap again (half of a new
// library page's first paint before).
class IconLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSizeHint() const override { return minimumSize(); }
    // `text`, where its paint event puts it, on a painter in the label's coordinates: a card
    // draws its icon through a label that is never shown.
    void paint_text(QPainter &painter, const QString &text) const;
    void paint_frame(QPainter &painter) { drawFrame(&painter); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
