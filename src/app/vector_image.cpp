/*
 * Turns SVG bytes into pixels for a Qt Quick item. Changing the text or the address refills one
 * shared byte buffer through reload(), while a tint change leaves the buffer alone and only asks
 * for a repaint. Each paint() parses the buffer afresh.
 */
#include "app/vector_image.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace corvanell {

VectorImage::VectorImage(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void VectorImage::setSource(const QUrl &url) {
    if (url == m_source) return;
    m_source = url;
    reload();
}

void VectorImage::setSvg(const QString &text) {
    if (text == m_svg) return;
    m_svg = text;
    reload();
}

void VectorImage::setTint(const QColor &c) {
    if (c == m_tint) return;
    m_tint = c;
    Q_EMIT changed();
    update();
}

void VectorImage::reload() {
    // Cleared first, so a file that cannot be opened leaves no old picture behind and valid()
    // turns false.
    m_data.clear();
    // Text wins over the address, which takes effect again once the text is emptied.
    if (!m_svg.isEmpty()) {
        m_data = m_svg.toUtf8();
    } else if (m_source.isValid()) {
        QString path = m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path()
                                                                 : m_source.toLocalFile();
        if (path.isEmpty()) path = m_source.toString();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) m_data = f.readAll();
    }
    Q_EMIT changed();
    update();
}

void VectorImage::paint(QPainter *painter) {
    if (m_data.isEmpty() || width() <= 0 || height() <= 0) return;
    QSvgRenderer renderer(m_data);
    if (!renderer.isValid()) return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QSizeF box = renderer.defaultSize();
    if (box.isEmpty()) box = QSizeF(width(), height());
    // A 24x24 picture in a 100x40 item becomes 40x40, and its target starts at x = 30, y = 0.
    box.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF target((width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height());

    QImage image(QSize(qCeil(width() * dpr), qCeil(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    // Lets the drawing below keep to item units: 24 units at a ratio of 1.5 fill 36 pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, target);
    if (m_tint.isValid()) {
        // SourceIn keeps the alpha already drawn and replaces the colour, so the image must start
        // out transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, width(), height()), m_tint);
    }
    p.end();
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace corvanell
