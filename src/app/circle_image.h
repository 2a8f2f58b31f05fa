#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// A picture drawn inside the circle that fits the item: it covers the circle
// (scaled to fill, centred, the overflow cut off) and nothing is drawn outside
// it. Drawn in software, so it clips round under every scene-graph renderer
// (a rounded Rectangle's `clip` cuts to its bounding box only).
//
// `source` is a "data:" URL (base64), a "qrc:" address or a local file.
class CircleImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)
public:
    explicit CircleImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    // Whether the source gave a picture.
    bool ready() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

    // The picture at `url` ("data:", "qrc:" or a local file); null when it
    // cannot be read.
    static QImage load(const QUrl &url);

Q_SIGNALS:
    void sourceChanged();

private:
    QUrl m_source;
    QImage m_image;
};

} // namespace corvanell
