#pragma once

#include "core/theme/text_style.h"

#include <QHash>
#include <optional>

namespace corvanell {

// The three font families the brand draws with.
namespace FontFamilies {
inline const char *const sans = "Inter";
inline const char *const mono = "JetBrains Mono";
inline const char *const display = "Fraunces";
} // namespace FontFamilies

// The brand text styles, each a function of a colour.
class SolvaneType {
public:
    static TextStyle xsMono(QColor color = {});
    static TextStyle eyebrow(QColor color = {});
    static TextStyle sm(QColor color = {});
    static TextStyle base(QColor color = {});
    static TextStyle md(QColor color = {});
    static TextStyle lg(QColor color = {});
    static TextStyle xl(QColor color = {});
    static TextStyle h1Mobile(QColor color = {});
    static TextStyle h1Desktop(QColor color = {});

    struct DisplayOptions {
        std::optional<int> weight;            // default 500
        std::optional<bool> italic;           // default italic
        std::optional<qreal> height;          // default 1.05
        std::optional<qreal> letterSpacing;   // default -0.025 x size
    };
    // The display serif at a given size.
    static TextStyle display(QColor color, qreal size, DisplayOptions options = {});

    // A style by its name ("xsMono", "eyebrow", "sm", ... "h1Desktop");
    // nullopt for an unknown name.
    static std::optional<TextStyle> byName(const QString &name, QColor color = {});
};

} // namespace corvanell
