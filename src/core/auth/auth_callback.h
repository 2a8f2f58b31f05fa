#pragma once

#include <QString>
#include <QUrl>
#include <variant>

namespace corvanell {

// A well-formed auth callback: the one-time token hash and its verification
// type ("signup", "magiclink", "recovery", "invite", "email_change", "email").
struct AuthCallbackParsed {
    QString tokenHash;
    QString type;
};

// Our link, but malformed.
struct AuthCallbackInvalid {
    QString reason;
};

// Not an auth callback at all.
struct AuthCallbackIgnored {
    QString reason;
};

using AuthCallbackResult = std::variant<AuthCallbackParsed, AuthCallbackInvalid, AuthCallbackIgnored>;

// Checks a "corvanell://auth-callback?token_hash=...&type=..." link.
AuthCallbackResult parseAuthCallbackUri(const QUrl &uri);

// The message shown after a link of this type was verified.
QString authCallbackSuccessMessage(const QString &type);

} // namespace corvanell
