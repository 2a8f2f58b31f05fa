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
    if (!id.startsWith(QLatin1String("assets/")) || !id.endsWith(QLatin1String(".png")) ||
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

QImage BackdropImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const QString file = fileFor(id, requestedSize);
    if (file.isEmpty()) return {};
    // Sized from the picture itself, so either file gives the same size.
    const QSize wanted = coverSize(sizeOf(assetFile(id)), requestedSize);
    QImageReader reader(file);
    pngOnly(reader);
    if (reader.size() != wanted) reader.setScaledSize(wanted);
    const QImage image = reader.read();
    if (size) *size = image.size();
    return image;
}

void BackdropImageProvider::install(QQmlEngine &engine) {
    if (!engine.imageProvider(QLatin1String(kName))) engine.addImageProvider(QLatin1String(kName), new BackdropImageProvider);
}

} // namespace corvanell
