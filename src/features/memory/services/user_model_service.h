#pragma once

#include "core/di/container.h"
#include "core/network/fast_api_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The cross-agent model of the user as the compute backend keeps it. The
// empty state (no conclusions, version 1, `exists` false) stands for "no
// model".
struct UserModelState {
    QJsonObject conclusions;
    qint64 version = 1;
    std::optional<QString> lastUpdatedAt;
    bool exists = false;

    // The section's text entries; empty when missing or not a list.
    QStringList stringList(const QString &section) const;
    static UserModelState fromJson(const QJsonObject &json);
};

// One recent turn sent for a refresh.
struct RefreshTurn {
    QString role;  // "user" or "agent"
    QString content;
    std::optional<QString> agentName;
    QString timestamp;  // ISO-8601

    // {"role", "content", "agent_name" (null when absent), "timestamp"}; the
    // content redacted like an indexed turn.
    QJsonObject toJson() const;
};

struct RefreshOutcome {
    bool updated = false;
    std::optional<UserModelState> userModel;
    std::optional<QString> reason;
};

// The 30 newest of the turns (by their ISO-8601 text), newest first.
QList<RefreshTurn> newestRefreshTurns(QList<RefreshTurn> turns);

// The client of "/memory/user-model". Never throws: the empty model, a
// refresh that did not update, none or false when the backend is
// unavailable or a request fails.
class UserModelService {
public:
    explicit UserModelService(FastApiClient &api) : m_api(api) {}
    virtual ~UserModelService() = default;

    virtual QCoro::Task<UserModelState> fetch();
    virtual QCoro::Task<RefreshOutcome> refresh(QList<RefreshTurn> turns);
    virtual QCoro::Task<std::optional<UserModelState>> dismiss(QString item, QString section);
    virtual QCoro::Task<bool> wipe();

private:
    FastApiClient &m_api;
};

inline const Provider<UserModelService> userModelServiceProvider{"userModelService", [](Ref &ref) {
    return std::make_unique<UserModelService>(ref.read(fastApiClientProvider));
}};

} // namespace corvanell
