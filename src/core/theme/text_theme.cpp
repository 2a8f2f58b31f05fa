/*
 * Looks up a theme's text slots by name, using two parallel lists: the names, shared and built
 * once, and pointers to this theme's members. A name's position in the first selects the style in
 * the second.
 */
#include "core/theme/text_theme.h"

namespace corvanell {

const QStringList &TextTheme::slotNames() {
    static const QStringList names{
        QStringLiteral("displayLarge"),  QStringLiteral("displayMedium"), QStringLiteral("displaySmall"),
        QStringLiteral("headlineLarge"), QStringLiteral("headlineMedium"), QStringLiteral("headlineSmall"),
        QStringLiteral("titleLarge"),    QStringLiteral("titleMedium"),   QStringLiteral("titleSmall"),
        QStringLiteral("bodyLarge"),     QStringLiteral("bodyMedium"),    QStringLiteral("bodySmall"),
        QStringLiteral("labelLarge"),    QStringLiteral("labelMedium"),   QStringLiteral("labelSmall"),
    };
    return names;
}

std::optional<TextStyle> TextTheme::slot(const QString &name) const {
    // Must stay in the same order as slotNames and have the same length: "titleSmall" is at index
    // 8 in both. A mismatch would return the wrong style or read past the array.
    const TextStyle *all[] = {&displayLarge,  &displayMedium,  &displaySmall, &headlineLarge,
                                &headlineMedium, &headlineSmall, &titleLarge,   &titleMedium,
                                &titleSmall,     &bodyLarge,     &bodyMedium,   &bodySmall,
                                &labelLarge,     &labelMedium,   &labelSmall};
    const qsizetype i = slotNames().indexOf(name);
    if (i < 0) return std::nullopt;
    // Returns a copy, so callers cannot alter the theme through it.
    return *all[i];
}

} // namespace corvanell
