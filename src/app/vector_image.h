#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// Draws a vector image, given as SVG text or as an asset, scaled to fit the
// item and centred; with a tint, every drawn pixel takes the tint colour.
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
