// Renders the brand backdrop pictures: soft ink and violet skies with a warm
// sun for the dark screens, and a linen banner for light ones. The PNGs are
// committed; run this only to change the artwork.
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

void glow(QPainter &p, QPointF centre, qreal radius, QColor colour) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    QColor mid = colour;
    mid.setAlphaF(colour.alphaF() * 0.45);
    g.setColorAt(0.45, mid);
    QColor edge = colour;
    edge.setAlpha(0);
    g.setColorAt(1, edge);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

QImage sky(int w, int h, qreal sunX, qreal sunY, quint32 seed) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(0, 0, 0, h);
    base.setColorAt(0, QColor(0x2B1C8F));
    base.setColorAt(0.55, QColor(0x1C1670));
    base.setColorAt(1, QColor(0x0E0B36));
    p.fillRect(img.rect(), base);
    const qreal r = qMax(w, h);
    glow(p, {w * 0.15, h * 0.8}, r * 0.55, QColor(0x5B, 0x3D, 0xF5, 190));
    glow(p, {w * 0.9, h * 0.12}, r * 0.45, QColor(0x15, 0x14, 0x5A, 220));
    glow(p, {w * 0.5, h * 1.05}, r * 0.5, QColor(0x7A, 0x5C, 0xFF, 110));
    glow(p, {w * sunX, h * sunY}, r * 0.32, QColor(0xFF, 0xB8, 0x7A, 120));
    glow(p, {w * sunX, h * sunY}, r * 0.14, QColor(0xFF, 0xD8, 0x9E, 230));
    glow(p, {w * sunX, h * sunY}, r * 0.04, QColor(0xFF, 0xFE, 0xF8, 240));
    // A low horizon of hills in deep ink.
    QPainterPath hills;
    hills.moveTo(0, h * 0.86);
    hills.cubicTo(w * 0.25, h * 0.78, w * 0.45, h * 0.9, w * 0.7, h * 0.82);
    hills.cubicTo(w * 0.85, h * 0.78, w * 0.95, h * 0.84, w, h * 0.8);
    hills.lineTo(w, h);
    hills.lineTo(0, h);
    hills.closeSubpath();
    QLinearGradient hillFill(0, h * 0.78, 0, h);
    hillFill.setColorAt(0, QColor(0x15, 0x14, 0x5A, 230));
    hillFill.setColorAt(1, QColor(0x0E, 0x0B, 0x36, 255));
    p.setBrush(hillFill);
    p.drawPath(hills);
    p.end();
    Q_UNUSED(seed);
    return img;
}

QImage linen(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(0, 0, 0, h);
    base.setColorAt(0, QColor(0xFAF6EC));
    base.setColorAt(1, QColor(0xF5F0E6));
    p.fillRect(img.rect(), base);
    glow(p, {w * 0.74, h * 0.35}, h * 0.7, QColor(0xFF, 0xD8, 0x9E, 150));
    glow(p, {w * 0.18, h * 0.9}, h * 0.8, QColor(0xD7, 0xC2, 0xFF, 120));
    p.end();

    return img;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: brandart OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    bool ok = true;
    ok &= sky(720, 1280, 0.64, 0.3, 1).save(out.filePath("bg-mobile.png"));
    ok &= sky(1280, 960, 0.7, 0.32, 2).save(out.filePath("bg-tablet.png"));
    ok &= sky(1920, 1080, 0.74, 0.34, 3).save(out.filePath("bg-desktop.png"));
    ok &= sky(2400, 1100, 0.78, 0.36, 4).save(out.filePath("bg-desktop-wide.png"));
    ok &= linen(1600, 600).save(out.filePath("bg-linen-banner.png"));
    // The wide picture as the default window (1100 x 760) decodes it, read
    // back from its file the way the app reads it: the app reads this copy
    // instead wherever it covers the size.
    QDir().mkpath(out.filePath("prescaled"));
    QImageReader wide(out.filePath("bg-desktop-wide.png"), "png");
    wide.setScaledSize(QSize(1676, 768));
    ok &= wide.read().save(out.filePath("prescaled/bg-desktop-wide.png"), "png", 9);
    return ok ? 0 : 1;
}
