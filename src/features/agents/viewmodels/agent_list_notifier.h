#pragma once

#include "core/auth/user_profile.h"
#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/agents/repositories/agent_repository.h"
#include "shared/models/async_notifier.h"

#include <functional>
#include <memory>
#include <optional>

namespace corvanell {

class AgentRoleTemplateLookup;
class AuditLogService;

// The roster as an asynchronous value, and the one place through which an
// agent is changed. Each setter reads the stored agent afresh, stores the
// changed record, reloads the list and, for the changes an administrator must
// be able to trace, writes an audit entry. A setter for an id the repository
// does not hold does nothing at all.
class AgentListNotifier : public AsyncNotifier<QList<Agent>> {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<AgentRepository> repository;
        std::shared_ptr<AuditLogService> audit;
        std::shared_ptr<AgentRoleTemplateLookup> roles;
        std::function<UserProfile()> currentUser;
        const Clock *clock = nullptr;
    };

    explicit AgentListNotifier(Dependencies dependencies, QObject *parent = nullptr);

    // A new agent from a role template (the "personal_assistant" role when the
    // id is absent or no role has it); logs "agent.create".
    QCoro::Task<Agent> createAgent(QString name = QStringLiteral("New Agent"), QString role = QString(),
                                   std::optional<QString> roleTemplateId = std::nullopt);
    // Replaces the stored agent; throws "Agent not found" for an unknown id.
    QCoro::Task<> updateAgent(Agent agent);

    QCoro::Task<> setTeam(QString agentId, std::optional<QString> teamId);
    QCoro::Task<> setReportsTo(QString agentId, std::optional<QString> managerId);
    QCoro::Task<> setModel(QString agentId, QString modelId);
    QCoro::Task<> setPersona(QString agentId, QString personaId);
    QCoro::Task<> setVoiceOverride(QString agentId, QString voiceName, QString locale, double pitch, double rate);
    QCoro::Task<> clearVoiceOverride(QString agentId);
    QCoro::Task<> toggleTool(QString agentId, QString toolName);
    QCoro::Task<> assignRoleTemplate(QString agentId, QString roleTemplateId);
    QCoro::Task<> setPermissions(QString agentId, AgentPermissions permissions);
    QCoro::Task<> addDelegationRule(QString agentId, DelegationRule rule);
    QCoro::Task<> removeDelegationRule(QString agentId, QString targetAgentId);
    QCoro::Task<> setCostLimit(QString agentId, std::optional<double> dollars);
    QCoro::Task<> setDailyCostLimit(QString agentId, std::optional<double> dollars);
    QCoro::Task<> setAvatarBytes(QString agentId, std::optional<QString> base64Png);
    QCoro::Task<> setCanvasPosition(QString agentId, double x, double y);
    QCoro::Task<> setSkillInstalled(QString agentId, QString skillId, bool installed);

protected:
    QCoro::Task<QList<Agent>> build() override;

private:
    struct AuditNote {
        QString action;
        QString target;
        bool warn = false;
    };
    // Reads the agent, builds the change, stores it and writes the entry.
    using Change = std::function<Agent(const Agent &)>;
    using Note = std::function<std::optional<AuditNote>(const Agent &before)>;
    QCoro::Task<> change(QString agentId, Change build, Note note = {});

    Dependencies m_deps;
};

// "<name> → $25/mo", "<name> → no cap": the audit target of a spend cap.
QString costLimitAuditTarget(const QString &name, std::optional<double> dollars, bool daily);

extern const Provider<AgentListNotifier> agentListProvider;

// One agent of the roster by id: nothing while the list is loading or
// failed, or when no agent has that id. Follows the list.
class AgentById : public QObject {
    Q_OBJECT
public:
    AgentById(AgentListNotifier &list, QString agentId, QObject *parent = nullptr);
    const std::optional<Agent> &agent() const { return m_agent; }

Q_SIGNALS:
    void changed();

private:
    void recompute();
    AgentListNotifier &m_list;
    QString m_agentId;
    std::optional<Agent> m_agent;
};

extern const Family<AgentById, QString> agentByIdProvider;

} // namespace corvanell
