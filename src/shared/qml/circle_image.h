#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A picture drawn inside the circle that fits the item: it covers the circle
// (scaled to fill, centred, the overflow cut off) and nothing is drawn outside
// it. Drawn in software, so it clips round under every scene-graph renderer
// (a rounded Rectangle's `clip` cuts to its bounding box only).
//
// `source` is a "data:" URL (base64), a "qrc:" address or a local file. The
// picture is read and drawn into its circle off the UI thread, at the size
// the item is drawn: until that is done `ready` is false and the item draws
// nothing (the avatars show their initials meanwhile); a source that gives
// no picture leaves it so. Circles once made are kept per source, size and
// pixel ratio, so an item made again over the same picture (a list scrolled
// back) is ready as it is made.
class CircleImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // The circle is drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // A circle is being made (at first, or after the source or size changed).
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    explicit CircleImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    bool ready() const { return !m_circle.isNull(); }
    bool loading() const { return m_loading; }

    void paint(QPainter *painter) override;

    // The picture at `url` ("data:", "qrc:" or a local file); null when it
    // cannot be read. Safe on any thread.
    static QImage load(const QUrl &url);
    // `picture` covering the circle that fits `size`, drawn at
    // `devicePixelRatio` on a transparent square of the item's size; null
    // for a null picture or an empty size. Safe on any thread.
    static QImage circle(const QImage &picture, QSizeF size, qreal devicePixelRatio);

Q_SIGNALS:
    void sourceChanged();
    void readyChanged();
    void loadingChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

public:
    // What a circle is made for.
    struct Key {
        QUrl source;
        qreal width = 0;
        qreal height = 0;
        qreal devicePixelRatio = 1;
        bool operator==(const Key &) const = default;
    };

private:
    // Shows the kept circle for the current source and size, or starts
    // making it.
    void refresh();
    QCoro::Task<> make(Key key, quint64 generation);
    void setCircle(const QImage &circle, QSizeF size);
    void setLoading(bool on);

    QUrl m_source;
    QImage m_circle;
    QSizeF m_circleSize;  // the item's size it was made for
    Key m_wanted;
    bool m_loading = false;
    quint64 m_generation = 0;
};

size_t qHash(const CircleImage::Key &key, size_t seed = 0);

} // namespace corvanell
