/*
 * Supplies one shared Inter text theme, built on first use, whose styles leave colour and line
 * height unset.
 */
#include "core/theme/app_typography.h"

#include "core/theme/solvane_typography.h"

namespace corvanell {

namespace {
TextStyle inter(qreal size, int weight, qreal spacing = 0) {
    TextStyle s;
    s.family = QString::fromLatin1(FontFamilies::sans);
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    return s;
}
} // namespace

const TextTheme &AppTypography::textTheme() {
    // Entries follow TextTheme's member order, from displayLarge to labelSmall. Each gives size,
    // weight and optional letter spacing, which is absolute and does not scale with size.
    static const TextTheme theme{
        inter(32, 700, -0.5), inter(28, 700, -0.25), inter(24, 600),
        inter(22, 600),       inter(20, 600),        inter(18, 600),
        inter(16, 600),       inter(14, 600),        inter(12, 600),
        inter(16, 400),       inter(14, 400),        inter(12, 400),
        inter(14, 500),       inter(12, 500),        inter(10, 500),
    };
    return theme;
}

} // namespace corvanell
