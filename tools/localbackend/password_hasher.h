#pragma once

#include <QString>

namespace corvanell::localbackend {

// Salted, iterated password hashes (PBKDF2-HMAC-SHA256), stored as
// "pbkdf2_sha256$<iterations>$<salt>$<key>" with base64 salt and key.
class PasswordHasher {
public:
    static constexpr int defaultIterations = 100000;
    static QString hash(const QString &password, int iterations = defaultIterations);
    static bool verify(const QString &password, const QString &stored);
};

} // namespace corvanell::localbackend
