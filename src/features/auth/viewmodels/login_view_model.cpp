/*
 * Backs the sign-in form: holds its fields and runs sign-in, sign-up, password reset and provider
 * login as coroutines on the auth service. Each request goes through `startRequest`, which sets
 * busy, clears old messages and hands out a number; after the await, the coroutine goes on only if
 * the view model still exists and its number is still the newest.
 */
#include "features/auth/viewmodels/login_view_model.h"

#include "core/di/engine_container.h"
#include "core/auth/supabase_auth_service.h"
#include "core/utils/detach.h"
#include "core/utils/property.h"
#include "features/auth/viewmodels/humanise_auth_error.h"

#include <QPointer>
#include <QQmlEngine>

namespace corvanell {

LoginViewModel::LoginViewModel(QObject *parent) : QObject(parent) {}

LoginViewModel::LoginViewModel(Container &container, QObject *parent)
    : QObject(parent), m_auth(container.hold(supabaseAuthProvider)) {}

void LoginViewModel::classBegin() {
    // Left as it is when the container constructor has already set it.
    if (!m_auth) m_auth = engineContainer(qmlEngine(this)).hold(supabaseAuthProvider);
}

LoginViewModel::~LoginViewModel() = default;

void LoginViewModel::setSignupMode(bool on) {
    updateProperty(this, m_signupMode, on, &LoginViewModel::signupModeChanged);
}
void LoginViewModel::setEmail(const QString &text) {
    updateProperty(this, m_email, text, &LoginViewModel::emailChanged);
}
void LoginViewModel::setPassword(const QString &text) {
    updateProperty(this, m_password, text, &LoginViewModel::passwordChanged);
}
void LoginViewModel::setShowPassword(bool on) {
    updateProperty(this, m_showPassword, on, &LoginViewModel::showPasswordChanged);
}
void LoginViewModel::setBusy(bool on) {
    updateProperty(this, m_busy, on, &LoginViewModel::busyChanged);
}
void LoginViewModel::setError(const QString &text) {
    updateProperty(this, m_error, text, &LoginViewModel::errorChanged);
}
void LoginViewModel::setInfo(const QString &text) {
    updateProperty(this, m_info, text, &LoginViewModel::infoChanged);
}

// Taking a new number makes any request still running stale: the older one then returns without
// touching busy, error or info.
quint64 LoginViewModel::startRequest() {
    setBusy(true);
    setError({});
    setInfo({});
    return ++m_generation;
}

// Messages belong to the mode being left, so they are cleared; email and password stay.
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
    // Taken before the await, since this object may be deleted while the call runs.
    QPointer self = this;
    const quint64 gen = startRequest();
    // This copy lives in the coroutine's frame, so it does not depend on a member of an object
    // that may be gone.
    auto auth = m_auth;
    const bool signingUp = m_signupMode;
    // Not `cond ? co_await a : co_await b`: GCC 12 destroys the result of
    // such an expression twice.
    AuthResult result;
    if (signingUp)
        result = co_await auth->signUp(email, password);
    else
        result = co_await auth->signIn(email, password);
    // `self` is tested first because `m_generation` is a member. If request 1 finishes after
    // request 2 began, 1 differs from 2 and busy stays on for the newer one.
    if (!self || gen != m_generation) co_return;
    setBusy(false);
    // An absent error becomes an empty text, which clears the error line.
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
    QPointer self = this;
    const quint64 gen = startRequest();
    auto auth = m_auth;
    const AuthResult result = co_await auth->sendPasswordResetEmail(email);
    if (!self || gen != m_generation) co_return;
    setBusy(false);
    setError(humaniseAuthError(result.error).value_or(QString()));
    setInfo(result.ok ? QStringLiteral("Reset link sent to %1 \u2014 check your inbox (including spam).").arg(email)
                      : QString());
}

// `provider` is taken by value: a reference could dangle once the caller returns at the first
// suspension.
QCoro::Task<> LoginViewModel::socialTask(QString provider) {
    QPointer self = this;
    const quint64 gen = startRequest();
    auto auth = m_auth;
    co_await auth->signInWithOAuth(provider);  // its failure is logged by the session service
    if (!self || gen != m_generation) co_return;
    setBusy(false);
}

} // namespace corvanell
