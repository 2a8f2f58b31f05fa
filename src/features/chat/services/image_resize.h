#pragma once

#include <QImage>
#include <QSize>

namespace corvanell {

// `source` scaled to `size` with cubic interpolation (Keys, a = -0.5), the
// kernel widened by the scale factor when shrinking so fine detail averages
// out instead of aliasing. Filters in premultiplied alpha; the result is
// ARGB32_Premultiplied when the source has alpha, else RGB32. A null image
// when either size is empty.
QImage resizedCubic(const QImage &source, QSize size);

} // namespace corvanell
