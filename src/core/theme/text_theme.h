#pragma once

#include "core/theme/text_style.h"

#include <QStringList>
#include <optional>

namespace corvanell {

// The fifteen text slots of a theme, from displayLarge to labelSmall.
struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    static const QStringList &slotNames();
    std::optional<TextStyle> slot(const QString &name) const;
};

} // namespace corvanell
