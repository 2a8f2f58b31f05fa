#pragma once

#include "core/di/container.h"
#include "features/memory/services/memory_migration_service.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace corvanell {

class AgentListNotifier;

// Runs the one-off migration of older local memories as soon as the agent
// list has loaded, and again whenever it changes, until the migration is
// complete (later runs answer "already done" at once). Start-up keeps it from
// the end of its own migrations; the memory screen shows its last result.
// A run that migrated entries makes the shown fact lists reload
// (`factsChanged`).
class MemoryMigrationTrigger : public QObject {
    Q_OBJECT
public:
    explicit MemoryMigrationTrigger(Container &container);

    // None until the first run with a loaded agent list has ended.
    const std::optional<MigrationResult> &result() const { return m_result; }
    // Runs again now (the memory screen's refresh).
    void refresh();

Q_SIGNALS:
    void resultChanged();
    // Entries were written to identity facts: fact lists shown should reload.
    void factsChanged();

private:
    void bindAgents();

    QPointer<Container> m_container;
    std::shared_ptr<AgentListNotifier> m_agents;
    std::optional<MigrationResult> m_result;
};

// Start-up reads this once its own migrations have finished, so the
// migration runs; the memory screen reads it for the outcome.
extern const Provider<MemoryMigrationTrigger> memoryMigrationTriggerProvider;

// Creates the trigger now and again each time a change of user drops it, for
// as long as the container lives.
void keepMemoryMigrationRunning(Container &container);

} // namespace corvanell
