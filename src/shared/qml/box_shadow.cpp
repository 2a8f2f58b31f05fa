#include "shared/qml/box_shadow.h"

#include "shared/qml/stored_picture.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvanell {

namespace {

// The alpha of a picture, one byte a pixel, row after row.
struct AlphaPlane {
    int width = 0, height = 0;
    std::vector<quint8> values;
    quint8 *row(int y) { return values.data() + qsizetype(y) * width; }
};

// The mean of a box-blur window of `r` each side, by its sum: a table
// instead of a division a pixel.
std::vector<quint8> windowMeans(int r) {
    const int window = 2 * r + 1;
    std::vector<quint8> mean(size_t(255 * window + 1));
    for (size_t sum = 0; sum < mean.size(); ++sum) mean[sum] = quint8(sum / size_t(window));
    return mean;
}

// One horizontal then vertical box-blur pass over an alpha plane; three
// passes approximate a Gaussian. Pixels beyond an edge repeat the edge. The
// vertical pass keeps one running sum per column and walks the rows in
// order, so it reads memory in sequence.
//
// A shadow's mask is mostly runs of equal rows (the empty margin, the
// shape's straight sides), and so is each pass's result, a little less each
// time: a row equal to the one above it blurs to the same row horizontally,
// and where the row entering the vertical window equals the one leaving it
// the next row is the same as this one. Those rows are copied, not summed.
void boxBlurPass(AlphaPlane &plane, AlphaPlane &scratch, int r, const std::vector<quint8> &mean) {
    if (r <= 0) return;
    const int w = plane.width, h = plane.height;
    const int window = 2 * r + 1;
    const size_t rowBytes = size_t(w);
    // Each row through a copy padded with its edge values, so that no window
    // needs clamping.
    std::vector<quint8> padded(size_t(w + window));
    for (int y = 0; y < h; ++y) {
        const quint8 *in = plane.row(y);
        quint8 *out = scratch.row(y);
        if (y > 0 && std::memcmp(in, plane.row(y - 1), rowBytes) == 0) {
            std::memcpy(out, scratch.row(y - 1), rowBytes);
            continue;
        }
        std::memset(padded.data(), in[0], size_t(r));
        std::memcpy(padded.data() + r, in, rowBytes);
        std::memset(padded.data() + r + w, in[w - 1], size_t(r + 1));
        const quint8 *p = padded.data();
        int sum = 0;
        for (int i = 0; i < window; ++i) sum += p[i];
        for (int i = 0; i < w; ++i) {
            out[i] = mean[size_t(sum)];
            sum += p[i + window] - p[i];
        }
    }
    std::vector<int> sums(size_t(w), 0);
    for (int i = -r; i <= r; ++i) {
        const quint8 *in = scratch.row(std::clamp(i, 0, h - 1));
        for (int x = 0; x < w; ++x) sums[x] += in[x];
    }
    bool unchanged = false;  // the sums are the ones of the row above
    for (int y = 0; y < h; ++y) {
        quint8 *out = plane.row(y);
        if (unchanged) {
            std::memcpy(out, plane.row(y - 1), rowBytes);
        } else {
            for (int x = 0; x < w; ++x) out[x] = mean[size_t(sums[x])];
        }
        const quint8 *entering = scratch.row(std::min(y + r + 1, h - 1));
        const quint8 *leaving = scratch.row(std::max(y - r, 0));
        unchanged = std::memcmp(entering, leaving, rowBytes) == 0;
        if (unchanged) continue;
        for (int x = 0; x < w; ++x) sums[x] += entering[x] - leaving[x];
    }
}

void blurAlpha(QImage &img, int r) {
    if (r <= 0) return;
    AlphaPlane plane{img.width(), img.height(), std::vector<quint8>(size_t(img.width()) * size_t(img.height()))};
    for (int y = 0; y < plane.height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        quint8 *out = plane.row(y);
        for (int x = 0; x < plane.width; ++x) out[x] = quint8(qAlpha(line[x]));
    }
    AlphaPlane scratch{plane.width, plane.height, std::vector<quint8>(plane.values.size())};
    const std::vector<quint8> mean = windowMeans(r);
    for (int i = 0; i < 3; ++i) boxBlurPass(plane, scratch, r, mean);
    for (int y = 0; y < plane.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        const quint8 *in = plane.row(y);
        for (int x = 0; x < plane.width; ++x) line[x] = qRgba(0, 0, 0, in[x]);
    }
}

constexpr qreal kMaxBlur = 256;
constexpr qreal kMaxCornerRadius = 1024;

// Blur radius -> sigma as the common CSS convention; three box passes.
int passRadiusFor(qreal blur) { return int(std::lround(std::max<qreal>(0, blur) / 2.0 * 0.85)); }

QImage makeShadowImage(const ShadowKey &key, int shapeWidth, int shapeHeight) {
    const int margin = 3 * key.passRadius;
    QImage mask(shapeWidth + 2 * margin, shapeHeight + 2 * margin, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const qreal r = key.cornerHalfPixels / 2.0;
        p.drawRoundedRect(QRectF(margin, margin, shapeWidth, shapeHeight), r, r);
    }
    blurAlpha(mask, key.passRadius);
    QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter p(&shadow);
    p.drawImage(0, 0, mask);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shadow.rect(), QColor::fromRgba(key.color));
    return shadow;
}

// The shape length a stretchable picture needs: both corners and their
// blur, and one pixel between them that is the same all along the edge.
int stretchLength(const ShadowKey &key) { return 2 * ((key.cornerHalfPixels + 1) / 2 + 3 * key.passRadius) + 1; }

QMutex &imageMutex() {
    static QMutex mutex;
    return mutex;
}

QHash<ShadowKey, QImage> &images() {
    static QHash<ShadowKey, QImage> cache;
    return cache;
}

QString &storeDirectory() {
    static QString path;
    return path;
}

// How the pictures are made (the mask, the blur, the tint): a change to
// any of them changes this, so that no picture stored by an older making is
// read back.
constexpr quint32 kMakingVersion = 1;

// One piece of the nine-patch along an axis: where it comes from in the
// picture and where it goes in the item.
struct Span {
    qreal from, fromLength, to, toLength;
};

// The pieces along one axis: three when the picture stretches, else one.
std::vector<Span> spans(int pictureLength, bool stretches, int corner, qreal start, qreal length) {
    if (!stretches) return {{0, qreal(pictureLength), start, length}};
    return {{0, qreal(corner), start, qreal(corner)},
            {qreal(corner), 1, start + corner, length - 2 * corner},
            {qreal(corner + 1), qreal(corner), start + length - corner, qreal(corner)}};
}

} // namespace

size_t qHash(const ShadowKey &key, size_t seed) {
    return qHashMulti(seed, key.width, key.height, key.cornerHalfPixels, key.passRadius, key.color);
}

QImage ShadowImageCache::image(const ShadowKey &key) {
    QMutexLocker lock(&imageMutex());
    auto it = images().constFind(key);
    if (it != images().constEnd()) return *it;
    const int stretched = stretchLength(key);
    const int margin = 3 * key.passRadius;
    const int shapeWidth = key.width > 0 ? key.width : stretched;
    const int shapeHeight = key.height > 0 ? key.height : stretched;
    const QString stored = storedFileName(key);
    QImage made = stored.isEmpty() ? QImage() : readStoredPicture(stored, QSize(shapeWidth + 2 * margin, shapeHeight + 2 * margin), kMakingVersion);
    if (made.isNull()) {
        made = makeShadowImage(key, shapeWidth, shapeHeight);
        if (!stored.isEmpty()) storePicture(stored, made, kMakingVersion);
    }
    images().insert(key, made);
    return made;
}

void ShadowImageCache::setStoreDirectory(const QString &path) {
    QMutexLocker lock(&imageMutex());
    storeDirectory() = path;
}

QString ShadowImageCache::storedFileName(const ShadowKey &key) {
    if (storeDirectory().isEmpty()) return {};
    return storeDirectory() + QStringLiteral("/shadow-%1x%2-c%3-r%4-%5")
                                  .arg(key.width)
                                  .arg(key.height)
                                  .arg(key.cornerHalfPixels)
                                  .arg(key.passRadius)
                                  .arg(key.color, 8, 16, QLatin1Char('0'));
}

QList<ShadowKey> ShadowImageCache::keys() {
    QMutexLocker lock(&imageMutex());
    return images().keys();
}

bool ShadowImageCache::isPlausible(const ShadowKey &key) {
    if (key.passRadius < 0 || key.passRadius > passRadiusFor(kMaxBlur) || key.cornerHalfPixels < 0 ||
        key.cornerHalfPixels > 2 * kMaxCornerRadius)
        return false;
    const int stretched = stretchLength(key);
    return key.width >= 0 && key.width <= stretched && key.height >= 0 && key.height <= stretched;
}

int ShadowImageCache::size() {
    QMutexLocker lock(&imageMutex());
    return int(images().size());
}

void ShadowImageCache::clear() {
    QMutexLocker lock(&imageMutex());
    images().clear();
}

// The textures of the shared pictures in one window: one per picture, made
// on the window's render thread and dropped with its scene graph.
class ShadowTextureCache : public QObject {
    Q_OBJECT
public:
    explicit ShadowTextureCache(QQuickWindow *window) : QObject(window) {
        connect(window, &QQuickWindow::sceneGraphInvalidated, this, &ShadowTextureCache::clear, Qt::DirectConnection);
    }
    ~ShadowTextureCache() override { clear(); }

    static ShadowTextureCache *of(QQuickWindow *window) {
        if (auto *cache = window->findChild<ShadowTextureCache *>(QString(), Qt::FindDirectChildrenOnly)) return cache;
        return new ShadowTextureCache(window);
    }

    QSGTexture *texture(QQuickWindow *window, const ShadowKey &key, const QImage &image) {
        QSGTexture *&texture = m_textures[key];
        if (!texture) texture = window->createTextureFromImage(image);
        return texture;
    }

private:
    void clear() {
        qDeleteAll(m_textures);
        m_textures.clear();
    }
    QHash<ShadowKey, QSGTexture *> m_textures;
};

BoxShadow::BoxShadow(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    connect(this, &BoxShadow::changed, this, &QQuickItem::update);
    connect(this, &QQuickItem::visibleChanged, this, &QQuickItem::update);
    // Made inside a window already: the scene change came before this class
    // could see it.
    if (window()) m_textures = ShadowTextureCache::of(window());
}

qreal BoxShadow::reach() const {
    return std::ceil(m_blur + std::abs(m_spread) + std::max(std::abs(m_offsetX), std::abs(m_offsetY)));
}

void BoxShadow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void BoxShadow::itemChange(ItemChange change, const ItemChangeData &value) {
    // The window's texture cache is made here, on the thread the window lives in.
    if (change == ItemSceneChange) m_textures = value.window ? ShadowTextureCache::of(value.window) : nullptr;
    QQuickItem::itemChange(change, value);
}

QSGNode *BoxShadow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    // The item spans the box plus `reach` on every side.
    const qreal pad = reach();
    const QRectF box(pad, pad, width() - 2 * pad, height() - 2 * pad);
    const QRectF shape =
        box.adjusted(-m_spread, -m_spread, m_spread, m_spread).translated(m_offsetX, m_offsetY);
    const bool finite = std::isfinite(shape.x()) && std::isfinite(shape.y()) && std::isfinite(shape.width()) &&
                        std::isfinite(shape.height()) && std::isfinite(m_blur) && std::isfinite(m_radius);
    if (!finite || !isVisible() || !window() || !m_textures || m_color.alpha() == 0 || box.width() <= 0 ||
        box.height() <= 0 || shape.width() <= 0 || shape.height() <= 0) {
        m_drawn = QImage();
        delete old;
        return nullptr;
    }
    ShadowKey key;
    // Bounded, so no setting can ask for a picture larger than a few MB.
    key.cornerHalfPixels = int(std::lround(2 * std::clamp<qreal>(m_radius + m_spread, 0, kMaxCornerRadius)));
    key.passRadius = passRadiusFor(std::min(m_blur, kMaxBlur));
    key.color = m_color.rgba();
    const int stretched = stretchLength(key);
    const bool stretchX = shape.width() >= stretched;
    const bool stretchY = shape.height() >= stretched;
    key.width = stretchX ? 0 : int(std::ceil(shape.width()));
    key.height = stretchY ? 0 : int(std::ceil(shape.height()));
    m_drawn = ShadowImageCache::image(key);
    QSGTexture *texture = m_textures->texture(window(), key, m_drawn);

    const int margin = 3 * key.passRadius;
    const int corner = (stretched - 1) / 2 + margin;
    const QRectF target = shape.adjusted(-margin, -margin, margin, margin);
    const auto xs = spans(m_drawn.width(), stretchX, corner, target.x(), target.width());
    const auto ys = spans(m_drawn.height(), stretchY, corner, target.y(), target.height());

    // The middle piece lies inside the shape by its corner radius (to half a
    // pixel) and the three blur passes: inside the box's straight part too
    // while the offset stays a pixel short of the passes. An opaque box
    // hides it then.
    const bool hidden = m_boxOpaque && stretchX && stretchY && std::abs(m_offsetX) + 1 <= margin &&
                        std::abs(m_offsetY) + 1 <= margin;
    const auto shown = [&](size_t x, size_t y) { return !(hidden && x == 1 && y == 1); };
    QSGNode *root = old ? old : new QSGNode;
    const int pieces = int(xs.size() * ys.size()) - (hidden ? 1 : 0);
    while (root->childCount() > pieces) {
        QSGNode *last = root->lastChild();
        root->removeChildNode(last);
        delete last;
    }
    // A node gets its texture and rectangles before it joins the tree: the
    // software renderer reads a node's texture as soon as it is appended.
    auto *child = root->firstChild();
    for (size_t j = 0; j < ys.size(); ++j) {
        for (size_t i = 0; i < xs.size(); ++i) {
            if (!shown(i, j)) continue;
            const Span &x = xs[i], &y = ys[j];
            QSGImageNode *node = child ? static_cast<QSGImageNode *>(child) : window()->createImageNode();
            if (!child) node->setOwnsTexture(false);
            // A stretched piece repeats one row or column of the picture:
            // nearest sampling draws the same, and the software renderer
            // draws it without its costly smooth scaling.
            const bool stretched = x.fromLength == 1 || y.fromLength == 1;
            node->setFiltering(stretched ? QSGTexture::Nearest : QSGTexture::Linear);
            node->setTexture(texture);
            node->setSourceRect(QRectF(x.from, y.from, x.fromLength, y.fromLength));
            node->setRect(QRectF(x.to, y.to, x.toLength, y.toLength));
            if (child)
                child = child->nextSibling();
            else
                root->appendChildNode(node);
        }
    }
    // The software renderer places a node by its ancestors' transforms as it
    // last saw them: a piece added in the frame its item moved would keep the
    // old place. Marking the pieces' parent sends it through them again.
    root->markDirty(QSGNode::DirtyMatrix);
    return root;
}

} // namespace corvanell

#include "box_shadow.moc"
