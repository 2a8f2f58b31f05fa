#pragma once

#include <QString>

namespace corvanell {

// Window-width classes in logical pixels: below 600, 600 to below 1100,
// and 1100 and wider.
enum class WidthClass { mobile, tablet, desktop };

WidthClass widthClassFor(qreal width);
QString widthClassName(WidthClass c);  // "mobile", "tablet", "desktop"

// The dark backdrop photograph of the sign-in screens for a width.
QString backdropAssetFor(qreal width);
// The hero banner's background image for a tone ("light", "dark") and width.
QString heroAssetFor(bool darkTone, qreal width);

} // namespace corvanell
