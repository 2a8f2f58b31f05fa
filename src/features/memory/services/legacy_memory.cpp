/*
 * Keeps two lists of memory entries in the JSON store: legacy entries that belong to agents, held
 * by a notifier that edits its list, signals and then saves, and workspace-wide team entries,
 * which a repository loads on first use and then serves from a cache. Both get starter entries
 * when found empty, but the team list also records this in a flag. The team notifier fetches the
 * repository's list once, when it is created.
 */
#include "features/memory/services/legacy_memory.h"

#include "core/utils/detach.h"

#include <QPointer>
#include <QUuid>

namespace corvanell {

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The positional initialiser depends on the order of MemoryEntry's fields, so reordering those
// fields means changing this line too.
MemoryEntry systemEntry(QString content, MemoryType type, QDateTime created) {
    return {newId(), QStringLiteral("system"), std::move(content), type, std::move(created), OrderedJson::object()};
}

} // namespace

LegacyMemoryNotifier::LegacyMemoryNotifier(JsonStore &store, Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock), m_entries(store.loadList(kStorageKey, &MemoryEntry::fromJson)) {
    if (!m_entries.isEmpty()) return;
    const QDateTime now = m_clock.now();
    m_entries = {systemEntry(QStringLiteral("User prefers casual communication style"), MemoryType::preference,
                             now.addSecs(-2 * 3600)),
                 systemEntry(QStringLiteral("App was set up for the first time"), MemoryType::fact, now)};
    // A constructor cannot await, so the save runs detached; the entries are already usable from
    // memory.
    detach(m_store.saveList(kStorageKey, m_entries, &MemoryEntry::toJson), "LegacyMemory");
}

QCoro::Task<> LegacyMemoryNotifier::addMemory(QString agentId, QString content, MemoryType type) {
    MemoryEntry entry;
    entry.id = newId();
    entry.agentId = std::move(agentId);
    entry.content = std::move(content);
    entry.type = type;
    entry.createdAt = m_clock.now();
    m_entries.append(std::move(entry));
    // Listeners see the new list before it is stored, and the entry stays in memory if the save
    // fails.
    Q_EMIT changed();
    co_await m_store.saveList(kStorageKey, m_entries, &MemoryEntry::toJson);
}

QCoro::Task<> LegacyMemoryNotifier::deleteMemory(QString id) {
    m_entries.removeIf([&](const MemoryEntry &e) { return e.id == id; });
    Q_EMIT changed();
    co_await m_store.saveList(kStorageKey, m_entries, &MemoryEntry::toJson);
}

QCoro::Task<int> LegacyMemoryNotifier::deleteMemoriesOf(QString agentId) {
    const int removed = int(m_entries.removeIf([&](const MemoryEntry &e) { return e.agentId == agentId; }));
    // Unlike deleteMemory(), a call that matches nothing neither signals nor writes.
    if (removed == 0) co_return 0;
    Q_EMIT changed();
    co_await m_store.saveList(kStorageKey, m_entries, &MemoryEntry::toJson);
    co_return removed;
}

QList<TeamMemoryEntry> seededTeamMemory(const QDateTime &now) {
    const QString workspace = QStringLiteral("ws-demo");
    const QString owner = QStringLiteral("user-demo-owner");
    const QString ownerName = QStringLiteral("Demo Owner");
    return {
        {QStringLiteral("tmem-1"), QStringLiteral("Company values: transparency, ownership, quality > speed."),
         MemoryType::fact, now.addDays(-10), workspace, owner, ownerName,
         {QStringLiteral("onboarding"), QStringLiteral("culture")}},
        {QStringLiteral("tmem-2"),
         QStringLiteral("Weekly all-hands on Thursdays at 10am local time. Async updates due Wednesday 5pm."),
         MemoryType::preference, now.addDays(-4), workspace, QStringLiteral("user-admin-sample"),
         QStringLiteral("Noor Beckett"), {QStringLiteral("meetings")}},
        {QStringLiteral("tmem-3"),
         QStringLiteral("Never post product news before a formal announcement has gone out to customers."),
         MemoryType::boundary, now.addDays(-2), workspace, owner, ownerName,
         {QStringLiteral("pr"), QStringLiteral("social")}},
    };
}

QCoro::Task<> MockTeamMemoryRepository::ensureLoaded() {
    if (m_cache) co_return;
    m_cache = m_store.loadList(kStorageKey, &TeamMemoryEntry::fromJson);
    // The flag tells a list that was never filled from one that was emptied later; only the former
    // is seeded.
    if (!m_cache->isEmpty() || m_store.hasFlag(kSeededKey)) co_return;
    m_cache = seededTeamMemory(m_clock.now());
    // The list is written before the flag: if the process stops between the two, the next load
    // finds the stored entries, whereas the reverse order could leave an empty list that is never
    // seeded.
    co_await m_store.saveList(kStorageKey, *m_cache, &TeamMemoryEntry::toJson);
    co_await m_store.setFlag(kSeededKey);
}

QCoro::Task<QList<TeamMemoryEntry>> MockTeamMemoryRepository::list() {
    co_await ensureLoaded();
    // A copy by name: co_return of a member lvalue moves from it (QCoro's
    // forwarding return_value), which would empty the cache.
    QList<TeamMemoryEntry> copy = *m_cache;
    co_return copy;
}

QCoro::Task<> MockTeamMemoryRepository::add(TeamMemoryEntry entry) {
    // Without this load m_cache may hold no value, and appending through an empty optional is
    // undefined.
    co_await ensureLoaded();
    m_cache->append(std::move(entry));
    co_await m_store.saveList(kStorageKey, *m_cache, &TeamMemoryEntry::toJson);
}

TeamMemoryNotifier::TeamMemoryNotifier(std::shared_ptr<TeamMemoryRepository> repository) {
    QPointer<TeamMemoryNotifier> self(this);
    // Both pointers are passed as parameters, which the coroutine frame copies; lambda captures
    // would dangle once the temporary lambda is gone.
    detach(
        [](std::shared_ptr<TeamMemoryRepository> repository, QPointer<TeamMemoryNotifier> self) -> QCoro::Task<> {
            QList<TeamMemoryEntry> entries = co_await repository->list();
            // A list put in through setEntries() during the load wins, and the loaded one is
            // dropped.
            if (self && !self->m_entries) self->setEntries(std::move(entries));
        }(std::move(repository), self),
        "TeamMemory");
}

} // namespace corvanell
