/*
 * Scales an image in two passes, rows then columns, since the cubic filter can be applied to each
 * axis separately. tapsFor works out once per axis which source pixels feed each output pixel and
 * with what weights; the passes then sum the channels in float and let pack round them to bytes.
 * The intermediate image has the output's width and the source's height, so the second pass reads
 * nothing from the source.
 */
#include "features/chat/services/image_resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvanell {

namespace {

// Weight at distance x: 1 at 0, 0 at 1 and from 2 on, but negative between 1 and 2 (-0.0625 at
// 1.5), so filtered sums can leave 0..255 and pack has to clamp them.
double cubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// The source pixels and weights that make one output pixel along an axis.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Halving 8 pixels to 4 gives scale 2 and support 4: output 0 is centred at 1.0, and its window is
// cut at the border to pixels 0 to 4.
std::vector<Taps> tapsFor(int inSize, int outSize) {
    const double scale = double(inSize) / outSize;
    const double widen = std::max(1.0, scale);
    const double support = 2.0 * widen;
    std::vector<Taps> out(outSize);
    for (int i = 0; i < outSize; ++i) {
        const double center = (i + 0.5) * scale;
        const int first = std::max(0, int(std::floor(center - support + 0.5)));
        const int last = std::min(inSize, int(std::floor(center + support + 0.5)));
        Taps &taps = out[i];
        taps.first = first;
        double total = 0;
        for (int j = first; j < last; ++j) {
            const double w = cubic((j - center + 0.5) / widen);
            taps.weights.push_back(float(w));
            total += w;
        }
        // A window cut at the border loses part of its weight; dividing by the total makes the
        // weights add up to 1 again, so flat areas keep their brightness up to the edge.
        if (total != 0)
            for (float &w : taps.weights) w = float(w / total);
    }
    return out;
}

// A premultiplied pixel from filtered channels: each clamped to 0..255 and
// the colours to at most the alpha.
QRgb pack(const std::array<float, 4> &sum, bool alpha) {
    const auto clamp = [](float v, int high) { return std::clamp(int(v + 0.5f), 0, high); };
    const int a = alpha ? clamp(sum[0], 255) : 255;
    return qRgba(clamp(sum[1], a), clamp(sum[2], a), clamp(sum[3], a), a);
}

void accumulate(std::array<float, 4> &sum, QRgb p, float w) {
    sum[0] += w * qAlpha(p);
    sum[1] += w * qRed(p);
    sum[2] += w * qGreen(p);
    sum[3] += w * qBlue(p);
}

} // namespace

QImage resizedCubic(const QImage &source, QSize size) {
    if (source.isNull() || size.isEmpty()) return {};
    const bool alpha = source.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // Premultiplied, a fully transparent pixel adds no colour to its neighbours, so outlines get
    // no fringe.
    const QImage in = source.convertToFormat(format);
    const int inW = in.width();
    const int inH = in.height();

    // Across the rows first, into an image as tall as the source.
    const std::vector<Taps> across = tapsFor(inW, size.width());
    QImage wide(size.width(), inH, format);
    if (wide.isNull()) return {};
    // Each source pixel feeds several outputs: unpack the row once.
    std::vector<std::array<float, 4>> channels(static_cast<size_t>(inW));
    for (int y = 0; y < inH; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(in.constScanLine(y));
        for (int x = 0; x < inW; ++x)
            channels[size_t(x)] = {float(qAlpha(src[x])), float(qRed(src[x])), float(qGreen(src[x])), float(qBlue(src[x]))};
        auto *dst = reinterpret_cast<QRgb *>(wide.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            std::array<float, 4> sum{};
            const Taps &taps = across[size_t(x)];
            const std::array<float, 4> *from = channels.data() + taps.first;
            for (size_t k = 0; k < taps.weights.size(); ++k) {
                const float w = taps.weights[k];
                for (int c = 0; c < 4; ++c) sum[c] += w * from[k][c];
            }
            dst[x] = pack(sum, alpha);
        }
    }

    // Then down the columns.
    const std::vector<Taps> down = tapsFor(inH, size.height());
    QImage out(size, format);
    if (out.isNull()) return {};
    std::vector<std::array<float, 4>> row(size_t(size.width()));
    for (int y = 0; y < size.height(); ++y) {
        // The sums are reused for each output row and must start at zero.
        std::fill(row.begin(), row.end(), std::array<float, 4>{});
        const Taps &taps = down[y];
        for (size_t k = 0; k < taps.weights.size(); ++k) {
            // Adding whole rows in turn walks memory in order; the row index stays below inH
            // because tapsFor limits its windows.
            const auto *src = reinterpret_cast<const QRgb *>(wide.constScanLine(taps.first + int(k)));
            const float w = taps.weights[k];
            for (int x = 0; x < size.width(); ++x) accumulate(row[size_t(x)], src[x], w);
        }
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) dst[x] = pack(row[x], alpha);
    }
    return out;
}

} // namespace corvanell
