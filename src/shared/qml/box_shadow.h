#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

class ShadowTextureCache;

// What a blurred shadow picture depends on. A size of 0 on an axis means the
// picture stretches along it (nine-patch); a shape too small to stretch is
// drawn from a picture of its own size.
struct ShadowKey {
    int width = 0;
    int height = 0;
    int cornerHalfPixels = 0;  // the shape's corner radius, in half pixels
    int passRadius = 0;        // of each of the three box-blur passes
    QRgb color = 0;
    friend bool operator==(const ShadowKey &, const ShadowKey &) = default;
};
size_t qHash(const ShadowKey &key, size_t seed = 0);

// The blurred shadow pictures, one per ShadowKey for the whole process,
// made on first use and shared by every shadow item (and every window).
// With a store folder set, a picture made once is kept there and read back
// by later processes instead of being blurred again (the blur of a large
// look costs more than the rest of its frame).
class ShadowImageCache {
public:
    static QImage image(const ShadowKey &key);
    // Where made pictures are kept across processes; empty (the default):
    // nowhere. Start-up sets the app's cache folder.
    static void setStoreDirectory(const QString &path);
    // The file `key`'s picture is kept in, under the store folder.
    static QString storedFileName(const ShadowKey &key);
    // The looks made so far, in no particular order.
    static QList<ShadowKey> keys();
    // Whether a shadow item could ask for `key` (a picture of bounded size).
    static bool isPlausible(const ShadowKey &key);
    static int size();
    static void clear();  // tests
};

// A soft shadow of a rounded box, the same on every scene-graph back end.
// Give it the geometry of the box that casts it; it draws outside those
// bounds by the blur, spread and offset. Every shadow of one look draws from
// one shared blurred nine-patch picture (one texture per window); nothing is
// blurred per item or per frame, and a hidden shadow draws nothing.
class BoxShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(qreal offsetX MEMBER m_offsetX NOTIFY changed)
    Q_PROPERTY(qreal offsetY MEMBER m_offsetY NOTIFY changed)
    Q_PROPERTY(qreal blur MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(qreal spread MEMBER m_spread NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)
    // The box is opaque and drawn over its shadow: the shadow leaves out its
    // middle, which the box hides whole (a long box's shadow then paints its
    // edges only).
    Q_PROPERTY(bool boxOpaque MEMBER m_boxOpaque NOTIFY changed)
    // Extra room around the box that the shadow may cover.
    Q_PROPERTY(qreal reach READ reach NOTIFY changed)
public:
    explicit BoxShadow(QQuickItem *parent = nullptr);
    qreal reach() const;
    // The shared picture of the last frame this shadow drew in; null when it
    // drew nothing.
    QImage drawnImage() const { return m_drawn; }

Q_SIGNALS:
    void changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QColor m_color = QColor(0, 0, 0, 64);
    qreal m_offsetX = 0, m_offsetY = 0, m_blur = 0, m_spread = 0, m_radius = 0;
    bool m_boxOpaque = false;
    QPointer<ShadowTextureCache> m_textures;
    QImage m_drawn;
};

} // namespace corvanell
