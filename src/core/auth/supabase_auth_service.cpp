/*
 * Wraps the backend client's authentication calls so that callers get an AuthResult instead of an
 * exception. The session itself stays in the client: the queries read it from there, and the
 * client's state signal is passed on unchanged. A browser sign-in therefore reports only that it
 * was started, and its session shows up later through that signal. Known backend errors give their
 * own message, while other exceptions get a prefix naming the failed action.
 */
#include "core/auth/supabase_auth_service.h"

#include "core/backend/backend_log.h"
#include "core/backend/supabase_client.h"
#include "core/backend/supabase_config.h"
#include "core/platform/url_opener.h"
#include "core/utils/logger.h"

namespace corvanell {

namespace {
const AppLogger supabaseAuthServiceLog(lcBackend, "SupaAuth");
// Compared with QString::size(), so it counts UTF-16 units. The message in updatePassword spells
// out the number 6 and has to change with it.
constexpr qsizetype kMinPasswordLength = 6;

// Holds the password alone, so the update request names no other user attribute.
QJsonObject passwordChange(const QString &password) {
    QJsonObject json;
    json.insert(QLatin1String("password"), password);
    return json;
}
} // namespace

const Provider<SupabaseAuthService> supabaseAuthProvider{"supabaseAuth", [](Ref &ref) {
    return std::make_unique<SupabaseAuthService>(ref.read(supabaseClientProvider), ref.read(urlOpenerProvider));
}};

SupabaseAuthService::SupabaseAuthService(SupabaseClient &client, UrlOpener &opener, QObject *parent)
    : QObject(parent), m_client(client), m_opener(opener) {
    // Signal to signal, so listeners of this service need not know the client. Qt drops the
    // connection when either object is destroyed.
    connect(&m_client, &SupabaseClient::authStateChanged, this, &SupabaseAuthService::authStateChanged);
}

SupabaseAuthService::~SupabaseAuthService() = default;

// The email and password are taken by value because the coroutine keeps using them after the
// caller has moved on. BackendAuthError is caught first so that its message reaches the user
// without the "Sign in failed" prefix.
QCoro::Task<AuthResult> SupabaseAuthService::signIn(QString email, QString password) {
    try {
        co_await m_client.signInWithPassword(email, password);
        supabaseAuthServiceLog.info(QString::fromUtf8("Sign in succeeded"));  // the address is personal: never logged
        co_return AuthResult::success();
    } catch (const BackendAuthError &e) {
        supabaseAuthServiceLog.warning(QString::fromUtf8("Sign in failed: %1").arg(e.message()));
        co_return AuthResult::failure(e.message());
    } catch (...) {  // becomes the failed result
        const QString error = currentExceptionText();
        supabaseAuthServiceLog.error(QString::fromUtf8("Sign in unexpected error"), error);
        co_return AuthResult::failure(QString::fromUtf8("Sign in failed: %1").arg(error));
    }
}

// Success means only that the client call returned without throwing. Whether a session now exists
// has to be read from currentUser() or the state signal.
QCoro::Task<AuthResult> SupabaseAuthService::signUp(QString email, QString password) {
    try {
        co_await m_client.signUp(email, password, QString::fromLatin1(kAuthCallback));
        supabaseAuthServiceLog.info(QString::fromUtf8("Sign up succeeded"));
        co_return AuthResult::success();
    } catch (const BackendAuthError &e) {
        supabaseAuthServiceLog.warning(QString::fromUtf8("Sign up failed: %1").arg(e.message()));
        co_return AuthResult::failure(e.message());
    } catch (...) {  // becomes the failed result
        const QString error = currentExceptionText();
        supabaseAuthServiceLog.error(QString::fromUtf8("Sign up unexpected error"), error);
        co_return AuthResult::failure(QString::fromUtf8("Sign up failed: %1").arg(error));
    }
}

// Nothing is awaited here, so the body runs through without suspending. The backend's own errors
// have no separate handler and get the same prefix as others.
QCoro::Task<AuthResult> SupabaseAuthService::signInWithOAuth(QString provider) {
    try {
        const QUrl url = m_client.oauthSignInUrl(provider, QString::fromLatin1(kAuthCallback));
        // Whether a browser opened is not known here; the session arrives
        // later through the authentication stream.
        m_opener.open(url);
        co_return AuthResult::success();
    } catch (...) {  // becomes the failed result
        const QString error = currentExceptionText();
        supabaseAuthServiceLog.error(QString::fromUtf8("OAuth sign in failed"), error);
        co_return AuthResult::failure(QString::fromUtf8("OAuth sign in failed: %1").arg(error));
    }
}

// The callback address is passed along as the redirect for the mailed link, the same one that
// signUp uses.
QCoro::Task<AuthResult> SupabaseAuthService::sendPasswordResetEmail(QString email) {
    try {
        co_await m_client.resetPasswordForEmail(email, QString::fromLatin1(kAuthCallback));
        supabaseAuthServiceLog.info(QString::fromUtf8("Password reset email sent"));
        co_return AuthResult::success();
    } catch (const BackendAuthError &e) {
        supabaseAuthServiceLog.warning(QString::fromUtf8("Password reset failed: %1").arg(e.message()));
        co_return AuthResult::failure(e.message());
    } catch (...) {  // becomes the failed result
        const QString error = currentExceptionText();
        supabaseAuthServiceLog.error(QString::fromUtf8("Password reset unexpected"), error);
        co_return AuthResult::failure(QString::fromUtf8("Could not send reset email: %1").arg(error));
    }
}

QCoro::Task<AuthResult> SupabaseAuthService::updatePassword(QString password) {
    // Checked before the request, so a password of 5 characters fails without a network call and
    // one of 6 goes to the backend.
    if (password.size() < kMinPasswordLength)
        co_return AuthResult::failure(QString::fromUtf8("Password must be at least 6 characters."));
    try {
        co_await m_client.updateUser(passwordChange(password));
        supabaseAuthServiceLog.info(QString::fromUtf8("Password updated"));
        co_return AuthResult::success();
    } catch (const BackendAuthError &e) {
        supabaseAuthServiceLog.warning(QString::fromUtf8("Password update failed: %1").arg(e.message()));
        co_return AuthResult::failure(e.message());
    } catch (...) {  // becomes the failed result
        const QString error = currentExceptionText();
        supabaseAuthServiceLog.error(QString::fromUtf8("Password update unexpected"), error);
        co_return AuthResult::failure(QString::fromUtf8("Could not update password: %1").arg(error));
    }
}

// Tells two failures apart, because the user must know which half did not happen: the saved
// session may still be on this device, or only the server was not told.
QCoro::Task<AuthResult> SupabaseAuthService::signOut() {
    try {
        co_await m_client.signOut();
        supabaseAuthServiceLog.info(QString::fromUtf8("Signed out"));
        co_return AuthResult::success();
    } catch (const SessionNotForgottenError &e) {
        // This handler must stay ahead of the general one, whose message says that the device is
        // already signed out. That would be untrue while the saved session remains.
        supabaseAuthServiceLog.error(QString::fromUtf8("Sign out failed"), e.reason());
        co_return AuthResult::failure(
            QString::fromUtf8("Sign-out failed: the saved session could not be removed from this device (%1).")
                .arg(e.reason()));
    } catch (...) {  // becomes the failed result
        const QString error = currentExceptionText();
        supabaseAuthServiceLog.error(QString::fromUtf8("Sign out failed"), error);
        // This wording relies on the client ending the local session even when the server call
        // fails.
        co_return AuthResult::failure(
            QString::fromUtf8("Signed out on this device only: the server could not be told (%1).").arg(error));
    }
}

std::optional<AuthUser> SupabaseAuthService::currentUser() const { return m_client.currentUser(); }

// A session object alone is not enough: one whose user has an empty id counts as signed out.
bool SupabaseAuthService::isAuthenticated() const {
    const auto session = m_client.currentSession();
    return session.has_value() && !session->user.id.isEmpty();
}

AuthState SupabaseAuthService::latestState() const { return m_client.latestState(); }

} // namespace corvanell
