#include "shared/qml/theme_facade.h"
#include "core/branding/solvane_icon.h"
#include "core/di/container.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace theme_facade_test {

using namespace corvanell;

// Every icon of a screen asks the facade for its text: the texts are kept,
// and a look that differs in any way that shows (name, a colour channel by
// one step, the stroke) still gets its own.
TEST(ThemeFacade, IconTextsAreKeptPerLook) {
    Container container;
    auto theme = std::make_unique<ThemeFacade>(container);
    struct Look {
        const char *name;
        QColor color;
        qreal stroke;
    };
    const QList<Look> looks{
        {"mic", QColor(0x5B, 0x3D, 0xF5), 1.8},
        {"mic", QColor(0x5B, 0x3D, 0xF6), 1.8},   // one step of blue
        {"mic", QColor(0x5B, 0x3D, 0xF5), 2.0},   // the stroke
        {"file", QColor(0x5B, 0x3D, 0xF5), 1.8},  // the name
        {"no-such-icon", Qt::black, 1.8},         // drawn as "spark"
        {"spark", Qt::black, 1.8},
        {"mic", QColor::fromHslF(0.5, 0.5, 0.5), 1.8},  // not given as RGB
    };
    for (int round = 0; round < 2; ++round)  // the second round reads what the first kept
        for (const Look &look : looks)
            EXPECT_EQ(theme->iconSvg(QString::fromLatin1(look.name), look.color, look.stroke),
                      SolvaneIcon::svg(QString::fromLatin1(look.name), look.color, look.stroke))
                << look.name << " " << qPrintable(look.color.name()) << " " << look.stroke << " round " << round;
    theme.reset();
    container.dispose();
}

// An avatar's stored photo (base64) becomes a data URL naming its format,
// the common formats told by their first bytes, the others by the image
// readers; text that decodes but is no picture gives none.
TEST(ThemeFacade, AvatarPhotoUrlsNameTheFormat) {
    Container container;
    auto theme = std::make_unique<ThemeFacade>(container);
    const auto picture = [](const char *format) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    struct Case {
        const char *what;
        QByteArray bytes;
        QString format;  // empty: no URL
    };
    const QList<Case> cases{
        {"png", picture("PNG"), "png"},
        {"jpeg", picture("JPEG"), "jpeg"},
        // Qt writes no GIF: a 1 x 1 one, written out.
        {"gif",
         QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                    43),
         "gif"},
        {"bmp (by the readers)", picture("BMP"), "bmp"},
        {"png signature cut short", QByteArray("\x89PNG\r\n", 6), ""},
        {"text", QByteArray("just some words, not a picture at all"), ""},
    };
    for (const Case &c : cases) {
        if (c.bytes.isEmpty()) {
            ADD_FAILURE() << c.what << ": no bytes to test with";
            continue;
        }
        const QString base64 = QString::fromLatin1(c.bytes.toBase64());
        const QString expected =
            c.format.isEmpty() ? QString() : QStringLiteral("data:image/") + c.format + QStringLiteral(";base64,") + base64;
        EXPECT_EQ(theme->avatarPhotoUrl(base64), expected) << c.what;
    }
    EXPECT_EQ(theme->avatarPhotoUrl(QString()), QString());
    EXPECT_EQ(theme->avatarPhotoUrl(QStringLiteral("%%% not base64")), QString());
    theme.reset();
    container.dispose();
}

} // namespace theme_facade_test
