#pragma once

#include "core/auth/user_profile.h"
#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/agents/repositories/agent_template_repository.h"
#include "shared/models/async_notifier.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace corvanell {

class AgentListNotifier;

// The template gallery's list, and the two ways templates and agents meet.
class AgentTemplateListNotifier : public AsyncNotifier<QList<AgentTemplate>> {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<AgentTemplateRepository> repository;
        std::function<UserProfile()> currentUser;
        // The roster's list state as it is at the time of the call.
        std::function<std::shared_ptr<AgentListNotifier>()> agents;
        const Clock *clock = nullptr;
    };

    explicit AgentTemplateListNotifier(Dependencies dependencies, QObject *parent = nullptr);

    // Publishes a snapshot of the agent by the current user, first in the gallery.
    QCoro::Task<AgentTemplate> publishFromAgent(Agent agent);
    // Adds a new agent made from the template and counts the install; gives
    // the new agent's id, or nothing when no template has that id.
    QCoro::Task<std::optional<QString>> cloneToAgent(QString templateId);

protected:
    QCoro::Task<QList<AgentTemplate>> build() override;

private:
    Dependencies m_deps;
};

extern const Provider<AgentTemplateListNotifier> agentTemplateListProvider;

} // namespace corvanell
