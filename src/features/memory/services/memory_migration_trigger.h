#pragma once

#include "core/di/container.h"

#include <QObject>

namespace corvanell {

// What the one-off migration of older local memories did.
struct MigrationResult {
    int migrated = 0;
    bool skipped = true;
};

// Runs the migration of older local memories once, when first read. The
// memory store that holds older entries is not part of this build, so there
// is nothing to move yet: the result says so, and the completion flag
// ("memory_v3_migration_complete") is left for the real migration to set.
class MemoryMigrationTrigger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    MigrationResult result() const { return m_result; }

private:
    MigrationResult m_result;
};

// The root view reads this from its first frame so the migration runs.
inline const Provider<MemoryMigrationTrigger> memoryMigrationTriggerProvider{
    "memoryMigrationTrigger", perUser, [](Ref &) { return std::make_unique<MemoryMigrationTrigger>(); }};

} // namespace corvanell
