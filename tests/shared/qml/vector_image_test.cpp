#include "shared/qml/vector_image.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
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

namespace {
QByteArray squareSvg(const char *fill) {
    return QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="4" y="4" )") +
           R"(width="16" height="16" fill=")" + fill + R"("/></svg>)";
}

class StoredIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.isValid());
        VectorIconCache::clear();
        VectorIconCache::setStoreDirectory(store.path());
        key.source = QStringLiteral("qrc:/icons/square.svg");
        key.size = QSizeF(40, 40);  // 100 x 100 device pixels: larger than the icons kept in memory
        key.devicePixelRatio = 2.5;
    }
    void TearDown() override {
        VectorIconCache::setStoreDirectory(QString());
        VectorIconCache::clear();
    }
    QTemporaryDir store;
    VectorIconKey key;
};
} // namespace

TEST_F(StoredIconTest, ALaterProcessReadsTheIconAnEarlierOneRendered) {
    const QByteArray svg = squareSvg("#000");
    const QImage made = VectorIconCache::image(key, svg);
    ASSERT_FALSE(made.isNull());
    QFile file(VectorIconCache::storedFileName(key, svg));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray stored = file.readAll();

    // A later process (an empty memory cache) reads the file: a pixel
    // marked in it shows in the icon it gets.
    QByteArray marked = stored;
    marked[marked.size() - 1] = char(0x7F);
    file.seek(0);
    file.write(marked);
    file.flush();
    VectorIconCache::clear();
    const QImage read = VectorIconCache::image(key, svg);
    EXPECT_EQ(qAlpha(read.pixel(read.width() - 1, read.height() - 1)), 0x7F);

    // Unmarked, it is the rendered icon to the bit, at its pixel ratio.
    file.seek(0);
    file.write(stored);
    file.close();
    VectorIconCache::clear();
    const QImage again = VectorIconCache::image(key, svg);
    EXPECT_EQ(again, made);
    EXPECT_EQ(again.devicePixelRatio(), 2.5);
}

TEST_F(StoredIconTest, AnIconIsReadBackOnlyForTheSameLookAndTheSameAsset) {
    const QImage black = VectorIconCache::image(key, squareSvg("#000"));
    // The same address with other bytes (a new version of the asset), or
    // another tint: each is rendered as it is.
    VectorIconCache::clear();
    const QImage white = VectorIconCache::image(key, squareSvg("#fff"));
    EXPECT_EQ(qRed(white.pixel(50, 50)), 255);
    EXPECT_EQ(qRed(black.pixel(50, 50)), 0);
    VectorIconKey tinted = key;
    tinted.tinted = true;
    tinted.tint = qRgb(255, 0, 0);
    VectorIconCache::clear();
    const QImage red = VectorIconCache::image(tinted, squareSvg("#000"));
    EXPECT_EQ(red.pixel(50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(QDir(store.path()).entryList(QDir::Files).size(), 3);
}

} // namespace vector_image_test
