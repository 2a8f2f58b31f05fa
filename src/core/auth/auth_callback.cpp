/*
 * Turns a sign-in link into one of three outcomes and supplies the text shown once the link is
 * verified. Scheme and host are checked first and yield the ignored outcome; past them the link
 * counts as ours, so a missing or unknown parameter yields the invalid one. Both functions search
 * the same table.
 */
#include "core/auth/auth_callback.h"

#include <QUrlQuery>

namespace corvanell {

namespace {
struct TypeEntry {
    const char *type;
    const char *message;
};
// Holds the accepted types together with their messages, so a new type needs just one row.
// Matching is case-sensitive: "Signup" is rejected as unknown.
constexpr TypeEntry kTypes[] = {
    {"signup", "Email confirmed. Welcome!"},
    {"magiclink", "Signed in via magic link."},
    {"recovery", "Reset link verified \u2014 set a new password."},
    {"invite", "Invite accepted."},
    {"email_change", "Email change confirmed."},
    {"email", "Signed in."},
};
} // namespace

AuthCallbackResult parseAuthCallbackUri(const QUrl &uri) {
    if (uri.scheme() != QLatin1String("corvanell"))
        return AuthCallbackIgnored{QStringLiteral("Wrong scheme: %1").arg(uri.scheme())};
    if (uri.host() != QLatin1String("auth-callback"))
        return AuthCallbackIgnored{QStringLiteral("Wrong host: %1").arg(uri.host())};
    const QUrlQuery query(uri);
    const QString tokenHash = query.queryItemValue(QStringLiteral("token_hash"), QUrl::FullyDecoded);
    if (tokenHash.isEmpty()) return AuthCallbackInvalid{QStringLiteral("Missing token_hash query parameter.")};
    const QString type = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
    if (type.isEmpty()) return AuthCallbackInvalid{QStringLiteral("Missing type query parameter.")};
    for (const auto &entry : kTypes)
        if (type == QLatin1String(entry.type)) return AuthCallbackParsed{tokenHash, type};
    return AuthCallbackInvalid{QStringLiteral("Unknown auth callback type: %1").arg(type)};
}

QString authCallbackSuccessMessage(const QString &type) {
    // The recovery message has a dash outside Latin-1, hence fromUtf8.
    for (const auto &entry : kTypes)
        if (type == QLatin1String(entry.type)) return QString::fromUtf8(entry.message);
    return {};
}

} // namespace corvanell
