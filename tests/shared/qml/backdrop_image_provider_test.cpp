#include <algorithm>
#include "shared/qml/backdrop_image_provider.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

namespace backdrop_image_provider_test {

using namespace corvanell;

namespace {

const QString kWide = QStringLiteral("assets/branding/solvane/bg-desktop-wide.png");

// Whether any image-format plugin is mapped into this process.
bool imagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return true;
    return maps.readAll().contains("/imageformats/");
}

TEST(BackdropImageProviderTest, DecodesToCoverTheRequestedSizeWithoutImagePlugins) {
    ASSERT_FALSE(imagePluginLoaded()) << "a plugin was loaded before the test";
    BackdropImageProvider provider;
    QSize size;
    // The default window (1100 x 760, decoded in steps of 128 px).
    const QImage image = provider.requestImage(kWide, &size, QSize(1152, 768));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1676, 768));
    EXPECT_EQ(size, image.size());
    EXPECT_FALSE(imagePluginLoaded());

    // Larger than the prescaled copy: the full picture, scaled to cover.
    EXPECT_EQ(provider.requestImage(kWide, &size, QSize(2048, 1024)).size(), QSize(2234, 1024));
    // Never enlarged; a free side follows the other.
    EXPECT_EQ(provider.requestImage(kWide, &size, QSize(4096, 2304)).size(), QSize(2400, 1100));
    EXPECT_EQ(provider.requestImage(kWide, &size, QSize(1200, 0)).size(), QSize(1200, 550));
}

TEST(BackdropImageProviderTest, ReadsThePrescaledCopyOnlyWhereItCoversTheSize) {
    const struct {
        QString id;
        QSize requested;
        QString file;  // empty: nothing is read
    } cases[] = {
        {kWide, QSize(1152, 768), QStringLiteral(":/qt/qml/Corvanell/assets/branding/solvane/prescaled/bg-desktop-wide.png")},
        {kWide, QSize(1152, 640), QStringLiteral(":/qt/qml/Corvanell/assets/branding/solvane/prescaled/bg-desktop-wide.png")},
        {kWide, QSize(1152, 896), QStringLiteral(":/qt/qml/Corvanell/") + kWide},
        {kWide, QSize(), QStringLiteral(":/qt/qml/Corvanell/") + kWide},
        // No prescaled copy.
        {QStringLiteral("assets/branding/solvane/bg-tablet.png"), QSize(1024, 768),
         QStringLiteral(":/qt/qml/Corvanell/assets/branding/solvane/bg-tablet.png")},
        // Outside the module's pictures.
        {QStringLiteral("assets/../qmldir.png"), QSize(100, 100), {}},
        {QStringLiteral("app/qml/Main.qml"), QSize(100, 100), {}},
        {QStringLiteral("assets/branding/solvane/logo.svg"), QSize(100, 100), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackdropImageProvider::fileFor(c.id, c.requested), c.file) << c.id.toStdString();

    QSize size(-1, -1);
    BackdropImageProvider provider;
    EXPECT_TRUE(provider.requestImage(QStringLiteral("app/qml/Main.qml"), &size, QSize(10, 10)).isNull());
}

// The part of the decoded picture a window shows, per width class's
// alignment: whole pixels, one more on each side, within the picture.
TEST(BackdropImageProviderTest, CropsToTheVisiblePart) {
    const struct {
        const char *name;
        QSize decoded;
        QSizeF area;
        qreal alignment;
        QRect crop;
    } cases[] = {
        // The default window: the picture decoded 1676 x 768 and drawn at
        // 0.9896, so 1111.6 of its columns show, from 282.2.
        {"desktop 0.2", QSize(1676, 768), QSizeF(1100, 760), 0.2, QRect(281, 0, 1114, 768)},
        // Height-bound: the alignment moves nothing; columns centred.
        {"tablet 0.36", QSize(1024, 1536), QSizeF(900, 1536), 0.36, QRect(61, 0, 902, 1536)},
        // Wider than the picture's proportions: every column, rows placed
        // by the alignment (0.3 leaves 65% of the spare rows above).
        {"mobile 0.3", QSize(800, 1000), QSizeF(800, 600), 0.3, QRect(0, 259, 800, 602)},
        {"top", QSize(800, 1000), QSizeF(800, 600), -1, QRect(0, 0, 800, 601)},
        {"bottom", QSize(800, 1000), QSizeF(800, 600), 1, QRect(0, 399, 800, 601)},
        {"alignment past the bottom", QSize(800, 1000), QSizeF(800, 600), 3, QRect(0, 399, 800, 601)},
        // A narrow window shows a narrow strip of a wide picture.
        {"narrow", QSize(1676, 768), QSizeF(320, 768), 0.2, QRect(677, 0, 322, 768)},
        // Nothing to crop.
        {"the picture's own size", QSize(1676, 768), QSizeF(1676, 768), 0.2, QRect(0, 0, 1676, 768)},
        {"no area", QSize(1676, 768), QSizeF(), 0.2, QRect(0, 0, 1676, 768)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackdropImageProvider::visibleCrop(c.decoded, c.area, c.alignment), c.crop) << c.name;
}

// A crop holds the same pixels as the whole decoded picture in that place,
// from the prescaled copy and from the full picture alike, read at their own
// size (row by row) or scaled, and no image plugin is loaded for it.
TEST(BackdropImageProviderTest, ACropIsThatPartOfTheDecodedPicture) {
    BackdropImageProvider provider;
    const struct {
        QSize requested;
        QSizeF area;
        qreal alignment;
    } cases[] = {
        {QSize(1152, 768), QSizeF(1100, 760), 0.2},   // the default window, prescaled copy
        {QSize(1280, 896), QSizeF(1250, 800), 0.2},   // the full picture, scaled
        {QSize(2048, 640), QSizeF(2000, 560), 0.2},   // wider than the picture's proportions
        {QSize(1152, 1024), QSizeF(1100, 1000), 0.2}, // narrower: a strip
        {QSize(2400, 1100), QSizeF(2000, 1100), 0.2}, // the full picture at its own size
        {QSize(1152, 768), QSizeF(1152, 400), 0.2},   // prescaled, a band of its rows
    };
    for (const auto &c : cases) {
        const QSize decoded = BackdropImageProvider::decodedSize(kWide, c.requested);
        const QRect visible = BackdropImageProvider::visibleCrop(decoded, c.area, c.alignment);
        ASSERT_FALSE(visible.isEmpty());
        const QString id = kWide + QStringLiteral("?crop=%1,%2,%3,%4")
                                       .arg(visible.x())
                                       .arg(visible.y())
                                       .arg(visible.width())
                                       .arg(visible.height());
        QSize size;
        const QImage crop = provider.requestImage(id, &size, c.requested);
        const QImage whole = provider.requestImage(kWide, nullptr, c.requested);
        ASSERT_EQ(whole.size(), decoded);
        EXPECT_EQ(size, visible.size());
        EXPECT_EQ(crop.size(), visible.size());
        EXPECT_TRUE(crop.convertToFormat(QImage::Format_RGB32) ==
                    whole.copy(visible).convertToFormat(QImage::Format_RGB32))
            << c.area.width() << "x" << c.area.height();
    }
    EXPECT_FALSE(imagePluginLoaded());

    // At half the resolution each 2 x 2 block becomes one pixel (odd edges
    // average what they have), whichever way the picture is read.
    const struct {
        QSize requested;
        QRect crop;
    } halves[] = {
        {QSize(1152, 768), QRect(281, 0, 1114, 768)},  // prescaled, row by row
        {QSize(1152, 768), QRect(280, 3, 1115, 599)},  // odd width and height
        {QSize(1280, 896), QRect(276, 0, 1403, 896)},  // scaled by Qt's reader
    };
    for (const auto &h : halves) {
        const QImage whole = provider.requestImage(kWide, nullptr, h.requested).convertToFormat(QImage::Format_RGB32);
        const QString id = kWide + QStringLiteral("?crop=%1,%2,%3,%4&half=1")
                                       .arg(h.crop.x())
                                       .arg(h.crop.y())
                                       .arg(h.crop.width())
                                       .arg(h.crop.height());
        QSize size;
        const QImage half = provider.requestImage(id, &size, h.requested).convertToFormat(QImage::Format_RGB32);
        const QSize expected((h.crop.width() + 1) / 2, (h.crop.height() + 1) / 2);
        ASSERT_EQ(half.size(), expected);
        EXPECT_EQ(size, expected);
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                int sum[3] = {}, n = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const QPoint at = h.crop.topLeft() + QPoint(2 * x + dx, 2 * y + dy);
                        if (!h.crop.contains(at)) continue;
                        const QRgb p = whole.pixel(at);
                        sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), ++n;
                    }
                const QRgb got = half.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(got) - (sum[0] + n / 2) / n),
                                  std::abs(qGreen(got) - (sum[1] + n / 2) / n), std::abs(qBlue(got) - (sum[2] + n / 2) / n)});
            }
        }
        // Exact where read row by row; Qt's smooth scaling rounds its own way.
        EXPECT_LE(worst, h.requested == QSize(1152, 768) ? 0 : 4) << h.crop.width() << "x" << h.crop.height();
    }
    EXPECT_FALSE(imagePluginLoaded());

    // At its own size the part is read row by row, never the whole picture.
    const QString prescaled = QStringLiteral(":/qt/qml/Corvanell/assets/branding/solvane/prescaled/bg-desktop-wide.png");
    const QRect band(281, 110, 1114, 586);
    const QImage part = BackdropImageProvider::readPart(prescaled, band);
    ASSERT_EQ(part.size(), band.size());
    EXPECT_TRUE(part == QImage(prescaled, "png").copy(band));
    EXPECT_TRUE(BackdropImageProvider::readPart(prescaled, QRect(1600, 0, 100, 10)).isNull());  // past the edge
    EXPECT_TRUE(BackdropImageProvider::readPart(QStringLiteral(":/no/such.png"), band).isNull());

    // At the default size it holds about two thirds of the whole picture.
    const QSize decoded = BackdropImageProvider::decodedSize(kWide, QSize(1152, 768));
    EXPECT_EQ(decoded, QSize(1676, 768));
    const QRect visible = BackdropImageProvider::visibleCrop(decoded, QSizeF(1100, 760), 0.2);
    EXPECT_LT(qint64(visible.width()) * visible.height() * 4, 3'500'000);

    // A crop outside the picture, or not a crop: the whole picture.
    for (const char *query : {"?crop=5000,5000,10,10", "?crop=1,2", "?size=10"})
        EXPECT_EQ(provider.requestImage(kWide + QLatin1String(query), nullptr, QSize(1152, 768)).size(),
                  QSize(1676, 768))
            << query;
    // The query does not open other files.
    EXPECT_TRUE(provider.requestImage(QStringLiteral("assets/../x.png?crop=0,0,1,1"), nullptr, QSize(10, 10)).isNull());
    EXPECT_TRUE(BackdropImageProvider::decodedSize(QStringLiteral("app/qml/Main.qml"), QSize(10, 10)).isEmpty());
}

// The copy made ahead is the picture scaled the way the provider scales it,
// so a window of the default size shows the same pixels either way.
TEST(BackdropImageProviderTest, ThePrescaledCopyIsThePictureScaled) {
    QImageReader full(QStringLiteral(":/qt/qml/Corvanell/") + kWide, "png");
    full.setScaledSize(QSize(1676, 768));
    const QImage expected = full.read().convertToFormat(QImage::Format_RGB32);
    const QImage copy =
        QImage(QStringLiteral(":/qt/qml/Corvanell/assets/branding/solvane/prescaled/bg-desktop-wide.png"), "png")
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copy.size(), expected.size());
    EXPECT_TRUE(copy == expected);
}

} // namespace

} // namespace backdrop_image_provider_test
