/*
 * Paints a blurred, coloured rounded box in software. `paint` draws the shape into an alpha mask,
 * softens the mask with three box blurs, tints it and draws it at the item's origin. A change to a
 * property schedules a repaint, and `reach` tells how much room the item needs around the box.
 */
#include "app/box_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace corvanell {

namespace {

// One horizontal then vertical box-blur pass over the alpha of a
// premultiplied image; three passes approximate a Gaussian.
void boxBlurPass(QImage &img, int r) {
    if (r <= 0) return;
    const int w = img.width(), h = img.height();
    std::vector<int> line(std::max(w, h));
    // Slides a window of 2r+1 samples along the line, repeating the end pixels, so the cost per
    // pixel does not grow with r. With r = 1, alphas 0, 0, 255 become 0, 85, 170. Results wait in
    // `line` because writing them at once would change pixels still to be read.
    auto blurLine = [&](auto get, auto set, int n) {
        long sum = 0;
        for (int i = -r; i <= r; ++i) sum += get(std::clamp(i, 0, n - 1));
        for (int i = 0; i < n; ++i) {
            line[i] = int(sum / (2 * r + 1));
            sum += get(std::min(i + r + 1, n - 1)) - get(std::max(i - r, 0));
        }
        for (int i = 0; i < n; ++i) set(i, line[i]);
    };
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        blurLine([&](int x) { return int(qAlpha(row[x])); }, [&](int x, int a) { row[x] = qRgba(0, 0, 0, a); }, w);
    }
    for (int x = 0; x < w; ++x) {
        blurLine([&](int y) { return int(qAlpha(reinterpret_cast<QRgb *>(img.scanLine(y))[x])); },
                 [&](int y, int a) { reinterpret_cast<QRgb *>(img.scanLine(y))[x] = qRgba(0, 0, 0, a); }, h);
    }
}

} // namespace

BoxShadow::BoxShadow(QQuickItem *parent) : QQuickPaintedItem(parent) {
    connect(this, &BoxShadow::changed, this, [this] { update(); });
}

qreal BoxShadow::reach() const {
    // Blur 20, spread 4 and offsets 0 and 8 give 32, used on all four sides whichever way the
    // shadow falls.
    return std::ceil(m_blur + std::abs(m_spread) + std::max(std::abs(m_offsetX), std::abs(m_offsetY)));
}

void BoxShadow::paint(QPainter *painter) {
    // The item spans the box plus `reach` on every side.
    const qreal pad = reach();
    const QRectF box(pad, pad, width() - 2 * pad, height() - 2 * pad);
    if (box.width() <= 0 || box.height() <= 0 || m_color.alpha() == 0) return;
    QImage mask(QSize(qCeil(width()), qCeil(height())), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QRectF shape = box.adjusted(-m_spread, -m_spread, m_spread, m_spread)
                                 .translated(m_offsetX, m_offsetY);
        // A negative spread shrinks the corners too, down to square ones: radius 4 with spread -6
        // gives 0.
        const qreal r = std::max<qreal>(0, m_radius + m_spread);
        p.drawRoundedRect(shape, r, r);
    }
    // Blur radius -> sigma as the common CSS convention; three box passes.
    const qreal sigma = m_blur / 2.0;
    // Blur 24 gives sigma 12 and a pass radius of 10, a window of 21 pixels.
    const int passRadius = int(std::lround(sigma * 0.85));
    for (int i = 0; i < 3; ++i) boxBlurPass(mask, passRadius);
    QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(0, 0, mask);
        // SourceIn keeps the colour only where the mask has alpha and multiplies the two, so a
        // colour alpha of 64 under a half-covered pixel ends near 32.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), m_color);
    }
    painter->drawImage(QPointF(0, 0), shadow);
}

} // namespace corvanell
