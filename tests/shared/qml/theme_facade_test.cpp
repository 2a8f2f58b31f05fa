#include "shared/qml/theme_facade.h"
#include "core/branding/solvane_icon.h"
#include "core/di/container.h"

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

} // namespace theme_facade_test
