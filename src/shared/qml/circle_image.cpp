#include "shared/qml/circle_image.h"

#include "core/utils/background.h"
#include "core/utils/detach.h"

#include <QCache>
#include <QFuture>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QtMath>
#include <qcoro/qcorosignal.h>

namespace corvanell {

size_t qHash(const CircleImage::Key &key, size_t seed) {
    return qHashMulti(seed, key.source, key.width, key.height, key.devicePixelRatio);
}

namespace {

// Circles kept for items made again (a list scrolled back), by their bytes:
// a 56 px avatar is about 12 KiB, so some hundreds fit. A source that gave
// no picture is kept too (as a null image), so it is not read again.
// Used on the UI thread only.
constexpr qsizetype kKeptKiB = 8 * 1024;

QCache<CircleImage::Key, QImage> &kept() {
    static QCache<CircleImage::Key, QImage> cache(kKeptKiB);
    return cache;
}

// Circles being made, so items over the same picture at the same size wait
// for one. UI thread only.
QHash<CircleImage::Key, QFuture<QImage>> &inProgress() {
    static QHash<CircleImage::Key, QFuture<QImage>> pending;
    return pending;
}

qsizetype costOf(const QImage &image) { return std::max<qsizetype>(1, image.sizeInBytes() / 1024); }

} // namespace

CircleImage::CircleImage(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void CircleImage::setSource(const QUrl &url) {
    if (url == m_source) return;
    m_source = url;
    // Another picture: the old one goes at once.
    setCircle({}, {});
    Q_EMIT sourceChanged();
    if (isComponentComplete()) refresh();
}

void CircleImage::componentComplete() {
    QQuickPaintedItem::componentComplete();
    refresh();
}

void CircleImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size() && isComponentComplete()) refresh();
}

void CircleImage::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickPaintedItem::itemChange(change, value);
    if ((change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) && isComponentComplete()) refresh();
}

void CircleImage::refresh() {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : qApp->devicePixelRatio();
    Key key{m_source, width(), height(), dpr};
    if (m_source.isEmpty() || !(key.width > 0) || !(key.height > 0)) {
        m_wanted = {};
        ++m_generation;  // what is being made is no longer wanted
        setLoading(false);
        setCircle({}, {});
        return;
    }
    if (key == m_wanted) return;  // shown, or being made
    m_wanted = key;
    const quint64 generation = ++m_generation;
    if (const QImage *circle = kept().object(key)) {
        setLoading(false);
        setCircle(*circle, QSizeF(key.width, key.height));
        return;
    }
    // Until the new one is ready, a circle of another size stays (drawn
    // scaled); one of another source was dropped with it.
    setLoading(true);
    detach(make(std::move(key), generation), "CircleImage");
}

QCoro::Task<> CircleImage::make(Key key, quint64 generation) {
    QPointer<CircleImage> self(this);
    QFuture<QImage> future;
    if (const auto pending = inProgress().constFind(key); pending != inProgress().cend()) {
        future = *pending;
    } else {
        future = startInBackground([source = key.source, size = QSizeF(key.width, key.height),
                                    dpr = key.devicePixelRatio] {
            return circle(load(source), size, dpr);
        });
        inProgress().insert(key, future);
    }
    // The result comes through the event loop even when the work is done
    // already, so an item never turns ready while it is being made.
    QFutureWatcher<QImage> watcher;
    auto finished = qCoro(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(future);
    co_await std::move(finished);
    const QImage circle = future.resultCount() > 0 ? future.result() : QImage();
    // Kept whether or not this item still wants it: the next one will.
    if (inProgress().remove(key)) kept().insert(key, new QImage(circle), costOf(circle));
    if (!self || self->m_generation != generation) co_return;
    self->setLoading(false);
    self->setCircle(circle, QSizeF(key.width, key.height));
}

void CircleImage::setCircle(const QImage &circle, QSizeF size) {
    const bool was = ready();
    m_circle = circle;
    m_circleSize = size;
    if (ready() != was) Q_EMIT readyChanged();
    update();
}

void CircleImage::setLoading(bool on) {
    if (on == m_loading) return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

QImage CircleImage::load(const QUrl &url) {
    if (url.isEmpty()) return {};
    if (url.scheme() == QLatin1String("data")) {
        // data:[<type>][;base64],<bytes>
        const QByteArray text = url.toEncoded();
        const qsizetype comma = text.indexOf(',');
        if (comma < 0) return {};
        const QByteArray header = text.left(comma);
        QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
        if (header.endsWith(";base64")) payload = QByteArray::fromBase64(payload);
        return QImage::fromData(payload);
    }
    if (url.scheme() == QLatin1String("qrc")) return QImage(QLatin1Char(':') + url.path());
    if (url.isLocalFile()) return QImage(url.toLocalFile());
    return {};
}

QImage CircleImage::circle(const QImage &picture, QSizeF size, qreal devicePixelRatio) {
    if (picture.isNull() || !(size.width() > 0) || !(size.height() > 0)) return {};
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage out(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    const qreal d = qMin(size.width(), size.height());
    const QRectF circle((size.width() - d) / 2, (size.height() - d) / 2, d, d);
    // Cover the circle: the picture's shorter side spans the diameter.
    QSizeF drawn = picture.size();
    drawn.scale(d, d, Qt::KeepAspectRatioByExpanding);
    const QRectF target(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    // The picture as the brush of an antialiased disc: a clip path would
    // leave a jagged edge.
    QBrush brush(picture);
    QTransform placed;
    placed.translate(target.x(), target.y());
    placed.scale(target.width() / picture.width(), target.height() / picture.height());
    brush.setTransform(placed);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawEllipse(circle);
    return out;
}

void CircleImage::paint(QPainter *painter) {
    if (m_circle.isNull() || width() <= 0 || height() <= 0) return;
    // Made at this size, it is copied pixel for pixel; a circle of an
    // earlier size is drawn scaled until the new one is ready.
    if (m_circleSize == size()) painter->drawImage(QPointF(0, 0), m_circle);
    else painter->drawImage(QRectF(0, 0, width(), height()), m_circle);
}

} // namespace corvanell
