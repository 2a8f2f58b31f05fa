/*
 * Checks how box shadows are drawn and how their blurred pictures are cached, first in memory and
 * then in a folder on disk. The drawing tests show a real window, grab a frame and compare pixels;
 * the storage tests call the picture cache directly and tamper with its files. The cache and its
 * store folder are shared by the whole process, so both fixtures clear the cache before a test,
 * and the storage fixture also resets the folder afterwards.
 */
#include "shared/qml/box_shadow.h"
#include "shared/qml/stored_picture.h"

#include "support/async.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <cstring>
#include <gtest/gtest.h>

namespace box_shadow_test {

using namespace corvanell;

namespace {

// A shadow under a box of `box` (item coordinates of the window), placed the
// way the QML controls place it.
BoxShadow *shadowUnder(QQuickWindow &window, const QRectF &box, const QColor &color) {
    // The window's content item becomes the parent and thereby the owner, so the tests never
    // delete a shadow.
    auto *shadow = new BoxShadow(window.contentItem());
    shadow->setProperty("color", color);
    shadow->setProperty("blur", 12);
    shadow->setProperty("offsetY", 3);
    shadow->setProperty("radius", 16);
    // The item extends past the box by this reach on all four sides: it starts one reach up and
    // left and is two reaches larger, which keeps the box centred in it. The vertical offset is
    // not added here, as the shadow gets it as a property.
    const qreal reach = shadow->reach();
    shadow->setPosition(box.topLeft() - QPointF(reach, reach));
    shadow->setSize(box.size() + QSizeF(2 * reach, 2 * reach));
    return shadow;
}

// Gives the largest difference among red, green and blue; alpha is ignored.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class BoxShadowTest : public ::testing::Test {
protected:
    // Clearing lets a test count the cached pictures from zero, and the white ground means that a
    // pixel no shadow touched reads as pure white.
    void SetUp() override {
        ShadowImageCache::clear();
        window.setColor(Qt::white);
        window.resize(640, 400);
    }
    // Tests call this before asking for drawnImage(), since a shadow gets its picture when a frame
    // is drawn. RGB32 makes the pixels opaque, so they compare directly with qRgb().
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
    // Equal cache keys mean that both items hold the same image data, which is more than having
    // equal pixels.
    EXPECT_EQ(wide->drawnImage().cacheKey(), tall->drawnImage().cacheKey());
    EXPECT_EQ(ShadowImageCache::size(), 1);
    // The stretchable picture is far smaller than either shadow.
    EXPECT_LT(wide->drawnImage().width(), 200);
    EXPECT_TRUE(hidden->drawnImage().isNull());
    EXPECT_NE(image.pixel(170, 113), qRgb(255, 255, 255));  // below the wide box
    // The hidden box spans x 40 to 300 and y 200 to 320; these points lie two or three pixels
    // outside it, where its shadow would show.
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
    // The group is a local and goes away at the end of the test, so the shadow is taken out of it
    // first.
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
    // Width and height are set here, so the picture is blurred at the full 300 x 180 and needs no
    // stretching. The corner is given in half pixels: radius 16 becomes 32.
    whole.height = int(box.height());
    whole.cornerHalfPixels = 32;
    whole.passRadius = 5;  // blur 12
    whole.color = ink.rgba();
    const QImage reference = ShadowImageCache::image(whole);
    // The picture reaches 3 x 5 = 15 pixels past the box on each side. It is therefore drawn at
    // 100 - 15 = 85 across and 80 + 3 - 15 = 68 down, the 3 being the offsetY set in
    // shadowUnder().
    const int margin = 3 * whole.passRadius;
    QImage expected(image.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.drawImage(QPointF(box.x() - margin, box.y() + 3 - margin), reference);
    }
    // No box is painted in either image, so the whole window can be compared, including the area
    // the box would cover.
    int worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            worst = std::max(worst, channelDistance(image.pixel(x, y), expected.pixel(x, y)));
    EXPECT_LE(worst, 3);
}

// The sign-in card's look: the largest picture a start makes.
ShadowKey cardLook() {
    // Width and height stay at their defaults here, unlike in the whole-shadow reference above.
    ShadowKey key;
    key.cornerHalfPixels = 16;
    key.passRadius = 34;
    key.color = QColor(0x15, 0x14, 0x5A, 0x8C).rgba();
    return key;
}

class StoredShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.isValid());
        ShadowImageCache::clear();
        ShadowImageCache::setStoreDirectory(store.path() + QStringLiteral("/shadows"));
    }
    // Runs before the temporary folder is deleted with the fixture, so the cache is not left
    // pointing at a folder that is gone.
    void TearDown() override {
        ShadowImageCache::setStoreDirectory(QString());
        ShadowImageCache::clear();
    }
    // The bytes of the stored file of `key`.
    QByteArray storedBytes(const ShadowKey &key) {
        // A file that cannot be opened and an empty one both give an empty array; callers that
        // need a file must check for that.
        QFile file(ShadowImageCache::storedFileName(key));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Truncating matters for the shorter contents, which would otherwise keep the old tail. A
    // failed assertion leaves this helper but does not stop the test that called it.
    void replaceStored(const ShadowKey &key, const QByteArray &bytes) {
        QFile file(ShadowImageCache::storedFileName(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QTemporaryDir store;
};

TEST_F(StoredShadowTest, ALaterProcessReadsThePictureMadeByAnEarlierOne) {
    const ShadowKey key = cardLook();
    const QImage made = ShadowImageCache::image(key);
    const QByteArray stored = storedBytes(key);
    ASSERT_FALSE(stored.isEmpty());

    // A later process (an empty memory cache) reads the stored picture: a
    // pixel marked in the file shows in the picture it gets.
    QByteArray marked = stored;
    // The last byte belongs to the bottom-right pixel and, in little-endian ARGB32, is its alpha.
    // Finding 0x7F there proves that the picture came from the file and was not blurred again.
    marked[marked.size() - 1] = char(0x7F);
    replaceStored(key, marked);
    ShadowImageCache::clear();
    const QImage read = ShadowImageCache::image(key);
    ASSERT_EQ(read.size(), made.size());
    EXPECT_EQ(qAlpha(read.pixel(read.width() - 1, read.height() - 1)), 0x7F);

    // Unmarked, it is the made picture to the bit.
    replaceStored(key, stored);
    ShadowImageCache::clear();
    EXPECT_EQ(ShadowImageCache::image(key), made);
}

TEST_F(StoredShadowTest, AStoredFileThatIsNotAWholePictureOfTheLookIsMadeAgain) {
    const ShadowKey key = cardLook();
    const QImage made = ShadowImageCache::image(key);
    const QByteArray stored = storedBytes(key);
    ASSERT_GT(stored.size(), 16);
    // Overwrites one of the four 32-bit words at the head of the file, in the machine's byte
    // order. The length stays right, so these cases fail on the word itself and not on the size.
    const auto withWord = [&](int at, quint32 value) {
        QByteArray bytes = stored;
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"cut short", stored.left(stored.size() - 1)},
        {"one byte more", stored + QByteArray(1, '\0')},
        {"empty", QByteArray()},
        {"another format", withWord(0, 0)},
        {"an older making", withWord(4, 0)},
        {"another width", withWord(8, quint32(made.width() - 1))},
        {"another height", withWord(12, quint32(made.height() + 1))},
    };
    for (const auto &c : cases) {
        replaceStored(key, c.bytes);
        // Without this the picture would come from memory and the damaged file would never be
        // looked at.
        ShadowImageCache::clear();
        EXPECT_EQ(ShadowImageCache::image(key), made) << c.what;
        // And stored whole again.
        EXPECT_EQ(storedBytes(key), stored) << c.what;
    }
}

TEST_F(StoredShadowTest, WithoutAStoreFolderNothingIsWritten) {
    ShadowImageCache::setStoreDirectory(QString());
    ShadowImageCache::image(cardLook());
    EXPECT_TRUE(QDir(store.path()).isEmpty());
}

TEST_F(StoredShadowTest, AFullStoreLetsGoOfWhatWasWrittenLongestAgo) {
    const QString folder = store.path() + QStringLiteral("/shadows");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two files that fill the store between them, the older one first.
    const auto put = [&](const char *name, qint64 size, int daysAgo) {
        // Resizing gives the file its length without writing the data. The time has to be set
        // while the file is open.
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo), QFileDevice::FileModificationTime));
    };
    // Together the two leave about 64 bytes free, too little for the new picture. Dropping the
    // older one frees half the store, so the newer one must survive.
    put("older", kMaxStoredPictureBytes / 2, 2);
    put("newer", kMaxStoredPictureBytes / 2 - 64, 1);

    ShadowImageCache::image(cardLook());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/older")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/newer")));
    EXPECT_TRUE(QFile::exists(ShadowImageCache::storedFileName(cardLook())));
}

TEST_F(StoredShadowTest, APictureTooLargeForItsShareOfTheStoreIsNotWritten) {
    const QString folder = store.path() + QStringLiteral("/shadows");
    // Making a small picture first also creates the folder, so that the missing large file below
    // cannot be put down to a missing folder.
    ShadowImageCache::image(cardLook());
    const QString small = ShadowImageCache::storedFileName(cardLook());
    ASSERT_TRUE(QFile::exists(small));
    // Just over a quarter of the store: written, it would push the small
    // pictures out.
    QImage large(1024, 1025, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::transparent);
    // The image takes 1024 x 1025 x 4 = 4,198,400 bytes. If the limit is ever raised above that,
    // this stops the test instead of letting it check nothing.
    ASSERT_GT(large.sizeInBytes(), kMaxStoredPictureSize);
    storePicture(folder + QStringLiteral("/large"), large, 1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/large")));
    EXPECT_TRUE(QFile::exists(small));
}

} // namespace box_shadow_test
