#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The secure-store operations the OAuth code uses. Failures are thrown.
class OAuthSecretStore {
public:
    virtual ~OAuthSecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace corvanell
