#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// One rendered icon: the picture (an asset's address, or the SVG text
// itself), the item's size, the device pixel ratio and the tint.
struct VectorIconKey {
    QString source;
    QString svg;
    QSizeF size;
    qreal devicePixelRatio = 1;
    QRgb tint = 0;
    bool tinted = false;
    friend bool operator==(const VectorIconKey &, const VectorIconKey &) = default;
};
size_t qHash(const VectorIconKey &key, size_t seed = 0);

// The rendered icons, shared by every vector image of the process: an icon
// (up to 96 x 96 device pixels) is parsed and rendered once per key, on any
// thread; larger pictures are rendered at every call and not kept.
class VectorIconCache {
public:
    // The icon rendered from `data` (the bytes the key names), or from the
    // key's own source or SVG text when `data` is empty. Null when there is
    // nothing to draw.
    static QImage image(const VectorIconKey &key, const QByteArray &data = {});
    // Where rendered icons are kept across processes (read back by a later
    // one instead of parsing and rendering the SVG again); empty (the
    // default): nowhere. Start-up sets the app's cache folder.
    static void setStoreDirectory(const QString &path);
    // The file the icon of `key` drawn from `data` is kept in, under the
    // store folder.
    static QString storedFileName(const VectorIconKey &key, const QByteArray &data);
    // The icons rendered so far, in no particular order.
    static QList<VectorIconKey> keys();
    static int size();
    static void clear();  // tests
};

// Draws a vector image, given as SVG text or as an asset, scaled to fit the
// item and centred; with a tint, every drawn pixel takes the tint colour.
// The rendered picture comes from VectorIconCache.
class VectorImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString svg READ svg WRITE setSvg NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
public:
    explicit VectorImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    QString svg() const { return m_svg; }
    void setSvg(const QString &text);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &c);
    bool valid() const { return !m_data.isEmpty(); }

    void paint(QPainter *painter) override;
    // The bytes of an asset or of SVG text, as this item reads them.
    static QByteArray read(const QUrl &source, const QString &svg);

Q_SIGNALS:
    void changed();

private:
    void reload();
    QUrl m_source;
    QString m_svg;
    QColor m_tint;
    QByteArray m_data;
};

} // namespace corvanell
