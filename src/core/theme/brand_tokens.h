#pragma once

#include <QColor>

namespace corvanell {

// Computed brand colour tokens; each is built once, on first use.
class BrandColors {
public:
    static const QColor &textMuted();        // ink at 65 %
    static const QColor &textFaint();        // ink at 45 %
    static const QColor &line();             // ink at 10 %: hairlines on light surfaces
    static const QColor &textOnDark();       // white at 95 %
    static const QColor &textOnDarkMuted();  // white at 78 %
    static const QColor &lineDark();         // white at 10 %: hairlines on dark surfaces

    // A colour at the given opacity (0..1), its own alpha replaced.
    static QColor withOpacity(QColor c, qreal opacity);
};

} // namespace corvanell
