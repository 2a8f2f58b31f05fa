/*
 * Loads the custom personas through the repository and reloads them after each create, update or
 * delete, so the list shown comes from the repository and is not patched by hand.
 */
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"

namespace corvanell {

const Provider<CustomPersonaListNotifier> customPersonaListProvider{"customPersonaList", perUser, [](Ref &ref) {
    ref.watch(customPersonaRepositoryProvider);
    return std::make_unique<CustomPersonaListNotifier>(ref.container().hold(customPersonaRepositoryProvider));
}};

CustomPersonaListNotifier::CustomPersonaListNotifier(std::shared_ptr<CustomPersonaRepository> repository,
                                                     QObject *parent)
    : AsyncNotifier(parent), m_repository(std::move(repository)) {
    // Starts the first load, so m_repository must be set by now.
    refresh();
}

QCoro::Task<QList<AgentPersona>> CustomPersonaListNotifier::build() {
    auto repository = m_repository;
    co_return co_await repository->getAll();
}

QCoro::Task<AgentPersona> CustomPersonaListNotifier::createPersona(AgentPersona persona) {
    // The notifier may be destroyed while the write is pending. The local repository handle lets
    // the write finish, and the guard skips the reload. If the write throws, the reload is skipped
    // and the caller gets the exception.
    QPointer<CustomPersonaListNotifier> self(this);
    auto repository = m_repository;
    AgentPersona stored = co_await repository->create(std::move(persona));
    if (self) co_await self->reload();
    co_return stored;
}

QCoro::Task<> CustomPersonaListNotifier::updatePersona(AgentPersona persona) {
    QPointer<CustomPersonaListNotifier> self(this);
    auto repository = m_repository;
    co_await repository->update(std::move(persona));
    if (self) co_await self->reload();
}

QCoro::Task<> CustomPersonaListNotifier::deletePersona(QString id) {
    QPointer<CustomPersonaListNotifier> self(this);
    auto repository = m_repository;
    co_await repository->remove(std::move(id));
    if (self) co_await self->reload();
}

} // namespace corvanell
