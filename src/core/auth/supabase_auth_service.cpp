// Placeholder until the backend client lands: nobody is signed in and every
// operation reports that the backend is not available.
#include "core/auth/supabase_auth_service.h"

namespace corvanell {

namespace {
AuthResult unavailable() { return AuthResult::failure(QStringLiteral("The backend is not available.")); }
} // namespace

SupabaseAuthService::SupabaseAuthService(QObject *parent) : QObject(parent) {}
SupabaseAuthService::~SupabaseAuthService() = default;

QCoro::Task<AuthResult> SupabaseAuthService::signIn(QString, QString) { co_return unavailable(); }
QCoro::Task<AuthResult> SupabaseAuthService::signUp(QString, QString) { co_return unavailable(); }
QCoro::Task<AuthResult> SupabaseAuthService::signInWithOAuth(QString) { co_return unavailable(); }
QCoro::Task<AuthResult> SupabaseAuthService::sendPasswordResetEmail(QString) { co_return unavailable(); }
QCoro::Task<AuthResult> SupabaseAuthService::updatePassword(QString) { co_return unavailable(); }
QCoro::Task<> SupabaseAuthService::signOut() { co_return; }
std::optional<AuthUser> SupabaseAuthService::currentUser() const { return std::nullopt; }
bool SupabaseAuthService::isAuthenticated() const { return false; }
AuthState SupabaseAuthService::latestState() const { return {}; }

} // namespace corvanell
