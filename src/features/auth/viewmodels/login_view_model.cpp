#include "features/auth/viewmodels/login_view_model.h"

#include "app/app_container.h"
#include "core/auth/supabase_auth_service.h"
#include "core/utils/detach.h"
#include "features/auth/viewmodels/humanise_auth_error.h"

#include <QPointer>

namespace corvanell {

LoginViewModel::LoginViewModel(QObject *parent) : LoginViewModel(appContainer(), parent) {}

LoginViewModel::LoginViewModel(Container &container, QObject *parent)
    : QObject(parent), m_auth(container.hold(supabaseAuthProvider)) {}

LoginViewModel::~LoginViewModel() = default;

void LoginViewModel::setSignupMode(bool on) {
    if (on == m_signupMode) return;
    m_signupMode = on;
    Q_EMIT signupModeChanged();
}
void LoginViewModel::setEmail(const QString &text) {
    if (text == m_email) return;
    m_email = text;
    Q_EMIT emailChanged();
}
void LoginViewModel::setPassword(const QString &text) {
    if (text == m_password) return;
    m_password = text;
    Q_EMIT passwordChanged();
}
void LoginViewModel::setShowPassword(bool on) {
    if (on == m_showPassword) return;
    m_showPassword = on;
    Q_EMIT showPasswordChanged();
}
void LoginViewModel::setBusy(bool on) {
    if (on == m_busy) return;
    m_busy = on;
    Q_EMIT busyChanged();
}
void LoginViewModel::setError(const QString &text) {
    if (text == m_error) return;
    m_error = text;
    Q_EMIT errorChanged();
}
void LoginViewModel::setInfo(const QString &text) {
    if (text == m_info) return;
    m_info = text;
    Q_EMIT infoChanged();
}

void LoginViewModel::toggleMode() {
    setSignupMode(!m_signupMode);
    setError({});
    setInfo({});
}

void LoginViewModel::submit() { detach(submitTask(), "Login"); }
void LoginViewModel::forgotPassword() { detach(forgotPasswordTask(), "Login"); }
void LoginViewModel::social(const QString &provider) { detach(socialTask(provider), "Login"); }

QCoro::Task<> LoginViewModel::submitTask() {
    const QString email = m_email.trimmed();
    const QString password = m_password;  // sent as typed
    if (email.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Email and password are required."));
        co_return;
    }
    setBusy(true);
    setError({});
    setInfo({});
    QPointer self = this;
    const quint64 gen = ++m_generation;
    auto auth = m_auth;
    const bool signingUp = m_signupMode;
    // Not `cond ? co_await a : co_await b`: GCC 12 destroys the result of
    // such an expression twice.
    AuthResult result;
    if (signingUp)
        result = co_await auth->signUp(email, password);
    else
        result = co_await auth->signIn(email, password);
    if (!self || gen != m_generation) co_return;
    setBusy(false);
    setError(humaniseAuthError(result.error).value_or(QString()));
    if (result.ok && m_signupMode) {
        setError({});
        setSignupMode(false);
        setInfo(QStringLiteral("Account created. Check your email to confirm, then sign in."));
    }
}

QCoro::Task<> LoginViewModel::forgotPasswordTask() {
    const QString email = m_email.trimmed();
    if (email.isEmpty()) {
        setError(QStringLiteral("Enter your email above first, then tap \"Forgot password?\""));
        co_return;
    }
    setBusy(true);
    setError({});
    setInfo({});
    QPointer self = this;
    const quint64 gen = ++m_generation;
    auto auth = m_auth;
    const AuthResult result = co_await auth->sendPasswordResetEmail(email);
    if (!self || gen != m_generation) co_return;
    setBusy(false);
    setError(humaniseAuthError(result.error).value_or(QString()));
    setInfo(result.ok ? QStringLiteral("Reset link sent to %1 \u2014 check your inbox (including spam).").arg(email)
                      : QString());
}

QCoro::Task<> LoginViewModel::socialTask(QString provider) {
    setBusy(true);
    setError({});
    setInfo({});
    QPointer self = this;
    const quint64 gen = ++m_generation;
    auto auth = m_auth;
    co_await auth->signInWithOAuth(provider);  // its failure is logged by the session service
    if (!self || gen != m_generation) co_return;
    setBusy(false);
}

} // namespace corvanell
