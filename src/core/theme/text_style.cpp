/*
 * Turns a style into a QFont; colour and line height are left for the drawing code.
 */
#include "core/theme/text_style.h"

namespace corvanell {

QFont TextStyle::font() const {
    QFont f(family);
    // QFont needs a positive pixel size, so 0.4, which rounds to 0, becomes 1.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace corvanell
