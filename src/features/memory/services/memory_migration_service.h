#pragma once

#include "core/di/container.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/stored_keys.h"
#include "features/agents/models/agent.h"
#include "features/memory/models/memory_entry.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/session_search_service.h"
#include "shared/models/message.h"

#include <QList>
#include <QObject>
#include <memory>
#include <QSet>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

enum class MigrationOutcome { alreadyDone, deferred, completed, partialFailure };

// What a run of the one-off migration of older local memories did; counts
// are per legacy entry.
struct MigrationResult {
    MigrationOutcome outcome = MigrationOutcome::deferred;
    int migrated = 0;
    int failed = 0;
    bool operator==(const MigrationResult &) const = default;
};

struct BackfillResult {
    int submitted = 0;
    int skipped = 0;
    int failed = 0;
    int total = 0;
    bool operator==(const BackfillResult &) const = default;
};

// Moves the legacy memory entries once into the identity facts of the agents
// they belong to ("system" entries to every agent), and backfills a chat's
// past messages into the turn index on request.
//
// Each fact written is remembered (entry id and agent id, on the device), so
// a run after a partial failure writes only what failed before: no fact is
// written twice. Runs never overlap: a run asked for while one is under way
// waits for it and then sees its outcome.
class MemoryMigrationService : public QObject {
    Q_OBJECT
public:
    static inline const QString kCompleteKey = declareDeviceKey(QStringLiteral("memory_v3_migration_complete"));
    static inline const QString kWrittenKey = declareDeviceKey(QStringLiteral("memory_v3_migration_written"));

    // Held, not borrowed: a run still waiting on the backend when the
    // container goes keeps what it uses until it ends.
    MemoryMigrationService(std::shared_ptr<IdentityMemoryService> identity, std::shared_ptr<SessionSearchService> sessions,
                           std::shared_ptr<LocalStorageService> storage)
        : m_identity(std::move(identity)), m_sessions(std::move(sessions)), m_storage(std::move(storage)) {}

    bool isComplete() const { return m_storage->getBool(kCompleteKey).value_or(false); }
    QCoro::Task<MigrationResult> runIfNeeded(QList<Agent> agents, QList<MemoryEntry> entries);
    QCoro::Task<BackfillResult> backfillTurns(QString agentId, QList<Message> messages);

Q_SIGNALS:
    void runFinished();

private:
    QCoro::Task<MigrationResult> run(QList<Agent> agents, QList<MemoryEntry> entries);
    QSet<QString> written() const;
    QCoro::Task<> remember(QSet<QString> pairs);

    std::shared_ptr<IdentityMemoryService> m_identity;
    std::shared_ptr<SessionSearchService> m_sessions;
    std::shared_ptr<LocalStorageService> m_storage;
    bool m_running = false;
};

extern const Provider<MemoryMigrationService> memoryMigrationServiceProvider;

} // namespace corvanell
