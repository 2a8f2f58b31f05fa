/*
 * Builds and checks compact tokens of the form header.payload.signature, each part in unpadded
 * base64url. `sign` and `verify` share `signature`, an HMAC-SHA256 keyed with `m_secret` over the
 * first two encoded parts joined by a dot. `verify` goes through form, algorithm, signature and
 * expiry in that order and returns at the first mismatch, so claims are parsed only once the
 * signature has matched.
 */
#include "localbackend/jwt_codec.h"

#include "localbackend/secret_tokens.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace corvanell::localbackend {

namespace {

// A character outside the alphabet fails the whole part instead of being skipped, and `*out` is
// written only on success.
bool decodePart(const QByteArray &part, QByteArray *out) {
    auto result = QByteArray::fromBase64Encoding(
        part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors | QByteArray::OmitTrailingEquals);
    if (!result) return false;
    *out = *result;
    return true;
}

bool decodeObject(const QByteArray &part, QJsonObject *out) {
    QByteArray raw;
    if (!decodePart(part, &raw)) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    *out = doc.object();
    return true;
}

} // namespace

JwtCodec::JwtCodec(QByteArray secret) : m_secret(std::move(secret)) {}

QByteArray JwtCodec::signature(const QByteArray &signingInput) const {
    return QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256);
}

QByteArray JwtCodec::sign(const QJsonObject &claims) const {
    const QByteArray header = SecretTokens::base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = SecretTokens::base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray input = header + '.' + payload;
    return input + '.' + SecretTokens::base64Url(signature(input));
}

JwtCodec::Verified JwtCodec::verify(const QByteArray &token, qint64 nowSecs) const {
    // `Verified` starts out as `malformed`, so each bare `return v` below reports that, with empty
    // claims.
    Verified v;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) return v;
    QJsonObject header;
    if (!decodeObject(parts[0], &header)) return v;
    if (header.value("alg").toString() != QLatin1String("HS256")) {
        v.failure = Failure::badAlgorithm;
        return v;
    }
    QByteArray sig;
    if (!decodePart(parts[2], &sig)) return v;
    // Computed over the encoded text as received; re-serialised JSON could differ in key order or
    // spacing.
    if (!SecretTokens::constantTimeEquals(sig, signature(parts[0] + '.' + parts[1]))) {
        v.failure = Failure::badSignature;
        return v;
    }
    QJsonObject claims;
    if (!decodeObject(parts[1], &claims)) return v;
    const QJsonValue exp = claims.value("exp");
    // A missing or non-numeric "exp" makes the token malformed, not endless. A token with "exp"
    // 1000 has already expired when `nowSecs` is 1000.
    if (!exp.isDouble()) return v;
    // Compared as numbers: an "exp" of 1e300 must not turn into a negative time.
    if (!(exp.toDouble() > double(nowSecs))) {
        v.failure = Failure::expired;
        return v;
    }
    v.failure = Failure::none;
    v.claims = claims;
    return v;
}

QString JwtCodec::Verified::message() const {
    switch (failure) {
    case Failure::none: return {};
    case Failure::malformed: return QStringLiteral("invalid JWT: unable to parse or verify signature, token is malformed");
    case Failure::badAlgorithm: return QStringLiteral("invalid JWT: unable to parse or verify signature, signing method is invalid");
    case Failure::badSignature: return QStringLiteral("invalid JWT: unable to parse or verify signature, signature is invalid");
    case Failure::expired: return QStringLiteral("invalid JWT: unable to parse or verify signature, token has expired");
    }
    return {};
}

} // namespace corvanell::localbackend
