/*
 * Builds the light and dark themes as plain values, a fresh one on each call. Both take their text
 * slots from buildSolvaneTextTheme, which picks a main and a muted colour for the brightness and
 * applies them to the brand styles. Component settings are filled by position, so their values
 * must follow the member order in the header.
 */
#include "core/theme/app_theme.h"

#include "core/theme/app_typography.h"
#include "core/theme/brand_palette.h"
#include "core/theme/brand_tokens.h"
#include "core/theme/solvane_typography.h"

namespace corvanell {

namespace {
// Keeps the alpha byte, so every literal needs its leading FF: 0x005B3DF5 would come out fully
// transparent.
QColor rgb(QRgb v) { return QColor::fromRgba(v); }
} // namespace

TextTheme buildSolvaneTextTheme(bool dark) {
    const QColor main = rgb(dark ? BrandPalette::cream : BrandPalette::ink);
    const QColor muted = dark ? BrandColors::textOnDarkMuted() : BrandColors::textMuted();
    // Filled in TextTheme's member order, three sizes per row: display, headline, title, body,
    // label. Swapping two entries still compiles but restyles the wrong slots. Only bodyMedium,
    // bodySmall and labelSmall take the muted colour.
    return TextTheme{
        SolvaneType::display(main, 40), SolvaneType::display(main, 32), SolvaneType::display(main, 24),
        SolvaneType::h1Desktop(main),   SolvaneType::h1Mobile(main),    SolvaneType::xl(main),
        SolvaneType::lg(main),          SolvaneType::md(main),          SolvaneType::sm(main),
        SolvaneType::md(main),          SolvaneType::base(muted),       SolvaneType::sm(muted),
        SolvaneType::md(main),          SolvaneType::sm(main),          SolvaneType::xsMono(muted),
    };
}

AppTheme AppTheme::light() {
    AppTheme t;
    t.isDark = false;
    t.primary = rgb(0xFF5B3DF5);
    t.onPrimary = Qt::white;
    t.secondary = rgb(0xFFFFD89E);
    t.onSecondary = rgb(0xFF15145A);
    t.error = rgb(0xFFE17055);
    t.onError = Qt::white;
    t.surface = rgb(0xFFFAF6EC);
    t.onSurface = rgb(0xFF15145A);
    t.primaryContainer = rgb(0xFFD7C2FF);
    t.secondaryContainer = rgb(0xFFFFF2B8);
    t.background = Qt::white;
    t.onBackground = Qt::black;
    t.pageBackground = rgb(0xFFF5F0E6);
    t.textTheme = buildSolvaneTextTheme(false);
    // Background and tint are the same colour, and the title style carries the foreground colour
    // itself, so a new foreground must be changed in both places.
    t.topBar = {rgb(0xFFF5F0E6), rgb(0xFFF5F0E6), rgb(0xFF15145A), 0, false,
                SolvaneType::lg(rgb(0xFF15145A))};
    t.card = {rgb(0xFFFAF6EC), rgb(0xFFFAF6EC), 0, 20, 1, BrandColors::line()};
    t.input = {rgb(0xFFF8F4EB), 16, 12, 12, 2, rgb(0xFF6C5CE7)};
    // The numbers are radius 12, elevation 0, then padding 24 across and 12 down. The label style
    // comes from the colourless AppTypography theme, so it brings no text colour of its own.
    t.filledButton = {rgb(0xFF6C5CE7), Qt::white, 12, 0, 24, 12, AppTypography::textTheme().labelLarge};
    t.fab = Fab{Qt::white, rgb(0xFF6C5CE7), 16};
    return t;
}

AppTheme AppTheme::dark() {
    AppTheme t;
    t.isDark = true;
    t.primary = rgb(0xFFFFD89E);
    t.onPrimary = rgb(0xFF15145A);
    t.secondary = rgb(0xFF5B3DF5);
    t.onSecondary = rgb(0xFFFFFEF8);
    t.error = rgb(0xFFE17055);
    t.onError = Qt::white;
    t.surface = rgb(0xFF2B1C8F);
    t.onSurface = rgb(0xFFFFFEF8);
    t.primaryContainer = rgb(0xFF2B1C8F);
    t.secondaryContainer = rgb(0xFF2B1C8F);
    t.background = rgb(0xFF121212);
    t.onBackground = Qt::white;
    t.pageBackground = rgb(0xFF0E0B36);
    t.textTheme = buildSolvaneTextTheme(true);
    t.topBar = {rgb(0xFF0E0B36), rgb(0xFF0E0B36), rgb(0xFFFFFEF8), 0, false,
                SolvaneType::lg(rgb(0xFFFFFEF8))};
    // The default QColor is invalid, which marks this card as having no surface tint.
    t.card = {rgb(0xFF16213E), QColor(), 0, 12, 1, rgb(0xFF0F3460)};
    t.input = {rgb(0xFF0F3460), 16, 12, 12, 2, rgb(0xFFA29BFE)};
    t.filledButton = {rgb(0xFFA29BFE), rgb(0xFF1A1A2E), 12, 0, 24, 12, std::nullopt};
    t.fab = std::nullopt;
    return t;
}

} // namespace corvanell
