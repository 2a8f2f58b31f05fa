/*
 * Produces the brand text styles as values, with the caller's colour passed straight through. The
 * fixed styles go through make, which takes line height in pixels, while display computes its
 * spacing from the requested size. byName reaches the fixed styles through a table of function
 * pointers.
 */
#include "core/theme/solvane_typography.h"

namespace corvanell {

namespace {
TextStyle make(const char *family, qreal size, int weight, qreal spacing, qreal lineHeight, QColor c) {
    TextStyle s;
    s.family = QString::fromLatin1(family);
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    // TextStyle stores line height as a ratio, so the pixel value is divided by the size: 14 over
    // 11 gives about 1.27 for xsMono. The size must not be zero.
    s.height = lineHeight / size;
    s.color = c;
    return s;
}
} // namespace

// Arguments are family, size, weight, letter spacing, line height and colour. Spacing is absolute,
// so changing a size here calls for a new spacing value too.
TextStyle SolvaneType::xsMono(QColor c) { return make(FontFamilies::mono, 11, 500, 0.44, 14, c); }
TextStyle SolvaneType::eyebrow(QColor c) { return make(FontFamilies::mono, 9, 500, 1.62, 14, c); }
TextStyle SolvaneType::sm(QColor c) { return make(FontFamilies::sans, 12, 500, -0.06, 16, c); }
TextStyle SolvaneType::base(QColor c) { return make(FontFamilies::sans, 13, 500, -0.065, 18, c); }
TextStyle SolvaneType::md(QColor c) { return make(FontFamilies::sans, 14, 500, -0.14, 20, c); }
TextStyle SolvaneType::lg(QColor c) { return make(FontFamilies::sans, 16, 600, -0.24, 22, c); }
TextStyle SolvaneType::xl(QColor c) { return make(FontFamilies::sans, 20, 600, -0.4, 26, c); }
TextStyle SolvaneType::h1Mobile(QColor c) { return make(FontFamilies::sans, 28, 600, -0.7, 34, c); }
TextStyle SolvaneType::h1Desktop(QColor c) { return make(FontFamilies::sans, 40, 600, -1.2, 46, c); }

TextStyle SolvaneType::display(QColor color, qreal size, DisplayOptions o) {
    TextStyle s;
    s.family = QString::fromLatin1(FontFamilies::display);
    s.size = size;
    // Only unset options fall back to defaults; an explicit false for italic or 0 for spacing is
    // kept. At size 40 the default spacing is -0.025 * 40 = -1 pixel.
    s.weight = o.weight.value_or(500);
    s.italic = o.italic.value_or(true);
    s.height = o.height.value_or(1.05);
    s.letterSpacing = o.letterSpacing.value_or(-0.025 * size);
    s.color = color;
    return s;
}

std::optional<TextStyle> SolvaneType::byName(const QString &name, QColor c) {
    using Fn = TextStyle (*)(QColor);
    // The table is built once, on the first call. display is absent since its signature also needs
    // a size, so asking for "display" returns nullopt. Lookup is case-sensitive, and a new fixed
    // style must be added here to be found by name.
    static const QHash<QString, Fn> styles{
        {QStringLiteral("xsMono"), &xsMono},     {QStringLiteral("eyebrow"), &eyebrow},
        {QStringLiteral("sm"), &sm},             {QStringLiteral("base"), &base},
        {QStringLiteral("md"), &md},             {QStringLiteral("lg"), &lg},
        {QStringLiteral("xl"), &xl},             {QStringLiteral("h1Mobile"), &h1Mobile},
        {QStringLiteral("h1Desktop"), &h1Desktop},
    };
    const auto it = styles.constFind(name);
    if (it == styles.constEnd()) return std::nullopt;
    return (*it)(c);
}

} // namespace corvanell
