#pragma once

#include <QString>

namespace corvanell {

// Proof Key for Code Exchange (RFC 7636) and the random `state` of an
// authorization request.
class Pkce {
public:
    // A random code verifier: 64 characters of base64url (48 random bytes).
    static QString newVerifier();
    // The S256 challenge of a verifier: base64url(SHA-256(verifier)), unpadded.
    static QString challengeS256(const QString &verifier);
    // A random, unguessable `state` value (32 random bytes, base64url).
    static QString newState();
};

} // namespace corvanell
