#include "core/theme/theme_mode.h"

#include <QGuiApplication>
#include <QPalette>

namespace corvanell {

void ThemeModeState::setMode(Mode mode) {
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
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace corvanell
