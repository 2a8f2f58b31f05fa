#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/utils/clock.h"
#include "features/memory/models/memory_entry.h"

#include <QList>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The legacy memory entries kept on the device under "repo.memory_entries.v1",
// loaded once when the notifier is created.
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

// The team memory entries; no value while they load. Nothing keeps team
// memory on this device yet, so the list is empty until a source sets it.
class TeamMemoryNotifier : public QObject {
    Q_OBJECT
public:
    const std::optional<QList<TeamMemoryEntry>> &entries() const { return m_entries; }
    void setEntries(std::optional<QList<TeamMemoryEntry>> entries) {
        m_entries = std::move(entries);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<QList<TeamMemoryEntry>> m_entries = QList<TeamMemoryEntry>{};
};

inline const Provider<TeamMemoryNotifier> teamMemoryProvider{
    "teamMemory", perUser, [](Ref &) { return std::make_unique<TeamMemoryNotifier>(); }};

} // namespace corvanell
