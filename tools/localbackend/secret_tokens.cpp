/*
 * Makes random tokens, their text form and their digests, and compares byte strings; each function
 * is stateless.
 */
#include "localbackend/secret_tokens.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace corvanell::localbackend {

QByteArray SecretTokens::randomBytes(int bytes) {
    QByteArray out(bytes, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    // The bound is exclusive, so each value is 0 to 255.
    for (int i = 0; i < bytes; ++i) out[i] = char(gen->bounded(256));
    return out;
}

// The default 32 bytes give 43 characters without padding.
QByteArray SecretTokens::randomToken(int bytes) { return base64Url(randomBytes(bytes)); }

QString SecretTokens::digest(const QByteArray &token) {
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

QByteArray SecretTokens::base64Url(const QByteArray &data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool SecretTokens::constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differing bits accumulate in diff, so one mismatch anywhere leaves it nonzero.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace corvanell::localbackend
