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
// complete (later runs answer "already done" at once). The root view keeps it
// from its first frame; the memory screen shows its last result.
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

private:
    void bindAgents();

    QPointer<Container> m_container;
    std::shared_ptr<AgentListNotifier> m_agents;
    std::optional<MigrationResult> m_result;
};

// The root view reads this from its first frame so the migration runs.
extern const Provider<MemoryMigrationTrigger> memoryMigrationTriggerProvider;

} // namespace corvanell
