/*
 * Matches a backend error against a fixed list of known phrases and returns the sentence of the
 * first rule that fits.
 */
#include "features/auth/viewmodels/humanise_auth_error.h"

#include <QStringList>

namespace corvanell {

std::optional<QString> humaniseAuthError(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    struct Rule {
        QStringList needles;
        QString line;
    };
    // Built once, on the first call. Needles must be lower case, because they are compared with
    // the lowered text: "Invalid login credentials" matches only in that form.
    static const QList<Rule> rules{
        {{QStringLiteral("user already registered"), QStringLiteral("already exists"),
          QStringLiteral("already been registered"), QStringLiteral("user_exists")},
         QStringLiteral("An account with this email already exists. Try signing in instead.")},
        {{QStringLiteral("invalid login credentials"), QStringLiteral("invalid_credentials")},
         QStringLiteral("Wrong email or password. Try again or use \"Forgot password?\" below.")},
        {{QStringLiteral("email not confirmed"), QStringLiteral("email_not_confirmed")},
         QStringLiteral("Check your inbox for the confirmation link before signing in.")},
        {{QStringLiteral("password should be at least")},
         QStringLiteral("Password is too short \u2014 Supabase requires at least 6 characters.")},
    };
    const QString lower = text->toLower();
    // Rules are tried in order, so an earlier one wins when a text fits several.
    for (const Rule &rule : rules) {
        for (const QString &needle : rule.needles)
            if (lower.contains(needle)) return rule.line;
    }
    // The original text, not the lowered copy.
    return text;
}

} // namespace corvanell
