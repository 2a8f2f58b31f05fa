#include "shared/qml/backdrop_image_provider.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QQmlEngine>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

namespace corvanell {

namespace {
const QString kModuleRoot = QStringLiteral(":/qt/qml/Corvanell/");

// The picture's file in the module's resources, or empty when `id` names no
// PNG under the module's assets.
QString assetFile(const QString &id) {
    if (id.contains(QLatin1Char('?')) ||!id.startsWith(QLatin1String("assets/")) || !id.endsWith(QLatin1String(".png")) ||
        id.contains(QLatin1String("..")))
        return {};
    return kModuleRoot + id;
}

QString prescaledFile(const QString &file) {
    const QFileInfo info(file);
    return info.path() + QStringLiteral("/prescaled/") + info.fileName();
}

// The PNG reader alone: no format detection, so no plugin is loaded.
void pngOnly(QImageReader &reader) {
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}

QSize sizeOf(const QString &file) {
    QImageReader reader(file);
    pngOnly(reader);
    return reader.size();
}

// Reading a part of a PNG at its own size, row by row, so only that part is
// ever held (Qt's reader cannot clip: it would decode the whole picture and
// copy the part). libpng reports errors by a long jump back to the setjmp
// in the function that called it, so those functions hold nothing that
// needs destroying.
void readFromDevice(png_structp png, png_bytep data, png_size_t length) {
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length)) png_error(png, "short read");
}

void quietWarning(png_structp, png_const_charp) {}

bool readPngHeader(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// The rows down to the part's last are read into `row`; the part's columns
// of its rows are copied to `out`, or, with `halve`, each 2 x 2 block of them
// is averaged into one pixel (a last odd column or row averages what it has),
// summed in `sums` as the rows go by.
bool readPngRows(png_structp png, png_infop info, png_bytep row, uchar *out, qsizetype outStride, const QRect *part,
                 bool halve, quint32 *sums) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_bgr(png);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_get_image_width(png, info) * 4) return false;
    const int outWidth = halve ? (part->width() + 1) / 2 : part->width();
    for (int y = 0; y <= part->bottom(); ++y) {
        png_read_row(png, row, nullptr);
        if (y < part->top()) continue;
        const png_bytep from = row + qsizetype(part->left()) * 4;
        const int partRow = y - part->top();
        if (!halve) {
            std::memcpy(out + partRow * outStride, from, size_t(part->width()) * 4);
            continue;
        }
        for (int x = 0; x < part->width(); ++x)
            for (int c = 0; c < 4; ++c) sums[(x / 2) * 4 + c] += from[x * 4 + c];
        const bool lastRow = y == part->bottom();
        if (partRow % 2 == 0 && !lastRow) continue;
        const int rows = partRow % 2 + 1;
        uchar *line = out + (partRow / 2) * outStride;
        for (int x = 0; x < outWidth; ++x) {
            const quint32 n = quint32(rows * std::min(2, part->width() - 2 * x));
            for (int c = 0; c < 4; ++c) line[x * 4 + c] = uchar((sums[x * 4 + c] + n / 2) / n);
        }
        std::fill(sums, sums + qsizetype(outWidth) * 4, 0u);
    }
    return true;
}

} // namespace

QImage BackdropImageProvider::readPart(const QString &file, const QRect &part, bool halve) {
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp *png;
        png_infop *info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};
    if (!info) return {};
    png_set_read_fn(png, static_cast<QIODevice *>(&device), readFromDevice);
    if (!readPngHeader(png, info)) return {};
    const int colorType = png_get_color_type(png, info);
    const QRect whole(0, 0, int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
    if (png_get_bit_depth(png, info) != 8 ||
        (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA) ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        png_get_valid(png, info, PNG_INFO_gAMA | PNG_INFO_cHRM | PNG_INFO_iCCP | PNG_INFO_sRGB | PNG_INFO_tRNS) ||
        !whole.contains(part))
        return {};
    const QSize size = halve ? QSize((part.width() + 1) / 2, (part.height() + 1) / 2) : part.size();
    QImage image(size, colorType == PNG_COLOR_TYPE_RGB ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (image.isNull()) return {};
    std::vector<png_byte> row(size_t(whole.width()) * 4);
    std::vector<quint32> sums(halve ? size_t(size.width()) * 4 : 0);
    if (!readPngRows(png, info, row.data(), image.bits(), image.bytesPerLine(), &part, halve, sums.data())) return {};
    return image;
}

namespace {

// "<asset>?crop=x,y,w,h[&half=1]": the asset, the crop (null without one)
// and whether the picture is wanted at half its resolution.
QString splitQuery(const QString &id, QRect *crop, bool *half) {
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    if (query < 0) return id;
    const QStringList params = id.mid(query + 1).split(QLatin1Char('&'));
    for (const QString &param : params) {
        if (param.startsWith(QLatin1String("crop="))) {
            const QStringList parts = param.mid(5).split(QLatin1Char(','));
            bool ok = parts.size() == 4;
            int v[4] = {};
            for (int i = 0; ok && i < 4; ++i) v[i] = parts[i].toInt(&ok);
            if (ok) *crop = QRect(v[0], v[1], v[2], v[3]);
        } else if (param == QLatin1String("half=1")) {
            *half = true;
        }
    }
    return id.left(query);
}
} // namespace

BackdropImageProvider::BackdropImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QSize BackdropImageProvider::coverSize(QSize original, QSize requested) {
    if (original.isEmpty()) return original;
    const double kw = requested.width() > 0 ? double(requested.width()) / original.width() : 0;
    const double kh = requested.height() > 0 ? double(requested.height()) / original.height() : 0;
    const double k = std::max(kw, kh);
    if (k <= 0 || k >= 1) return original;
    return {std::max(1, int(std::lround(original.width() * k))), std::max(1, int(std::lround(original.height() * k)))};
}

QString BackdropImageProvider::fileFor(const QString &id, QSize requested) {
    const QString file = assetFile(id);
    if (file.isEmpty()) return {};
    const QString smaller = prescaledFile(file);
    if (!QFileInfo::exists(smaller)) return file;
    const QSize wanted = coverSize(sizeOf(file), requested);
    const QSize available = sizeOf(smaller);
    return available.width() >= wanted.width() && available.height() >= wanted.height() ? smaller : file;
}

QRect BackdropImageProvider::visibleCrop(QSize decoded, QSizeF area, qreal alignment) {
    const QRect whole(QPoint(0, 0), decoded);
    if (decoded.isEmpty() || area.isEmpty()) return whole;
    const double k = std::max(area.width() / decoded.width(), area.height() / decoded.height());
    const double w = area.width() / k;
    const double h = area.height() / k;
    const double x = (decoded.width() - w) / 2;
    const double y = (decoded.height() - h) * (std::clamp(alignment, -1.0, 1.0) + 1) / 2;
    const int left = int(std::floor(x)) - 1;
    const int top = int(std::floor(y)) - 1;
    const int right = int(std::ceil(x + w)) + 1;
    const int bottom = int(std::ceil(y + h)) + 1;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & whole;
}

QSize BackdropImageProvider::decodedSize(const QString &asset, QSize requested) {
    const QString file = assetFile(asset);
    return file.isEmpty() ? QSize() : coverSize(sizeOf(file), requested);
}

QImage BackdropImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    QRect crop;
    bool half = false;
    const QString asset = splitQuery(id, &crop, &half);
    const QString file = fileFor(asset, requestedSize);
    if (file.isEmpty()) return {};
    // Sized from the picture itself, so either file gives the same size.
    const QSize wanted = coverSize(sizeOf(assetFile(asset)), requestedSize);
    QImageReader reader(file);
    pngOnly(reader);
    crop &= QRect(QPoint(0, 0), wanted);
    const bool part = !crop.isEmpty() && crop.size() != wanted;
    const QRect region = part ? crop : QRect(QPoint(0, 0), wanted);
    QImage image;
    if (reader.size() == wanted && (part || half)) image = readPart(file, region, half);
    if (image.isNull()) {
        if (reader.size() != wanted) reader.setScaledSize(wanted);
        if (part) reader.setScaledClipRect(crop);
        image = reader.read();
        if (half && !image.isNull())
            image = image.scaled((image.width() + 1) / 2, (image.height() + 1) / 2, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    }
    if (size) *size = image.size();
    return image;
}

void BackdropImageProvider::install(QQmlEngine &engine) {
    if (!engine.imageProvider(QLatin1String(kName))) engine.addImageProvider(QLatin1String(kName), new BackdropImageProvider);
}

} // namespace corvanell
