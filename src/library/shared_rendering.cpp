/*
 * Looks a rendering up in QPixmapCache and, on a miss, draws and stores it for later callers with
 * the same key, size and ratio.
 */
#include "library/shared_rendering.h"

#include <QPainter>
#include <QPixmapCache>
#include <QStringBuilder>

QPixmap shared_rendering(const QString &key, QSize size, qreal ratio, const std::function<void(QPainter &)> &draw)
{
    // Nothing to draw on, and QPainter warns about a null pixmap.
    if (size.isEmpty())
        return QPixmap();
    const QString full_key = key % u'@' % QString::number(size.width()) % u'x' % QString::number(size.height()) % u'@'
        % QString::number(ratio);
    QPixmap rendering;
    if (QPixmapCache::find(full_key, &rendering))
        return rendering;
    // A size of 100 by 20 at ratio 1.5 gives 150 by 30 device pixels, while draw() still works in
    // logical units.
    rendering = QPixmap(size * ratio);
    rendering.setDevicePixelRatio(ratio);
    rendering.fill(Qt::transparent);
    QPainter painter(&rendering);
    draw(painter);
    painter.end();
    QPixmapCache::insert(full_key, rendering);
    return rendering;
}
