#pragma once

#include <QPixmap>
#include <QString>

#include <functional>

class QPainter;

// The rendering kept under `key` in the application's pixmap cache, made the first time by
// `draw` on a transparent pixmap of `size` logical pixels at `ratio` device pixels each. Parts
// that look alike share one; a key names everything the rendering depends on. Null for an
// empty size.
QPixmap shared_rendering(const QString &key, QSize size, qreal ratio, const std::function<void(QPainter &)> &draw);
