#pragma once

#include "core/di/container.h"

#include <QObject>

namespace corvanell {

// Whether a verified password-recovery link is active. While it is, every
// route leads to the password-reset screen; that screen turns it off.
class PasswordRecoveryState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    bool active() const { return m_active; }
    void setActive(bool on) {
        if (on == m_active) return;
        m_active = on;
        Q_EMIT activeChanged(on);
    }
Q_SIGNALS:
    void activeChanged(bool active);

private:
    bool m_active = false;
};

inline const Provider<PasswordRecoveryState> passwordRecoveryActiveProvider{
    "passwordRecoveryActive", [](Ref &) { return std::make_unique<PasswordRecoveryState>(); }};

} // namespace corvanell
