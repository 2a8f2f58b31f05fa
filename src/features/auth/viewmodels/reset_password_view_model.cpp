/*
 * Drives the reset form through two coroutines, which `save` and `cancel` start detached. Both
 * wait on the auth service and then clear the recovery flag before they ask the router to move.
 * Services come from a container, taken either in the constructor or in `classBegin`, and must be
 * attached before either coroutine runs. Each coroutine checks after its wait that the view model
 * still exists.
 */
#include "features/auth/viewmodels/reset_password_view_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/app_router.h"
#include "core/navigation/router_provider.h"
#include "core/auth/password_recovery_state.h"
#include "core/auth/supabase_auth_service.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "core/utils/property.h"

#include <QPointer>
#include <QQmlEngine>

namespace corvanell {

ResetPasswordViewModel::ResetPasswordViewModel(QObject *parent) : QObject(parent) {}

ResetPasswordViewModel::ResetPasswordViewModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

void ResetPasswordViewModel::classBegin() {
    // A container given to the constructor wins. For an object made by QML the engine is not yet
    // known in the constructor, so the lookup waits until here.
    if (!m_auth) attach(engineContainer(qmlEngine(this)));
}

void ResetPasswordViewModel::attach(Container &container) {
    m_auth = container.hold(supabaseAuthProvider);
    m_router = container.hold(routerProvider);
    m_recovery = container.hold(passwordRecoveryActiveProvider);
    m_messages = container.hold(messageBarProvider);
}

ResetPasswordViewModel::~ResetPasswordViewModel() = default;

void ResetPasswordViewModel::setNewPassword(const QString &text) {
    updateProperty(this, m_newPassword, text, &ResetPasswordViewModel::newPasswordChanged);
}
void ResetPasswordViewModel::setConfirmation(const QString &text) {
    updateProperty(this, m_confirmation, text, &ResetPasswordViewModel::confirmationChanged);
}
void ResetPasswordViewModel::setShowPassword(bool on) {
    updateProperty(this, m_showPassword, on, &ResetPasswordViewModel::showPasswordChanged);
}
void ResetPasswordViewModel::setSaving(bool on) {
    updateProperty(this, m_saving, on, &ResetPasswordViewModel::savingChanged);
}
void ResetPasswordViewModel::setError(const QString &text) {
    updateProperty(this, m_error, text, &ResetPasswordViewModel::errorChanged);
}

std::optional<QString> ResetPasswordViewModel::validate(const QString &password, const QString &confirmation) {
    // An empty password would also fail the length check, so it is tested first to get its own
    // message. "abc12" has 5 units and stops at the second check, whatever the confirmation says.
    if (password.isEmpty()) return QStringLiteral("Pick a new password.");
    if (password.size() < 6) return QStringLiteral("Password must be at least 6 characters.");
    if (password != confirmation) return QStringLiteral("Passwords don't match.");
    return std::nullopt;
}

void ResetPasswordViewModel::save() { detach(saveTask(), "ResetPassword"); }
void ResetPasswordViewModel::cancel() { detach(cancelTask(), "ResetPassword"); }

QCoro::Task<> ResetPasswordViewModel::saveTask() {
    if (m_saving) co_return;  // neither action responds while saving
    const QString password = m_newPassword;  // exactly as typed
    if (const auto problem = validate(password, m_confirmation)) {
        setError(*problem);
        co_return;
    }
    setSaving(true);
    setError({});
    QPointer self = this;
    // Taken after validation, so a rejected form leaves the number unchanged.
    const quint64 gen = ++m_generation;
    // The local pointer keeps the service alive if the view model is destroyed during the wait.
    auto auth = m_auth;
    const AuthResult result = co_await auth->updatePassword(password);
    // `self` is tested first because reading `m_generation` on a destroyed object would be
    // invalid.
    if (!self || gen != m_generation) co_return;
    if (result.ok) {
        // Saving stays set: the screen is being left.
        m_recovery->setActive(false);
        m_messages->show(QStringLiteral("Password updated. Signed in."));
        m_router->go(QStringLiteral("/home"));
        co_return;
    }
    // On failure the form becomes usable again with both fields kept, so the user can retry.
    setSaving(false);
    setError(result.error.value_or(QStringLiteral("Could not update password.")));
}

QCoro::Task<> ResetPasswordViewModel::cancelTask() {
    // A second cancel during the sign-out, or one during a save, ends here without effect.
    if (m_saving || m_cancelling) co_return;
    m_cancelling = true;
    QPointer self = this;
    auto auth = m_auth;
    co_await auth->signOut();
    if (!self) co_return;
    m_cancelling = false;
    m_recovery->setActive(false);
    m_router->go(QStringLiteral("/login"));
}

} // namespace corvanell
