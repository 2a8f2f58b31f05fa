#pragma once

#include "core/di/container.h"
#include "features/agent_personas/repositories/custom_persona_repository.h"
#include "shared/models/async_notifier.h"

#include <memory>

namespace corvanell {

// The custom personas as an asynchronous value; each change goes through the
// repository and then reloads the list.
class CustomPersonaListNotifier : public AsyncNotifier<QList<AgentPersona>> {
    Q_OBJECT
public:
    explicit CustomPersonaListNotifier(std::shared_ptr<CustomPersonaRepository> repository, QObject *parent = nullptr);

    // The stored persona, with its new id.
    QCoro::Task<AgentPersona> createPersona(AgentPersona persona);
    QCoro::Task<> updatePersona(AgentPersona persona);
    QCoro::Task<> deletePersona(QString id);

protected:
    QCoro::Task<QList<AgentPersona>> build() override;

private:
    std::shared_ptr<CustomPersonaRepository> m_repository;
};

extern const Provider<CustomPersonaListNotifier> customPersonaListProvider;

} // namespace corvanell
