#pragma once

#include "core/theme/text_theme.h"

#include <QColor>
#include <optional>

namespace corvanell {

// One of the two application themes: colours, the text theme and the
// component settings the screens draw with.
struct AppTheme {
    bool isDark = false;

    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor primaryContainer, secondaryContainer;
    QColor background, onBackground;
    QColor pageBackground;
    TextTheme textTheme;

    struct TopBar {
        QColor background, surfaceTint, foreground;
        qreal elevation = 0;
        bool centerTitle = false;
        TextStyle titleStyle;
    } topBar;

    struct Card {
        QColor color;
        QColor surfaceTint;  // invalid: none
        qreal elevation = 0;
        qreal radius = 0;
        qreal borderWidth = 1;
        QColor borderColor;
    } card;

    struct Input {
        QColor fill;
        qreal paddingH = 16, paddingV = 12;
        qreal radius = 12;
        qreal focusedBorderWidth = 2;
        QColor focusedBorderColor;
    } input;

    struct FilledButton {
        QColor background, foreground;
        qreal radius = 12, elevation = 0;
        qreal paddingH = 24, paddingV = 12;
        std::optional<TextStyle> labelStyle;  // none: the text theme's labelLarge
    } filledButton;

    // Light only; the dark theme keeps the toolkit's floating button.
    struct Fab {
        QColor foreground, background;
        qreal radius = 16;
    };
    std::optional<Fab> fab;

    static AppTheme light();
    static AppTheme dark();
};

// The text theme of a theme: brand styles in ink or cream.
TextTheme buildSolvaneTextTheme(bool dark);

} // namespace corvanell
