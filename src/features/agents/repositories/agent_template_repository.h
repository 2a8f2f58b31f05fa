#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/utils/clock.h"
#include "features/agents/models/agent_template.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentTemplateRepository {
public:
    virtual ~AgentTemplateRepository() = default;
    // A copy of the templates in stored order.
    virtual QCoro::Task<QList<AgentTemplate>> list() = 0;
    virtual QCoro::Task<std::optional<AgentTemplate>> get(QString id) = 0;
    // Puts the template first and saves; returns it.
    virtual QCoro::Task<AgentTemplate> publish(AgentTemplate agentTemplate) = 0;
    // Replaces the first template with the same id; throws "Template not found".
    virtual QCoro::Task<AgentTemplate> update(AgentTemplate agentTemplate) = 0;
};

// The templates kept on the device under "repo.agent_templates.v1", seeded
// once with five examples. The list is read at the first call and cached
// (seeds included) before anything is saved, so no early change is lost.
class MockAgentTemplateRepository final : public AgentTemplateRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.agent_templates.v1"));
    static inline const QString kSeededFlag = QStringLiteral("repo.agent_templates.seeded.v1");

    MockAgentTemplateRepository(JsonStore &store, const Clock &clock) : m_store(store), m_clock(clock) {}

    QCoro::Task<QList<AgentTemplate>> list() override;
    QCoro::Task<std::optional<AgentTemplate>> get(QString id) override;
    QCoro::Task<AgentTemplate> publish(AgentTemplate agentTemplate) override;
    QCoro::Task<AgentTemplate> update(AgentTemplate agentTemplate) override;

private:
    QCoro::Task<QList<AgentTemplate> *> templates();
    QCoro::Task<> save();

    JsonStore &m_store;
    const Clock &m_clock;
    std::optional<QList<AgentTemplate>> m_templates;
};

inline const Provider<AgentTemplateRepository> agentTemplateRepositoryProvider{
    "agentTemplateRepository", perUser, [](Ref &ref) -> std::unique_ptr<AgentTemplateRepository> {
        return std::make_unique<MockAgentTemplateRepository>(ref.read(jsonStoreProvider), ref.read(clockProvider));
    }};

} // namespace corvanell
