#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace corvanell {

// One text style: face, size, weight, spacing, line height (as a ratio of the
// size) and colour. A style without a colour (an invalid QColor) takes the
// colour of whatever draws it.
struct TextStyle {
    QString family;
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    qreal height = 0;  // line height / size; 0 keeps the font's own
    bool italic = false;
    QColor color;

    // The font as Qt draws it: pixel size, CSS weight and absolute spacing.
    QFont font() const;
    // The line height in pixels (0 when the style keeps the font's own).
    qreal lineHeightPixels() const { return height * size; }

    TextStyle withColor(QColor c) const {
        TextStyle s = *this;
        s.color = c;
        return s;
    }
    TextStyle withWeight(int w) const {
        TextStyle s = *this;
        s.weight = w;
        return s;
    }
    bool operator==(const TextStyle &) const = default;
};

} // namespace corvanell
