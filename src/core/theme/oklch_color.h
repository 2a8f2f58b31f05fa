#pragma once

#include <QColor>
#include <QString>

namespace corvanell {

// OKLCH colours in sRGB.
class OklchColor {
public:
    // An opaque sRGB colour from OKLCH (lightness 0..1, chroma, hue in
    // degrees); out-of-gamut channels clamp to [0, 1].
    static QColor fromOklch(double lightness, double chroma, double hueDegrees);
};

// A hue in degrees from a fixed set of 15, stable for a given name.
int hueForName(const QString &name);

} // namespace corvanell
