#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/utils/clock.h"
#include "features/memory/models/memory_entry.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The legacy memory entries kept on the device under "repo.memory_entries.v1",
// loaded once when the notifier is created. An empty stored list is seeded
// with two entries shared by every agent (agent id "system"), each time.
class LegacyMemoryNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.memory_entries.v1"));

    LegacyMemoryNotifier(JsonStore &store, Clock &clock, QObject *parent = nullptr);

    const QList<MemoryEntry> &entries() const { return m_entries; }

    // Appends an entry with a new random id, the current time and empty
    // metadata, then saves the list.
    QCoro::Task<> addMemory(QString agentId, QString content, MemoryType type);
    // Removes every entry with that id, then saves the list.
    QCoro::Task<> deleteMemory(QString id);
    // Removes the agent's own entries (not the shared "system" ones), then
    // saves the list; how many went.
    QCoro::Task<int> deleteMemoriesOf(QString agentId);

Q_SIGNALS:
    void changed();

private:
    JsonStore &m_store;
    Clock &m_clock;
    QList<MemoryEntry> m_entries;
};

inline const Provider<LegacyMemoryNotifier> memoryProvider{"memory", perUser, [](Ref &ref) {
    return std::make_unique<LegacyMemoryNotifier>(ref.read(jsonStoreProvider), ref.read(clockProvider));
}};

// Team memory: workspace-wide notes shared by every agent.
class TeamMemoryRepository {
public:
    virtual ~TeamMemoryRepository() = default;
    virtual QCoro::Task<QList<TeamMemoryEntry>> list() = 0;
    virtual QCoro::Task<> add(TeamMemoryEntry entry) = 0;
};

// Team memory over the JSON store, cached after the first call. The first
// load of an empty list seeds three demonstration entries once (a flag keeps
// them from coming back after the list was emptied).
class MockTeamMemoryRepository : public TeamMemoryRepository {
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("repo.team_memory_entries.v1"));
    static inline const QString kSeededKey = declareUserKey(QStringLiteral("repo.team_memory.seeded.v1"));

    MockTeamMemoryRepository(JsonStore &store, Clock &clock) : m_store(store), m_clock(clock) {}

    QCoro::Task<QList<TeamMemoryEntry>> list() override;
    // Appends the entry and saves the list.
    QCoro::Task<> add(TeamMemoryEntry entry) override;

private:
    QCoro::Task<> ensureLoaded();

    JsonStore &m_store;
    Clock &m_clock;
    std::optional<QList<TeamMemoryEntry>> m_cache;
};

// The entries the first start of a workspace shows as team memory.
QList<TeamMemoryEntry> seededTeamMemory(const QDateTime &now);

inline const Provider<TeamMemoryRepository> teamMemoryRepositoryProvider{
    "teamMemoryRepository", perUser, [](Ref &ref) -> std::unique_ptr<TeamMemoryRepository> {
        return std::make_unique<MockTeamMemoryRepository>(ref.read(jsonStoreProvider), ref.read(clockProvider));
    }};

// The team memory entries; no value while they load from the repository.
class TeamMemoryNotifier : public QObject {
    Q_OBJECT
public:
    explicit TeamMemoryNotifier(std::shared_ptr<TeamMemoryRepository> repository);

    const std::optional<QList<TeamMemoryEntry>> &entries() const { return m_entries; }
    void setEntries(std::optional<QList<TeamMemoryEntry>> entries) {
        m_entries = std::move(entries);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<QList<TeamMemoryEntry>> m_entries;
};

inline const Provider<TeamMemoryNotifier> teamMemoryProvider{"teamMemory", perUser, [](Ref &ref) {
    return std::make_unique<TeamMemoryNotifier>(ref.container().hold(teamMemoryRepositoryProvider));
}};

} // namespace corvanell
