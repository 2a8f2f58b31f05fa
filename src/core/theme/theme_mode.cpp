/*
 * Holds the chosen theme mode and works out whether that means dark. An explicit mode decides
 * alone; system mode asks the desktop afresh on each call, then falls back to the palette.
 */
#include "core/theme/theme_mode.h"

#include "core/platform/desktop_color_scheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace corvanell {

ThemeModeState::ThemeModeState() {
    // Without a GUI application nothing is connected, so an object constructed before the
    // application exists never hears of desktop scheme changes.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    connect(&DesktopColorScheme::instance(), &DesktopColorScheme::changed, this,
            &ThemeModeState::systemSchemeChanged);
}

void ThemeModeState::setMode(Mode mode) {
    // Setting the current mode again emits nothing.
    if (mode == m_mode) return;
    m_mode = mode;
    Q_EMIT modeChanged(mode);
}

bool ThemeModeState::isDark() const {
    switch (m_mode) {
    case light: return false;
    case dark: return true;
    case system: break;
    }
    return systemPrefersDark();
}

bool ThemeModeState::systemPrefersDark() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return false;
    // Qt 6.4 cannot tell GNOME's dark style from its palette: the desktop's
    // portal says it where it runs.
    switch (DesktopColorScheme::current().value_or(ColorSchemePreference::noPreference)) {
    case ColorSchemePreference::dark: return true;
    case ColorSchemePreference::light: return false;
    case ColorSchemePreference::noPreference: break;
    }
    // Reached when the desktop gives no answer or no preference. Lightness runs from 0 to 255, so
    // a window colour in the lower half counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace corvanell
