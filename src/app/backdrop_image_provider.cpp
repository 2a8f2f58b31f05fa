/*
 * Serves the module's PNG assets to QML, decoded no larger than a request needs. An id is split
 * into asset and crop, the asset is mapped to a resource path, and a prescaled copy is read
 * instead when it has enough pixels. The target size comes from the full picture in both cases, so
 * a crop worked out against `decodedSize` fits whichever file is read.
 */
#include "app/backdrop_image_provider.h"

#include <QFileInfo>
#include <QImageReader>
#include <QQmlEngine>
#include <algorithm>
#include <cmath>

namespace corvanell {

namespace {
const QString kModuleRoot = QStringLiteral(":/qt/qml/Corvanell/");

// The picture's file in the module's resources, or empty when `id` names no
// PNG under the module's assets.
QString assetFile(const QString &id) {
    // A "?" is refused here, so an id that carries a crop must go through `splitCrop` first.
    // Refusing ".." keeps the path from climbing out of the assets folder.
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

// Asks the reader for the size alone, without decoding pixels; the result is invalid when the file
// cannot be read.
QSize sizeOf(const QString &file) {
    QImageReader reader(file);
    pngOnly(reader);
    return reader.size();
}

// "<asset>?crop=x,y,w,h": the asset and the crop (null without one).
QString splitCrop(const QString &id, QRect *crop) {
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    if (query < 0) return id;
    const QString params = id.mid(query + 1);
    if (params.startsWith(QLatin1String("crop="))) {
        const QStringList parts = params.mid(5).split(QLatin1Char(','));
        bool ok = parts.size() == 4;
        int v[4] = {};
        for (int i = 0; ok && i < 4; ++i) v[i] = parts[i].toInt(&ok);
        // A malformed crop, such as "crop=10,20,300" with three parts, leaves `crop` null, and the
        // whole picture is served.
        if (ok) *crop = QRect(v[0], v[1], v[2], v[3]);
    }
    return id.left(query);
}
} // namespace

BackdropImageProvider::BackdropImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QSize BackdropImageProvider::coverSize(QSize original, QSize requested) {
    if (original.isEmpty()) return original;
    const double kw = requested.width() > 0 ? double(requested.width()) / original.width() : 0;
    const double kh = requested.height() > 0 ? double(requested.height()) / original.height() : 0;
    // The larger ratio makes both sides reach the request: 4000x2000 asked for at 1000x1000 gives
    // 0.25 and 0.5, so the result is 2000x1000. A requested side of zero or less counts as 0 and
    // leaves the choice to the other.
    const double k = std::max(kw, kh);
    if (k <= 0 || k >= 1) return original;
    return {std::max(1, int(std::lround(original.width() * k))), std::max(1, int(std::lround(original.height() * k)))};
}

QString BackdropImageProvider::fileFor(const QString &id, QSize requested) {
    const QString file = assetFile(id);
    if (file.isEmpty()) return {};
    const QString smaller = prescaledFile(file);
    if (!QFileInfo::exists(smaller)) return file;
    // The copy must reach the wanted size on both sides, otherwise it would have to be enlarged
    // and look soft.
    const QSize wanted = coverSize(sizeOf(file), requested);
    const QSize available = sizeOf(smaller);
    return available.width() >= wanted.width() && available.height() >= wanted.height() ? smaller : file;
}

QRect BackdropImageProvider::visibleCrop(QSize decoded, QSizeF area, qreal alignment) {
    const QRect whole(QPoint(0, 0), decoded);
    if (decoded.isEmpty() || area.isEmpty()) return whole;
    // 2000x1000 shown in a 500x500 area gives k = 0.5 and a visible part of 1000x1000 starting at
    // x = 500. Rounding outwards plus one pixel, cut to the picture, makes it 499,0 with size
    // 1002x1000.
    const double k = std::max(area.width() / decoded.width(), area.height() / decoded.height());
    const double w = area.width() / k;
    const double h = area.height() / k;
    const double x = (decoded.width() - w) / 2;
    // Alignment -1 keeps the top, 0 the middle and 1 the bottom.
    const double y = (decoded.height() - h) * (std::clamp(alignment, -1.0, 1.0) + 1) / 2;
    const int left = int(std::floor(x)) - 1;
    const int top = int(std::floor(y)) - 1;
    const int right = int(std::ceil(x + w)) + 1;
    const int bottom = int(std::ceil(y + h)) + 1;
    // This QRect constructor takes an inclusive bottom-right corner, hence the minus one.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & whole;
}

QSize BackdropImageProvider::decodedSize(const QString &asset, QSize requested) {
    const QString file = assetFile(asset);
    return file.isEmpty() ? QSize() : coverSize(sizeOf(file), requested);
}

QImage BackdropImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    QRect crop;
    const QString asset = splitCrop(id, &crop);
    const QString file = fileFor(asset, requestedSize);
    if (file.isEmpty()) return {};
    // Sized from the picture itself, so either file gives the same size.
    const QSize wanted = coverSize(sizeOf(assetFile(asset)), requestedSize);
    QImageReader reader(file);
    pngOnly(reader);
    if (reader.size() != wanted) reader.setScaledSize(wanted);
    crop &= QRect(QPoint(0, 0), wanted);
    // The crop is in pixels of the scaled picture, so it is applied as the clip after scaling. One
    // that misses the picture is empty by now and is ignored.
    if (!crop.isEmpty() && crop.size() != wanted) reader.setScaledClipRect(crop);
    const QImage image = reader.read();
    if (size) *size = image.size();
    return image;
}

void BackdropImageProvider::install(QQmlEngine &engine) {
    // The engine takes ownership of the provider, and a second call leaves the first one in place.
    if (!engine.imageProvider(QLatin1String(kName))) engine.addImageProvider(QLatin1String(kName), new BackdropImageProvider);
}

} // namespace corvanell
