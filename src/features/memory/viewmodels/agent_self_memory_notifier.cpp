/*
 * Edits one agent's stored notes by reading the record, changing it, saving it and invalidating
 * the provider entry. Each edit wraps its work in a small function over the note list and hands it
 * to change(), which runs it on the record it has just read and not on the value shown on screen.
 * Writes made elsewhere arrive through the repository's changes() signal and refresh this notifier
 * in place.
 */
#include "features/memory/viewmodels/agent_self_memory_notifier.h"

#include <QUuid>

namespace corvanell {

AgentSelfMemoryNotifier::AgentSelfMemoryNotifier(Container &container, QString agentId,
                                                 std::shared_ptr<AgentSelfMemoryRepository> repo)
    : m_container(&container), m_agentId(std::move(agentId)), m_repo(std::move(repo)) {
    // Follows the store: a write by anyone (the updater, a cloud hydrate) shows.
    connect(&m_repo->changes(), &AgentSelfMemoryChanges::changed, this, [this](const QString &id) {
        // The signal carries the id of the agent that was written, and this entry reloads only for
        // its own.
        if (id == m_agentId) refresh();
    });
}

QCoro::Task<std::optional<AgentSelfMemory>> AgentSelfMemoryNotifier::build() {
    auto repo = m_repo;
    co_return co_await repo->getMemory(m_agentId);
}

QCoro::Task<> AgentSelfMemoryNotifier::change(Change apply, bool create) {
    QPointer<Container> container = m_container;
    const QString agentId = m_agentId;
    if (!container) co_return;
    auto repo = m_repo;
    // Taken before the read, so a note is stamped with the time the edit was asked for and not
    // with the time it was saved.
    const QDateTime now = container->read(clockProvider).now();
    std::optional<AgentSelfMemory> stored = co_await repo->getMemory(agentId);
    // Edits, pins and removals pass create as false: with no record there is no note to match, so
    // nothing is saved and the entry stays valid.
    if (!stored && !create) co_return;
    AgentSelfMemory record = stored.value_or(AgentSelfMemory{agentId, {}, std::nullopt});
    record.notes = apply(std::move(record.notes), now);
    co_await repo->saveMemory(std::move(record));
    // The container may have gone while the save ran; the save stands and only the invalidation is
    // skipped.
    if (container) container->invalidate(agentSelfMemoryProvider, agentId);
}

QCoro::Task<> AgentSelfMemoryNotifier::addUserNote(SelfNoteBucket bucket, QString text) {
    const QString trimmed = text.trimmed();
    Change fn = [bucket, trimmed](QList<SelfNote> notes, const QDateTime &now) {
            SelfNote note;
            note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            note.bucket = bucket;
            note.text = trimmed;
            note.pinned = true;
            note.observationCount = SelfNote::kCommittedAt;
            note.createdAt = now;
            note.updatedAt = now;
            notes.append(note);
            return notes;
        };
    co_await change(std::move(fn), true);
}

QCoro::Task<> AgentSelfMemoryNotifier::editNote(QString id, QString text) {
    const QString trimmed = text.trimmed();
    Change fn = [id, trimmed](QList<SelfNote> notes, const QDateTime &now) {
        // An id that matches no note leaves the list as it was, but the record is still saved and
        // the entry invalidated.
        for (auto &n : notes)
            if (n.id == id) n = n.copyWith(now, trimmed);
        return notes;
    };
    co_await change(std::move(fn), false);
}

QCoro::Task<> AgentSelfMemoryNotifier::togglePin(QString id) {
    Change fn = [id](QList<SelfNote> notes, const QDateTime &now) {
        // The new pin state is the opposite of the stored one, not of the one on screen, so a
        // stale row flips what is really saved.
        for (auto &n : notes)
            if (n.id == id) n = n.copyWith(now, std::nullopt, !n.pinned);
        return notes;
    };
    co_await change(std::move(fn), false);
}

QCoro::Task<> AgentSelfMemoryNotifier::removeNote(QString id) {
    Change fn = [id](QList<SelfNote> notes, const QDateTime &) {
        notes.removeIf([&](const SelfNote &n) { return n.id == id; });
        return notes;
    };
    co_await change(std::move(fn), false);
}

QCoro::Task<> AgentSelfMemoryNotifier::resetAll() {
    QPointer<Container> container = m_container;
    const QString agentId = m_agentId;
    if (!container) co_return;
    auto repo = m_repo;
    co_await repo->deleteMemory(agentId);
    if (container) container->invalidate(agentSelfMemoryProvider, agentId);
}

const Family<AgentSelfMemoryNotifier, QString> agentSelfMemoryProvider{
    "agentSelfMemory", perUser, [](Ref &ref, const QString &agentId) {
        ref.watch(agentSelfMemoryRepositoryProvider);
        auto notifier = std::make_unique<AgentSelfMemoryNotifier>(
            ref.container(), agentId, ref.container().hold(agentSelfMemoryRepositoryProvider));
        // Starts the first load, since the constructor only subscribes to the store.
        notifier->refresh();
        return notifier;
    }};

} // namespace corvanell
