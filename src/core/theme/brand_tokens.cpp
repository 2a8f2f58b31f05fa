/*
 * Derives translucent tokens from ink and white through withOpacity. Each is a function-local
 * static, so the returned reference stays valid until static destruction at exit.
 */
#include "core/theme/brand_tokens.h"

#include "core/theme/brand_palette.h"

namespace corvanell {

QColor BrandColors::withOpacity(QColor c, qreal opacity) {
    c.setAlphaF(float(qBound<qreal>(0, opacity, 1)));
    return c;
}

const QColor &BrandColors::textMuted() {
    static const QColor c = withOpacity(QColor::fromRgba(BrandPalette::ink), 0.65);
    return c;
}
const QColor &BrandColors::textFaint() {
    static const QColor c = withOpacity(QColor::fromRgba(BrandPalette::ink), 0.45);
    return c;
}
const QColor &BrandColors::line() {
    static const QColor c = withOpacity(QColor::fromRgba(BrandPalette::ink), 0.10);
    return c;
}
const QColor &BrandColors::textOnDark() {
    static const QColor c = withOpacity(Qt::white, 0.95);
    return c;
}
const QColor &BrandColors::textOnDarkMuted() {
    static const QColor c = withOpacity(Qt::white, 0.78);
    return c;
}
const QColor &BrandColors::lineDark() {
    static const QColor c = withOpacity(Qt::white, 0.10);
    return c;
}

} // namespace corvanell
