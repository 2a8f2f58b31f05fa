#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// A soft shadow of a rounded box, drawn in software so that it looks the
// same on every scene-graph back end. Give it the geometry of the box that
// casts it; it paints outside those bounds by the blur, spread and offset.
class BoxShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(qreal offsetX MEMBER m_offsetX NOTIFY changed)
    Q_PROPERTY(qreal offsetY MEMBER m_offsetY NOTIFY changed)
    Q_PROPERTY(qreal blur MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(qreal spread MEMBER m_spread NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)
    // Extra room around the box that the shadow may cover.
    Q_PROPERTY(qreal reach READ reach NOTIFY changed)
public:
    explicit BoxShadow(QQuickItem *parent = nullptr);
    qreal reach() const;
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_color = QColor(0, 0, 0, 64);
    qreal m_offsetX = 0, m_offsetY = 0, m_blur = 0, m_spread = 0, m_radius = 0;
};

} // namespace corvanell
