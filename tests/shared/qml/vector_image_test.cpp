#include "shared/qml/vector_image.h"

#include <QImage>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace vector_image_test {

using namespace corvanell;

TEST(VectorIconCacheTest, IconsOfOneLookAreRenderedOnceAndDrawTheSame) {
    VectorIconCache::clear();
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(200, 100);
    const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                                       R"(<rect x="4" y="4" width="16" height="16" fill="#000"/></svg>)");
    QList<VectorImage *> items;
    for (const int x : {10, 60, 110}) {
        auto *item = new VectorImage(window.contentItem());
        item->setSvg(svg);
        item->setTint(x == 110 ? QColor(Qt::red) : QColor(Qt::blue));
        item->setPosition(QPointF(x, 10));
        item->setSize(QSizeF(40, 40));
        items.append(item);
    }
    window.show();
    const QImage frame = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    // Two looks: blue (twice) and red.
    EXPECT_EQ(VectorIconCache::size(), 2);
    EXPECT_EQ(frame.pixel(30, 30), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(80, 30), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(130, 30), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(12, 12), qRgb(255, 255, 255));  // outside the square
}

} // namespace vector_image_test
