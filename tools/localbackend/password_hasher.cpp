/*
 * Derives password keys with PBKDF2 and packs them into one text record; because each record
 * carries its own iteration count and salt, verify can repeat the derivation even after
 * defaultIterations changes.
 */
#include "localbackend/password_hasher.h"

#include "localbackend/secret_tokens.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QStringList>

namespace corvanell::localbackend {

namespace {
constexpr int keyBytes = 32;
}

QString PasswordHasher::hash(const QString &password, int iterations) {
    const QByteArray salt = SecretTokens::randomBytes(16);
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                              iterations, keyBytes);
    return QStringLiteral("pbkdf2_sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool PasswordHasher::verify(const QString &password, const QString &stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2_sha256")) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // The derived length follows the stored key, not keyBytes, so records with another key length
    // still compare like with like.
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                              iterations, quint64(expected.size()));
    // An empty stored key is refused outright, since a zero-length key would say nothing about the
    // password.
    return !expected.isEmpty() && SecretTokens::constantTimeEquals(key, expected);
}

} // namespace corvanell::localbackend
