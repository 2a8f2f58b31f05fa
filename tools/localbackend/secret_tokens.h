#pragma once

#include <QByteArray>
#include <QString>

namespace corvanell::localbackend {

// Random values and digests for the server's secrets.
class SecretTokens {
public:
    // `bytes` random bytes from the system's secure generator.
    static QByteArray randomBytes(int bytes);
    // A random token as unpadded base64url text.
    static QByteArray randomToken(int bytes = 32);
    // Hex SHA-256 of a token; tokens are stored only in this form.
    static QString digest(const QByteArray &token);
    static QByteArray base64Url(const QByteArray &data);
    // Compares without an early exit, so the time taken does not tell how
    // much of a secret matched.
    static bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
};

} // namespace corvanell::localbackend
