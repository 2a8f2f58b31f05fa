/*
 * Checks the values the theme and branding code hands to the widgets: colours, text styles, width
 * classes, avatar initials, icon markup, relative times and fonts. Expected values are written out
 * by hand, except for the contrast ratio and the name hash, which the tests work out themselves to
 * compare with. Most tests call plain functions and need no set-up. The font tests differ: they
 * depend on the fonts installed on the machine, and what they register stays in the process-wide
 * font database for the tests that run after them.
 */
#include "core/branding/agent_avatar.h"
#include "core/branding/solvane_icon.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/brand_tokens.h"
#include "core/theme/oklch_color.h"
#include "core/theme/solvane_typography.h"
#include "core/theme/theme_mode.h"
#include "core/theme/width_class.h"
#include "core/utils/extensions.h"
#include "shared/widgets/avatar_widget.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace theme_test {

using namespace corvanell;

namespace {
// WCAG's contrast ratio of `foreground` (its alpha laid over `background`)
// against the opaque `background`.
double contrast(const QColor &foreground, const QColor &background) {
    // Undoes the sRGB gamma for a channel in 0..1. Dark values take the straight-line part: 0.03
    // gives 0.03 / 12.92, about 0.0023. Brighter ones take the power curve.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const auto luminance = [&](double r, double g, double b) {
        return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const double a = foreground.alphaF();
    // The overlay is mixed on the gamma-encoded channels, before they are made linear. White at
    // alpha 0.5 over black becomes 0.5 per channel, with a luminance of about 0.21.
    const double fg = luminance(foreground.redF() * a + background.redF() * (1 - a),
                                foreground.greenF() * a + background.greenF() * (1 - a),
                                foreground.blueF() * a + background.blueF() * (1 - a));
    const double bg = luminance(background.redF(), background.greenF(), background.blueF());
    // Taking the larger luminance as numerator makes the ratio the same whichever colour is
    // lighter. Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the highest possible; equal
    // colours give 1.
    return (std::max(fg, bg) + 0.05) / (std::min(fg, bg) + 0.05);
}
} // namespace

TEST(HueForName, TableEdgesAndWrapping) {
    EXPECT_EQ(hueForName(QString()), 255);
    // "A" is 65, and 65 mod 15 = 5, the sixth hue in the table below. The empty name hashes to 0
    // and so takes the first hue, 255.
    EXPECT_EQ(hueForName(QStringLiteral("A")), 340);
    // "ab": 97*31 + 98 = 3105; 3105 mod 15 = 0.
    EXPECT_EQ(hueForName(QStringLiteral("ab")), 255);
    // A long name wraps on every step; compare against a 32-bit signed model.
    const QString longName = QStringLiteral("Quartermaster of the Northern Constellation Fleet");
    qint32 h = 0;
    // Multiplies as unsigned because signed overflow is undefined in C++; the cast back to qint32
    // restores the sign that the 32-bit result carries into the next step.
    for (QChar u : longName) h = qint32(quint32(h) * 31u + u.unicode());
    // Widened to 64 bits before the sign is dropped, since the absolute value of the lowest 32-bit
    // number does not fit in 32 bits.
    const qint64 mag = qAbs(qint64(h));
    // A second copy of the hue table, in order. A change to the hues or to their number has to be
    // made here too, as the index is the hash modulo 15.
    const int table[] = {255, 268, 280, 295, 320, 340, 8, 22, 35, 50, 155, 170, 195, 215, 235};
    EXPECT_EQ(hueForName(longName), table[mag % 15]);
    EXPECT_EQ(hueForName(longName), hueForName(QString(longName)));
}

TEST(Oklch, BlackWhiteAndClamping) {
    EXPECT_EQ(OklchColor::fromOklch(0, 0, 0).rgba(), 0xFF000000u);
    EXPECT_EQ(OklchColor::fromOklch(1, 0, 0).rgba(), 0xFFFFFFFFu);
    // Chroma 0.5 at this lightness has no sRGB equivalent, so the unclamped channels would leave
    // 0..1. The loop below checks that each one was brought back into range.
    const QColor wild = OklchColor::fromOklch(0.9, 0.5, 30);  // far out of gamut
    EXPECT_EQ(wild.alpha(), 255);
    for (float c : {wild.redF(), wild.greenF(), wild.blueF()}) {
        EXPECT_GE(c, 0.f);
        EXPECT_LE(c, 1.f);
    }
    // The result has to be stored as RGB, whatever colour model it was computed from.
    EXPECT_EQ(OklchColor::fromOklch(0.5, 0, 0).spec(), QColor::Rgb);
}

TEST(SolvaneType, StylesAndDisplayDefaults) {
    const TextStyle lg = SolvaneType::lg(Qt::red);
    EXPECT_EQ(lg.family, QStringLiteral("Inter"));
    EXPECT_EQ(lg.size, 16);
    EXPECT_EQ(lg.weight, 600);
    EXPECT_DOUBLE_EQ(lg.letterSpacing, -0.24);
    EXPECT_DOUBLE_EQ(lg.lineHeightPixels(), 22);
    EXPECT_EQ(lg.color, QColor(Qt::red));
    EXPECT_EQ(SolvaneType::eyebrow().family, QStringLiteral("JetBrains Mono"));

    // Display text is italic unless told otherwise, and its letter spacing is negative: -1.0 at
    // size 40, a fortieth of the size.
    const TextStyle d = SolvaneType::display(Qt::black, 40);
    EXPECT_TRUE(d.italic);
    EXPECT_EQ(d.weight, 500);
    EXPECT_DOUBLE_EQ(d.height, 1.05);
    EXPECT_DOUBLE_EQ(d.letterSpacing, -1.0);
    EXPECT_EQ(d.family, QStringLiteral("Fraunces"));
    const TextStyle upright = SolvaneType::display(Qt::black, 26, {.italic = false});
    EXPECT_FALSE(upright.italic);
    // An unknown style name yields an empty result, not a default style, so callers have to test
    // it before use.
    EXPECT_FALSE(SolvaneType::byName(QStringLiteral("nope")));
}

// Every text style, and the primary colour, reads on the page at WCAG AA
// (4.5:1) in both themes; so does text on the primary colour. The dark
// theme's page is the darker one.
TEST(AppTheme, TextAndPrimaryColoursReadOnThePageInBothThemes) {
    for (const AppTheme &theme : {AppTheme::light(), AppTheme::dark()}) {
        SCOPED_TRACE(theme.isDark ? "dark" : "light");
        // Walks the slot names the text theme itself reports, so a slot added to that list is
        // checked for contrast without a change here.
        for (const QString &slot : TextTheme::slotNames()) {
            const std::optional<TextStyle> style = theme.textTheme.slot(slot);
            // Stops the test when a listed name has no style, because the next line dereferences
            // the optional.
            ASSERT_TRUE(style) << slot.toStdString();
            EXPECT_GE(contrast(style->color, theme.pageBackground), 4.5) << slot.toStdString();
        }
        EXPECT_GE(contrast(theme.primary, theme.pageBackground), 4.5);
        EXPECT_GE(contrast(theme.onPrimary, theme.primary), 4.5);
        EXPECT_GE(contrast(theme.topBar.foreground, theme.topBar.background), 4.5);
    }
    EXPECT_LT(AppTheme::dark().pageBackground.lightnessF(), AppTheme::light().pageBackground.lightnessF());
}

TEST(AppTheme, TextThemesAndKeyTokens) {
    const AppTheme light = AppTheme::light(), dark = AppTheme::dark();
    EXPECT_EQ(light.card.radius, 20);
    EXPECT_EQ(dark.card.radius, 12);
    // The light theme carries a value for `fab` and the dark theme has none, so code that reads it
    // must handle the empty case.
    EXPECT_TRUE(light.fab.has_value());
    EXPECT_FALSE(dark.fab.has_value());
    EXPECT_EQ(light.textTheme.bodyMedium.color, BrandColors::textMuted());
    EXPECT_EQ(dark.textTheme.bodyMedium.color, BrandColors::textOnDarkMuted());
    EXPECT_EQ(light.textTheme.displayMedium.size, 32);
    EXPECT_EQ(light.textTheme.labelSmall.family, QStringLiteral("JetBrains Mono"));
}

TEST(ThemeMode, StartsAtSystemAndFollowsChoice) {
    ThemeModeState s;
    // The test asks isDark() only after an explicit choice, and checks just the mode itself while
    // it is still `system`.
    EXPECT_EQ(s.mode(), ThemeModeState::system);
    s.setMode(ThemeModeState::dark);
    EXPECT_TRUE(s.isDark());
    s.setMode(ThemeModeState::light);
    EXPECT_FALSE(s.isDark());
}

TEST(WidthClass, Boundaries) {
    // Each lower bound belongs to the wider class: 600 is already tablet and 1100 already desktop,
    // so the pairs sit on either side of each step.
    EXPECT_EQ(widthClassFor(599), WidthClass::mobile);
    EXPECT_EQ(widthClassFor(600), WidthClass::tablet);
    EXPECT_EQ(widthClassFor(1099), WidthClass::tablet);
    EXPECT_EQ(widthClassFor(1100), WidthClass::desktop);
    // The same width of 1100 gives different pictures for the backdrop and the hero. Comparing
    // only the end of the path leaves the folder free to change.
    EXPECT_TRUE(backdropAssetFor(1100).endsWith("bg-desktop-wide.png"));
    EXPECT_TRUE(heroAssetFor(true, 1100).endsWith("bg-desktop.png"));
    EXPECT_TRUE(heroAssetFor(false, 300).endsWith("bg-linen-banner.png"));
}

TEST(AgentAvatar, InitialsRingAndFontSize) {
    const struct {
        const char *name, *initials;
    } cases[] = {{"   ", "?"}, {"", "?"}, {"nova", "NO"}, {"Nova Prime", "NP"},
                 {"x", "X"},   {"  nova   prime  ", "NP"}, {"ada\tlovelace", "AL"}};
    // Two words give the first letter of each, one word gives its first two letters, and a blank
    // name gives "?". Runs of spaces and tabs count as one separator, and outer spaces are
    // ignored.
    for (const auto &c : cases)
        EXPECT_EQ(AgentAvatar::initialsFrom(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    // The ring steps up just above 32, so 32 itself still gets the thinner one.
    EXPECT_EQ(AgentAvatar::ringWidth(32), 2.0);
    EXPECT_EQ(AgentAvatar::ringWidth(33), 2.5);
    // The size before it is made whole stands at the end of the line: 18.4 is 0.46 of 40 for one
    // initial, 14.4 is 0.36 of 40 for two.
    EXPECT_EQ(AgentAvatar::initialsFontSize(QStringLiteral("X"), 40), 18);   // 18.4
    EXPECT_EQ(AgentAvatar::initialsFontSize(QStringLiteral("NP"), 40), 14);  // 14.4
    // Each status shows in a colour of its own.
    const QSet<QRgb> statuses{AgentAvatar::statusColor(AgentAvatar::Status::online).rgba(),
                              AgentAvatar::statusColor(AgentAvatar::Status::idle).rgba(),
                              AgentAvatar::statusColor(AgentAvatar::Status::offline).rgba()};
    EXPECT_EQ(statuses.size(), 3);
    const auto disc = AgentAvatar::disc(hueForName(QStringLiteral("Nova")));
    EXPECT_GT(disc.highlight.lightnessF(), disc.base.lightnessF());
    EXPECT_LT(disc.shade.lightnessF(), disc.base.lightnessF());
}

TEST(AvatarWidget, InitialsColourAndPhoto) {
    EXPECT_EQ(AvatarWidget::initials(QStringLiteral("  ")), QStringLiteral("?"));
    // Unlike AgentAvatar, which makes "NO" of the same name, this widget takes one letter from a
    // single word. With three words it stops after two letters.
    EXPECT_EQ(AvatarWidget::initials(QStringLiteral("nova")), QStringLiteral("N"));
    EXPECT_EQ(AvatarWidget::initials(QStringLiteral("nova  prime x")), QStringLiteral("NP"));
    // Names spread over the palette, each colour opaque.
    QSet<QRgb> colours;
    for (int i = 0; i < 40; ++i) {
        const QColor c = AvatarWidget::color(QStringLiteral("agent %1").arg(i));
        EXPECT_EQ(c.alpha(), 255);
        colours.insert(c.rgba());
    }
    // A loose lower bound: it catches a hash that sends nearly all names to one colour without
    // fixing the palette or its size.
    EXPECT_GE(colours.size(), 4);
    EXPECT_EQ(AvatarWidget::color(QStringLiteral("abc")), AvatarWidget::color(QStringLiteral("abc")));
    // A colour passed in wins over the one derived from the name.
    EXPECT_EQ(AvatarWidget::color(QStringLiteral("abc"), Qt::green), QColor(Qt::green));
    EXPECT_NE(AvatarWidget::nameHash(QString()), 0u);
    EXPECT_FALSE(AvatarWidget::decodedPhoto(QString()));
    // Text that is not valid base64 yields no photo, just as an empty string does, so the caller
    // can fall back to initials.
    EXPECT_FALSE(AvatarWidget::decodedPhoto(QStringLiteral("not base64 at all!")));
    EXPECT_EQ(*AvatarWidget::decodedPhoto(QStringLiteral("aGVsbG8=")), QByteArray("hello"));
}

TEST(SolvaneIcon, FallbackAndColour) {
    const QString unknown = SolvaneIcon::svg(QStringLiteral("no-such-icon"), Qt::black, 2);
    // An unknown name draws the "spark" icon. The path checked next proves that both sides are
    // that drawing and not two equal empty strings.
    EXPECT_EQ(unknown, SolvaneIcon::svg(QStringLiteral("spark"), Qt::black, 2));
    EXPECT_TRUE(unknown.contains(QStringLiteral("M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z")));
    // The alpha of 140 is dropped: the hex form holds red, green and blue only, in lower case.
    EXPECT_EQ(SolvaneIcon::colorHex(QColor(255, 255, 255, 140)), QStringLiteral("#ffffff"));
    EXPECT_EQ(SolvaneIcon::colorHex(QColor(0x5B, 0x3D, 0xF5)), QStringLiteral("#5b3df5"));
    const QString grid = SolvaneIcon::svg(QStringLiteral("grid"), Qt::red, 1.5);
    EXPECT_EQ(grid.count(QStringLiteral("<rect")), 4);
    EXPECT_TRUE(grid.contains(QStringLiteral("stroke-width=\"1.5\"")));
    EXPECT_TRUE(grid.contains(QStringLiteral("fill=\"none\"")));
}

TEST(TimeAgo, Table) {
    // A fixed "now" is passed in, so the results do not depend on when the test runs.
    const QDateTime now(QDate(2025, 6, 15), QTime(12, 0));
    // Units are cut, not rounded: 86399 seconds is one short of a day and reads 23h. Months start
    // above 30 days and years above 365, so 365 days is 365 / 30 = 12 months, while 366 is 1 year.
    // A time in the future reads "just now".
    const struct {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {400LL * 86400, "1y ago"}, {731LL * 86400, "2y ago"}, {366LL * 86400, "1y ago"},
        {365LL * 86400, "12mo ago"}, {31LL * 86400, "1mo ago"}, {30LL * 86400, "30d ago"},
        {86400, "1d ago"}, {86399, "23h ago"}, {90 * 60, "1h ago"}, {59 * 60, "59m ago"},
        {60, "1m ago"}, {59, "just now"}, {0, "just now"}, {-3600, "just now"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateTimeExtensions::timeAgo(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text))
            << c.secondsAgo;
}

// What the installed font packages (fonts-inter, fonts-jetbrains-mono, set up
// by scripts/setup) hold, by family, weight and style.
TEST(AppFonts, SystemFacesAreFoundByFamilyWeightAndStyle) {
    const struct {
        const char *family;
        QFont::Weight weight;
        bool italic;
        bool installed;
    } cases[] = {
        {"Inter", QFont::Normal, false, true},
        {"Inter", QFont::Medium, true, true},
        {"Inter", QFont::DemiBold, false, true},
        {"inter", QFont::Bold, false, true},  // families match without case
        {"JetBrains Mono", QFont::Medium, false, true},
        {"JetBrains Mono", QFont::Black, false, false},  // its heaviest is ExtraBold
        {"Fraunces", QFont::Normal, false, false},       // bundled only
        {"No Such Family", QFont::Normal, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(systemHasFace({QString::fromLatin1(c.family), c.weight, c.italic}), c.installed)
            << c.family << " " << c.weight << (c.italic ? " italic" : "");
}

namespace {
// Every face the theme uses resolves to that family, weight and style.
void expectFacesResolve(const QList<BundledFont> &fonts) {
    for (const BundledFont &font : fonts) {
        QFont f(font.face.family);
        f.setPixelSize(14);
        f.setWeight(font.face.weight);
        f.setItalic(font.face.italic);
        // QFont accepts any family and quietly substitutes another, so the request proves nothing.
        // QFontInfo reports the font that was really matched.
        const QFontInfo info(f);
        EXPECT_EQ(info.family(), font.face.family) << font.file.toStdString();
        EXPECT_EQ(info.weight(), font.face.weight) << font.file.toStdString();
        EXPECT_EQ(info.italic(), font.face.italic) << font.file.toStdString();
    }
}
} // namespace

// A face the system has is served by the system's copy; only the others are
// registered from the bundled files. (A registered file also brings its
// style-named family, such as "Fraunces Medium".)
TEST(AppFonts, OnlyFacesTheSystemLacksAreRegistered) {
    const QList<BundledFont> bundled = bundledFonts();
    loadFontConfigurationInBackground();  // as main does; the check waits for it
    const QStringList families = registerAppFonts();
    // The second call has to return the same list as the first.
    EXPECT_EQ(registerAppFonts(), families);  // once per process
    // Collected by family, not by face: one missing weight is enough for its family to be expected
    // among the registered ones.
    QSet<QString> lacking;
    for (const BundledFont &font : bundled)
        if (!systemHasFace(font.face)) lacking.insert(font.face.family);
    // Compares both ways: a family that lacks a face must be registered, and a family the system
    // has in full must not be.
    for (const BundledFont &font : bundled)
        EXPECT_EQ(families.contains(font.face.family), lacking.contains(font.face.family)) << font.file.toStdString();
    // With the font packages installed by scripts/setup, Fraunces alone.
    if (!bundled.isEmpty()) {
        EXPECT_EQ(lacking, QSet<QString>{QStringLiteral("Fraunces")});
    }
    expectFacesResolve(bundled);
}

// A machine without the font packages still gets every brand face.
TEST(AppFonts, WithoutInstalledFacesEveryBundledFaceIsRegistered) {
    const QList<BundledFont> bundled = bundledFonts();
    // The predicate stands in for the system check and denies every face. registerAppFonts()
    // cannot be used for this, since it takes no predicate and repeats its first answer.
    const QStringList families = registerBundledFonts([](const FontFace &) { return false; });
    for (const BundledFont &font : bundled) EXPECT_TRUE(families.contains(font.face.family)) << font.file.toStdString();
    expectFacesResolve(bundled);
}

} // namespace theme_test
