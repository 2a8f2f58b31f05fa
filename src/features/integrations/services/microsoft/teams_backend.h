#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/integrations/services/microsoft/graph_base.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

template <class T>
using TeamsResult = MsResult<T>;

// A channel. In the Graph implementation `id` is "<team id>|<channel id>" and
// `displayName` "<team> / <channel>": posting needs both ids.
struct TeamsChannel {
    QString id;
    QString displayName;
    std::optional<QString> description;
    int memberCount = 0;
};

struct TeamsMessage {
    QString id;
};

class TeamsBackend {
public:
    virtual ~TeamsBackend() = default;
    virtual QCoro::Task<TeamsResult<QList<TeamsChannel>>> listChannels() = 0;
    virtual QCoro::Task<TeamsResult<TeamsMessage>> postMessage(QString channelId, QString text) = 0;
};

// Four fixed channels; posted messages collect until the provider is rebuilt.
class MockTeamsBackend final : public TeamsBackend {
public:
    explicit MockTeamsBackend(Clock &clock);
    QCoro::Task<TeamsResult<QList<TeamsChannel>>> listChannels() override;
    QCoro::Task<TeamsResult<TeamsMessage>> postMessage(QString channelId, QString text) override;

    struct Posted {
        QString channelId;
        QString text;
        QString id;
    };
    const QList<Posted> &posted() const { return m_posted; }

private:
    QList<TeamsChannel> m_channels;
    QList<Posted> m_posted;
};

// Team and channel ids from a channel id made by the Graph listing: exactly
// two non-empty parts around "|", else nothing.
std::optional<std::pair<QString, QString>> splitTeamsChannelId(const QString &channelId);

class RealTeamsBackend final : public TeamsBackend, private MsGraphBase {
public:
    static constexpr int kMaxTeams = 20;
    RealTeamsBackend(GraphTokenSource tokens, GraphSettings settings);
    QCoro::Task<TeamsResult<QList<TeamsChannel>>> listChannels() override;
    QCoro::Task<TeamsResult<TeamsMessage>> postMessage(QString channelId, QString text) override;
};

extern const Provider<TeamsBackend> teamsBackendProvider;

} // namespace corvanell
