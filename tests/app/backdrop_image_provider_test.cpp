#include "app/backdrop_image_provider.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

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
