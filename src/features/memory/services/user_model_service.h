#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The cross-agent model of the user as the compute backend keeps it.
struct UserModelState {
    QJsonObject conclusions;
    qint64 version = 1;
    std::optional<QString> lastUpdatedAt;
    bool exists = false;

    // The section's text entries; empty when missing or not a list.
    QStringList stringList(const QString &section) const;
    static UserModelState fromJson(const QJsonObject &json);
};

// Reads the user model from "/memory/user-model". Never throws: the empty
// model when the backend is unavailable or the request fails.
class UserModelService {
public:
    explicit UserModelService(FastApiClient &api) : m_api(api) {}
    virtual ~UserModelService() = default;
    virtual QCoro::Task<UserModelState> fetch();

private:
    FastApiClient &m_api;
};

inline const Provider<UserModelService> userModelServiceProvider{"userModelService", [](Ref &ref) {
    return std::make_unique<UserModelService>(ref.read(fastApiClientProvider));
}};

} // namespace corvanell
