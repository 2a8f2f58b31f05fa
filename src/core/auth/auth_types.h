#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace corvanell {

// Result of a session operation: success is (no error, ok); failure carries a
// user-facing text that the sign-in screens show unchanged.
struct AuthResult {
    std::optional<QString> error;
    bool ok = false;
    static AuthResult success() { return {std::nullopt, true}; }
    static AuthResult failure(QString text) { return {std::move(text), false}; }
};

// The signed-in user as the hosted backend describes it.
struct AuthUser {
    QString id;
    QString email;
    QDateTime createdAt;
    QJsonObject userMetadata;
};

struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;
    AuthUser user;
};

enum class AuthChangeEvent {
    initialSession,
    signedIn,
    signedOut,
    passwordRecovery,
    tokenRefreshed,
    userUpdated,
};

// One value of the authentication-state stream: the event and the session
// after it (absent when signed out).
struct AuthState {
    AuthChangeEvent event = AuthChangeEvent::initialSession;
    std::optional<AuthSession> session;
};

} // namespace corvanell

Q_DECLARE_METATYPE(corvanell::AuthState)
