#include "features/memory/services/legacy_memory.h"

#include <QPointer>
#include <QUuid>

namespace corvanell {

LegacyMemoryNotifier::LegacyMemoryNotifier(JsonStore &store, Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock), m_entries(store.loadList(kStorageKey, &MemoryEntry::fromJson)) {}

QCoro::Task<> LegacyMemoryNotifier::addMemory(QString agentId, QString content, MemoryType type) {
    MemoryEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.agentId = std::move(agentId);
    entry.content = std::move(content);
    entry.type = type;
    entry.createdAt = m_clock.now();
    m_entries.append(std::move(entry));
    Q_EMIT changed();
    co_await m_store.saveList(kStorageKey, m_entries, &MemoryEntry::toJson);
}

QCoro::Task<> LegacyMemoryNotifier::deleteMemory(QString id) {
    m_entries.removeIf([&](const MemoryEntry &e) { return e.id == id; });
    Q_EMIT changed();
    co_await m_store.saveList(kStorageKey, m_entries, &MemoryEntry::toJson);
}

} // namespace corvanell
