/*
 * Makes the random values and the hash for an authorization request with PKCE. The verifier and
 * the state come from one helper that turns system randomness into URL-ready text, and the
 * challenge is computed from the verifier alone. Nothing is kept between calls, so the caller must
 * hold on to the verifier: its challenge goes out first, and the verifier itself is needed later
 * to prove who started the request.
 */
#include "core/utils/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace corvanell {

namespace {
// Encodes the given number of random bytes as base64url text, four characters for three bytes with
// a shorter tail: 48 bytes give 64 characters, 32 bytes give 43.
QString randomBase64Url(int bytes) {
    // The buffer may start uninitialized only because the loop below writes every byte before it
    // is read.
    QByteArray raw(bytes, Qt::Uninitialized);
    // The system generator draws on the operating system's secure randomness; a seeded generator
    // would give predictable values, which must not happen for a verifier or a state.
    auto *rng = QRandomGenerator::system();
    // The upper bound is exclusive, so each draw is 0 to 255 and covers the whole range of a byte.
    for (int i = 0; i < bytes; ++i) raw[i] = char(rng->bounded(256));
    // The URL alphabet has '-' and '_' in place of '+' and '/', and the '=' padding is dropped, so
    // the text can stand in a query string without escaping.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
} // namespace

// RFC 7636 allows a verifier of 43 to 128 characters. Encoded without padding, fewer than 32 bytes
// would fall below that range and more than 96 would go past it.
QString Pkce::newVerifier() { return randomBase64Url(48); }

// The same verifier always gives the same challenge, which is what lets the server repeat the
// calculation and compare.
QString Pkce::challengeS256(const QString &verifier) {
    // Latin-1 loses nothing for text from newVerifier, which is plain ASCII; a character outside
    // Latin-1 would not survive and would change the hash. The result is the 32 raw bytes of the
    // digest, not its hex form.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    // The 32 digest bytes become 43 characters. The encoding must stay base64url without padding,
    // or the server's own result would not match.
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Drawn separately from the verifier, so knowing one, which travels in the open, tells nothing
// about the other.
QString Pkce::newState() { return randomBase64Url(32); }

} // namespace corvanell
