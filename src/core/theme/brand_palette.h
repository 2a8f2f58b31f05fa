#pragma once

#include <QRgb>

namespace corvanell::BrandPalette {

// The fixed brand palette (0xAARRGGBB).
inline constexpr QRgb ink = 0xFF15145A;       // text on light
inline constexpr QRgb cream = 0xFFFFFEF8;     // text on dark
inline constexpr QRgb violet = 0xFF5B3DF5;
inline constexpr QRgb sun = 0xFFFFD89E;
inline constexpr QRgb paper = 0xFFFAF6EC;
inline constexpr QRgb linen = 0xFFF5F0E6;
inline constexpr QRgb night = 0xFF0E0B36;
inline constexpr QRgb deepViolet = 0xFF2B1C8F;

} // namespace corvanell::BrandPalette
