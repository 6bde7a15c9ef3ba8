#pragma once

#include <QLabel>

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

protected:
    void paintEvent(QPaintEvent *event) override;
};
