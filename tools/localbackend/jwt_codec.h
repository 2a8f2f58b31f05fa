#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace corvanell::localbackend {

// HS256 JSON Web Tokens signed with the server's secret. Only HS256 is
// accepted when verifying; "none" and every other algorithm are refused.
class JwtCodec {
public:
    explicit JwtCodec(QByteArray secret);

    QByteArray sign(const QJsonObject &claims) const;

    enum class Failure { none, malformed, badAlgorithm, badSignature, expired };
    struct Verified {
        Failure failure = Failure::malformed;
        QJsonObject claims;
        bool ok() const { return failure == Failure::none; }
        QString message() const;
    };
    // Checks form, algorithm, signature and the required "exp" claim
    // against `nowSecs` (seconds since the epoch).
    Verified verify(const QByteArray &token, qint64 nowSecs) const;

private:
    QByteArray signature(const QByteArray &signingInput) const;
    QByteArray m_secret;
};

} // namespace corvanell::localbackend
