/*
 * Converts OKLCH to sRGB and maps names to hues from a fixed table. The two halves share no state,
 * and both give the same result for the same input.
 */
#include "core/theme/oklch_color.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace corvanell {

namespace {
double encodeSrgb(double x) {
    // Negative channels take the linear branch, so pow never sees a negative base; the clamp then
    // brings them to 0.
    const double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

QColor OklchColor::fromOklch(double L, double C, double hueDegrees) {
    const double h = hueDegrees * std::numbers::pi / 180.0;
    const double a = C * std::cos(h);
    const double b = C * std::sin(h);

    // From polar to a/b, then to cone responses, which are cubed to become linear before the
    // matrix below turns them into linear RGB. With L = 1 and C = 0 all three are 1 and the result
    // is white.
    const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
    const double l = l_ * l_ * l_;
    const double m = m_ * m_ * m_;
    const double s = s_ * s_ * s_;

    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;

    return QColor::fromRgbF(float(encodeSrgb(r)), float(encodeSrgb(g)), float(encodeSrgb(bl)), 1.0f);
}

int hueForName(const QString &name) {
    static constexpr std::array<int, 15> hues{255, 268, 280, 295, 320, 340, 8,  22,
                                              35,  50,  155, 170, 195, 215, 235};
    // 32-bit wrap on every step: unsigned arithmetic, read back as two's complement.
    std::uint32_t h = 0;
    for (const QChar unit : name) h = h * 31u + unit.unicode();
    // Widened to 64 bits before taking the magnitude, because the absolute value of the smallest
    // 32-bit integer does not fit in 32 bits. For "ab", h = 97 * 31 + 98 = 3105, and 3105 % 15 = 0
    // picks hue 255. Reordering or resizing the table changes the hues of existing names.
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(static_cast<std::int32_t>(h)));
    return hues[static_cast<std::size_t>(magnitude % 15)];
}

} // namespace corvanell
