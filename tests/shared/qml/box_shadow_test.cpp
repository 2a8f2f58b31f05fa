#include "shared/qml/box_shadow.h"

#include "support/async.h"

#include <QPainter>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace box_shadow_test {

using namespace corvanell;

namespace {

// A shadow under a box of `box` (item coordinates of the window), placed the
// way the QML controls place it.
BoxShadow *shadowUnder(QQuickWindow &window, const QRectF &box, const QColor &color) {
    auto *shadow = new BoxShadow(window.contentItem());
    shadow->setProperty("color", color);
    shadow->setProperty("blur", 12);
    shadow->setProperty("offsetY", 3);
    shadow->setProperty("radius", 16);
    const qreal reach = shadow->reach();
    shadow->setPosition(box.topLeft() - QPointF(reach, reach));
    shadow->setSize(box.size() + QSizeF(2 * reach, 2 * reach));
    return shadow;
}

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class BoxShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShadowImageCache::clear();
        window.setColor(Qt::white);
        window.resize(640, 400);
    }
    QImage frame() {
        window.show();
        return window.grabWindow().convertToFormat(QImage::Format_RGB32);
    }
    QQuickWindow window;
};

} // namespace

TEST_F(BoxShadowTest, ShadowsOfOneLookShareOnePictureAndAHiddenOneDrawsNothing) {
    const QColor ink(0x15, 0x14, 0x5A, 0x8C);
    BoxShadow *wide = shadowUnder(window, QRectF(40, 40, 260, 70), ink);
    BoxShadow *tall = shadowUnder(window, QRectF(360, 40, 120, 200), ink);
    // A look of its own, so that its picture would show in the cache.
    BoxShadow *hidden = shadowUnder(window, QRectF(40, 200, 260, 120), QColor(200, 0, 0, 200));
    hidden->setVisible(false);

    QImage image = frame();
    ASSERT_FALSE(wide->drawnImage().isNull());
    EXPECT_EQ(wide->drawnImage().cacheKey(), tall->drawnImage().cacheKey());
    EXPECT_EQ(ShadowImageCache::size(), 1);
    // The stretchable picture is far smaller than either shadow.
    EXPECT_LT(wide->drawnImage().width(), 200);
    EXPECT_TRUE(hidden->drawnImage().isNull());
    EXPECT_NE(image.pixel(170, 113), qRgb(255, 255, 255));  // below the wide box
    for (const QPoint p : {QPoint(170, 323), QPoint(38, 260), QPoint(302, 260)})
        EXPECT_EQ(image.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();

    // Shown again, it draws; hidden inside a hidden parent, it does not.
    hidden->setVisible(true);
    image = frame();
    EXPECT_EQ(ShadowImageCache::size(), 2);
    EXPECT_GT(qRed(image.pixel(170, 323)), qGreen(image.pixel(170, 323)));
    QQuickItem group(window.contentItem());
    hidden->setParentItem(&group);
    group.setVisible(false);
    image = frame();
    EXPECT_TRUE(hidden->drawnImage().isNull());
    EXPECT_EQ(image.pixel(170, 323), qRgb(255, 255, 255));
    hidden->setParentItem(window.contentItem());
}

TEST_F(BoxShadowTest, AStretchedShadowMatchesOneBlurredWhole) {
    const QColor ink(0x15, 0x14, 0x5A, 0x8C);
    const QRectF box(100, 80, 300, 180);
    BoxShadow *shadow = shadowUnder(window, box, ink);
    const QImage image = frame();
    ASSERT_FALSE(shadow->drawnImage().isNull());

    // The same shadow blurred whole, at its own size.
    ShadowKey whole;
    whole.width = int(box.width());
    whole.height = int(box.height());
    whole.cornerHalfPixels = 32;
    whole.passRadius = 5;  // blur 12
    whole.color = ink.rgba();
    const QImage reference = ShadowImageCache::image(whole);
    const int margin = 3 * whole.passRadius;
    QImage expected(image.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.drawImage(QPointF(box.x() - margin, box.y() + 3 - margin), reference);
    }
    int worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            worst = std::max(worst, channelDistance(image.pixel(x, y), expected.pixel(x, y)));
    EXPECT_LE(worst, 3);
}

} // namespace box_shadow_test
