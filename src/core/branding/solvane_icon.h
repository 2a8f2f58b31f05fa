#pragma once

#include <QColor>
#include <QString>

namespace corvanell {

// The brand line icons: 24 x 24 stroked vector drawings.
class SolvaneIcon {
public:
    // The vector image of the named icon ("spark" for a name it does not
    // know), stroked in the colour (its opacity dropped) at the width.
    static QString svg(const QString &name, const QColor &color, qreal strokeWidth);
    // "#rrggbb" in lower case; the colour's opacity is not carried.
    static QString colorHex(const QColor &color);
    static bool hasIcon(const QString &name);
};

} // namespace corvanell
