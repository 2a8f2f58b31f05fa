/*
 * Starts the memory migration when the agent list has a value, and publishes each result through
 * signals. Control goes from an invalidated container entry to bindAgents(), which follows the
 * current list, and on to refresh(), which starts a detached run and returns without waiting for
 * it. The function at the end reads the trigger's provider again after each invalidation.
 */
#include "features/memory/services/memory_migration_trigger.h"

#include "core/utils/detach.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/memory/services/legacy_memory.h"

namespace corvanell {

MemoryMigrationTrigger::MemoryMigrationTrigger(Container &container) : m_container(&container) {
    // The agent list is followed across its rebuilds (a change of user, say).
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &agentListProvider) bindAgents();
    });
    bindAgents();
}

void MemoryMigrationTrigger::bindAgents() {
    // Another holder may keep the old list alive, so dropping the pointer alone would not stop its
    // signals from arriving here.
    if (m_agents) disconnect(m_agents.get(), nullptr, this, nullptr);
    m_agents.reset();
    if (!m_container) return;
    m_agents = m_container->hold(agentListProvider);
    connect(m_agents.get(), &AsyncNotifierBase::stateChanged, this, &MemoryMigrationTrigger::refresh);
    // A list that has already loaded may not signal again, so its present state is looked at
    // directly.
    refresh();
}

void MemoryMigrationTrigger::refresh() {
    if (!m_container || !m_agents) return;
    const QList<Agent> *agents = m_agents->state().value();
    if (!agents) return;  // still loading or failed: wait for the list
    auto service = m_container->hold(memoryMigrationServiceProvider);
    const QList<MemoryEntry> entries = m_container->read(memoryProvider).entries();
    // The run may outlast this trigger: the service is held until the run ends, while the trigger
    // is just watched and its result dropped if it is gone.
    QPointer<MemoryMigrationTrigger> self(this);
    detach(
        [](std::shared_ptr<MemoryMigrationService> service, QPointer<MemoryMigrationTrigger> self, QList<Agent> agents,
           QList<MemoryEntry> entries) -> QCoro::Task<> {
            const MigrationResult result = co_await service->runIfNeeded(std::move(agents), std::move(entries));
            if (!self) co_return;
            self->m_result = result;
            Q_EMIT self->resultChanged();
            if (result.migrated > 0 &&
                (result.outcome == MigrationOutcome::completed || result.outcome == MigrationOutcome::partialFailure))
                Q_EMIT self->factsChanged();
        }(service, self, *agents, entries),
        "MemoryMigration");
}

const Provider<MemoryMigrationTrigger> memoryMigrationTriggerProvider{
    "memoryMigrationTrigger", perUser, [](Ref &ref) {
        return std::make_unique<MemoryMigrationTrigger>(ref.container());
    }};

void keepMemoryMigrationRunning(Container &container) {
    container.read(memoryMigrationTriggerProvider);
    // The container is both sender and context, so the connection ends with it and the captured
    // reference stays valid.
    QObject::connect(&container, &Container::invalidated, &container,
                     [&container](const ProviderBase *provider, const QString &) {
                         if (provider == &memoryMigrationTriggerProvider && !container.isDisposed())
                             container.read(memoryMigrationTriggerProvider);
                     });
}

} // namespace corvanell
