#pragma once

#include "core/di/container.h"

#include <QObject>

namespace corvanell {

// The theme mode the user chose: follow the system, light or dark. Kept in
// memory only; every start begins at `system`.
class ThemeModeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    enum Mode { system, light, dark };
    Q_ENUM(Mode)

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    ThemeModeState();

    // Whether the dark theme applies: the chosen mode, or for `system` the
    // desktop's stated colour scheme, else its palette (a dark window colour
    // means a dark desktop).
    bool isDark() const;
    static bool systemPrefersDark();

Q_SIGNALS:
    void modeChanged(corvanell::ThemeModeState::Mode mode);
    // The desktop's own choice changed (matters while the mode is `system`).
    void systemSchemeChanged();

private:
    Mode m_mode = system;
};

inline const Provider<ThemeModeState> themeModeProvider{"themeMode", [](Ref &) {
    return std::make_unique<ThemeModeState>();
}};

} // namespace corvanell
