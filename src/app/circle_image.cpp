/*
 * Loads a picture from a URL and paints it as a disc centred in the item. `setSource` decodes at
 * once and keeps the image, so `paint` only places it and fills the circle. A URL that gives no
 * picture leaves a null image, and nothing is drawn.
 */
#include "app/circle_image.h"

#include <QPainter>

namespace corvanell {

CircleImage::CircleImage(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void CircleImage::setSource(const QUrl &url) {
    if (url == m_source) return;
    m_source = url;
    // Loaded before the signal, because `ready` is notified by `sourceChanged` too.
    m_image = load(url);
    Q_EMIT sourceChanged();
    update();
}

QImage CircleImage::load(const QUrl &url) {
    if (url.isEmpty()) return {};
    if (url.scheme() == QLatin1String("data")) {
        // data:[<type>][;base64],<bytes>
        const QByteArray text = url.toEncoded();
        const qsizetype comma = text.indexOf(',');
        if (comma < 0) return {};
        const QByteArray header = text.left(comma);
        // Percent escapes are undone first, since an escaped "+" or "=" would spoil the base64
        // decoding.
        QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
        if (header.endsWith(";base64")) payload = QByteArray::fromBase64(payload);
        return QImage::fromData(payload);
    }
    // "qrc:/a.png" becomes ":/a.png", the form QImage opens.
    if (url.scheme() == QLatin1String("qrc")) return QImage(QLatin1Char(':') + url.path());
    if (url.isLocalFile()) return QImage(url.toLocalFile());
    return {};
}

void CircleImage::paint(QPainter *painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0) return;
    const qreal d = qMin(width(), height());
    const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
    // Cover the circle: the picture's shorter side spans the diameter.
    QSizeF drawn = m_image.size();
    drawn.scale(d, d, Qt::KeepAspectRatioByExpanding);
    const QRectF target(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    // The picture as the brush of an antialiased disc: a clip path would
    // leave a jagged edge.
    QBrush brush(m_image);
    QTransform placed;
    placed.translate(target.x(), target.y());
    // Maps picture pixels to item coordinates: a 400x200 picture in a circle of 100 is drawn at
    // 200x100, scale 0.5, starting 50 left of the circle.
    placed.scale(target.width() / m_image.width(), target.height() / m_image.height());
    brush.setTransform(placed);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawEllipse(circle);
}

} // namespace corvanell
