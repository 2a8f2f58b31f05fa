/*
 * Draws an SVG, from a URL or given as text, as a QML item, and caches the rendered images for the
 * whole process. The setters load the bytes; paint() describes the wanted look as a VectorIconKey
 * and asks VectorIconCache for its image. The cache looks in memory, then in the store directory
 * if one is set, and renders only when both fail. The table and the directory are shared between
 * threads under one mutex, which is not held while reading or rendering.
 */
#include "shared/qml/vector_image.h"

#include "shared/qml/stored_picture.h"

#include <QCryptographicHash>

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace corvanell {

VectorImage::VectorImage(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void VectorImage::setSource(const QUrl &url) {
    // Setting the same URL again does not reread the file, even if its contents have changed.
    if (url == m_source) return;
    m_source = url;
    reload();
}

void VectorImage::setSvg(const QString &text) {
    if (text == m_svg) return;
    m_svg = text;
    reload();
}

void VectorImage::setTint(const QColor &c) {
    if (c == m_tint) return;
    m_tint = c;
    // Tinting happens at rendering, so the loaded bytes stay and a repaint is enough.
    Q_EMIT changed();
    update();
}

QByteArray VectorImage::read(const QUrl &source, const QString &svg) {
    // Inline text wins over a URL when both are set; paint() builds its key by the same rule.
    if (!svg.isEmpty()) return svg.toUtf8();
    if (!source.isValid()) return {};
    // "qrc:/icons/a.svg" becomes ":/icons/a.svg", the form QFile knows. A URL without a scheme,
    // such as "icons/a.svg", has no local file and is tried as a plain path below.
    QString path = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toLocalFile();
    if (path.isEmpty()) path = source.toString();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void VectorImage::reload() {
    m_data = read(m_source, m_svg);
    Q_EMIT changed();
    update();
}

void VectorImage::paint(QPainter *painter) {
    if (m_data.isEmpty() || width() <= 0 || height() <= 0) return;
    VectorIconKey key;
    if (m_svg.isEmpty())
        key.source = m_source.toString();
    else
        key.svg = m_svg;
    key.size = QSizeF(width(), height());
    key.devicePixelRatio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    key.tinted = m_tint.isValid();
    // Zero when untinted, so that all untinted looks of one icon share an entry.
    key.tint = key.tinted ? m_tint.rgba() : 0;
    const QImage image = VectorIconCache::image(key, m_data);
    if (!image.isNull()) painter->drawImage(QRectF(0, 0, width(), height()), image);
}

namespace {

// Icons are small; a process draws a few dozen looks of them.
constexpr qsizetype kMaxIcons = 256;
// Compared with the area in device pixels: a 24 x 24 icon at ratio 2 has 2304 pixels and is kept,
// a 100 x 100 picture has 10000 and is not.
constexpr qsizetype kMaxKeptPixels = 96 * 96;

QMutex &iconMutex() {
    static QMutex mutex;
    return mutex;
}

// Hold iconMutex() while using this table or iconStoreDirectory().
QHash<VectorIconKey, QImage> &icons() {
    static QHash<VectorIconKey, QImage> cache;
    return cache;
}

QString &iconStoreDirectory() {
    static QString path;
    return path;
}

// How icons are rendered: a change to render() changes this, so that no
// icon stored by an older making is read back.
constexpr quint32 kIconMakingVersion = 1;

// The pixel size render() gives `key`'s icon.
QSize renderedSize(const VectorIconKey &key) {
    // Rounds up so that no part of a pixel is cut off: 17 at ratio 1.25 is 21.25, so 22. A stored
    // picture is accepted only at this size, so render() must use it too.
    const qreal dpr = key.devicePixelRatio > 0 ? key.devicePixelRatio : 1.0;
    return QSize(qCeil(key.size.width() * dpr), qCeil(key.size.height() * dpr));
}

QImage render(const VectorIconKey &key, const QByteArray &data) {
    const qreal width = key.size.width(), height = key.size.height();
    // Written as !(x > 0) so that NaN is refused too.
    if (data.isEmpty() || !(width > 0) || !(height > 0) || width > 4096 || height > 4096) return {};
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) return {};
    const qreal dpr = key.devicePixelRatio > 0 ? key.devicePixelRatio : 1.0;
    QSizeF box = renderer.defaultSize();
    if (box.isEmpty()) box = key.size;
    // Fits the drawing into the item with its proportions kept, then centres it: a 48 x 24 SVG in
    // a 24 x 24 item becomes 24 x 12, placed 6 down.
    box.scale(width, height, Qt::KeepAspectRatio);
    const QRectF target((width - box.width()) / 2, (height - box.height()) / 2, box.width(), box.height());

    QImage image(renderedSize(key), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that painting uses the item's units; otherwise the drawing
    // would fill only a corner at ratio 2.
    image.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, target);
    if (key.tinted) {
        // SourceIn keeps the alpha already drawn and replaces the colour, so smooth edges survive:
        // a half-covered pixel becomes the tint at half strength.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, width, height), QColor::fromRgba(key.tint));
    }
    return image;
}

} // namespace

size_t qHash(const VectorIconKey &key, size_t seed) {
    // tinted is hashed beside tint because a fully transparent black tint is also 0, yet looks
    // different from no tint.
    return qHashMulti(seed, key.source, key.svg, key.size.width(), key.size.height(), key.devicePixelRatio, key.tint,
                      key.tinted);
}

QImage VectorIconCache::image(const VectorIconKey &key, const QByteArray &data) {
    {
        QMutexLocker lock(&iconMutex());
        const auto it = icons().constFind(key);
        if (it != icons().constEnd()) return *it;
    }
    // Rendered outside the lock: a warm-up thread may be rendering others.
    // An icon stored by an earlier process is read back instead.
    const QByteArray bytes = data.isEmpty() ? VectorImage::read(QUrl(key.source), key.svg) : data;
    // Stays empty without a store directory, and then both the read and the store below return at
    // once.
    QString stored;
    {
        // Taken for storedFileName(), which reads the directory without locking; the mutex is not
        // recursive, so it must not lock by itself.
        QMutexLocker lock(&iconMutex());
        if (!iconStoreDirectory().isEmpty()) stored = storedFileName(key, bytes);
    }
    QImage made = readStoredPicture(stored, renderedSize(key), kIconMakingVersion);
    if (!made.isNull()) {
        // The file does not record the ratio; setting it makes a stored image equal to a rendered
        // one.
        made.setDevicePixelRatio(key.devicePixelRatio > 0 ? key.devicePixelRatio : 1.0);
    } else {
        made = render(key, bytes);
        storePicture(stored, made, kIconMakingVersion);
    }
    // Only icons are kept; a large picture costs more memory than drawing.
    if (made.isNull() || qsizetype(made.width()) * made.height() > kMaxKeptPixels) return made;
    QMutexLocker lock(&iconMutex());
    if (icons().size() >= kMaxIcons) icons().clear();
    // Two threads may have made the same icon meanwhile; the later insert replaces the earlier
    // with an equal picture.
    return *icons().insert(key, made);
}

void VectorIconCache::setStoreDirectory(const QString &path) {
    QMutexLocker lock(&iconMutex());
    // Affects later misses only; icons already in memory stay.
    iconStoreDirectory() = path;
}

QString VectorIconCache::storedFileName(const VectorIconKey &key, const QByteArray &data) {
    if (iconStoreDirectory().isEmpty() || data.isEmpty()) return {};
    // Named by everything the picture depends on, the SVG's bytes included
    // (an asset may change from one version of the app to the next).
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.source.toUtf8());
    // The zero byte keeps neighbouring fields apart: without it "ab" then "c" would hash like "a"
    // then "bc".
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(key.svg.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(key.size.width())
                     .arg(key.size.height())
                     .arg(key.devicePixelRatio)
                     .arg(key.tint, 8, 16, QLatin1Char('0'))
                     .arg(key.tinted)
                     .toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(data);
    return iconStoreDirectory() + QStringLiteral("/icon-") + QString::fromLatin1(hash.result().toHex());
}

QList<VectorIconKey> VectorIconCache::keys() {
    // The list is a copy, so callers can walk it without the lock.
    QMutexLocker lock(&iconMutex());
    return icons().keys();
}

int VectorIconCache::size() {
    QMutexLocker lock(&iconMutex());
    return int(icons().size());
}

void VectorIconCache::clear() {
    QMutexLocker lock(&iconMutex());
    // Empties memory only: stored files remain and are read back on the next miss.
    icons().clear();
}

} // namespace corvanell
