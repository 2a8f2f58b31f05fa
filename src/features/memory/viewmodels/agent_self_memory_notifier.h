#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/memory/repositories/agent_self_memory_repository.h"
#include "shared/models/async_notifier.h"

#include <QPointer>
#include <memory>
#include <optional>

namespace corvanell {

// One agent's self-notes as the screen shows them. Keeps nothing of its own:
// every change reads the stored record, writes it back through the mirroring
// store and then drops this entry so that watchers load it afresh.
// Operations touch nothing of the notifier after they start, so an entry
// dropped meanwhile is harmless. Any other write of the agent's record to the
// store (the updater after a reply, the session's cloud hydrate) reloads it.
class AgentSelfMemoryNotifier : public AsyncNotifier<std::optional<AgentSelfMemory>> {
    Q_OBJECT
public:
    AgentSelfMemoryNotifier(Container &container, QString agentId, std::shared_ptr<AgentSelfMemoryRepository> repo);
    const QString &agentId() const { return m_agentId; }

    // Appends a pinned, committed note (count 3) with the trimmed text; makes
    // the agent's record when it has none.
    QCoro::Task<> addUserNote(SelfNoteBucket bucket, QString text);
    QCoro::Task<> editNote(QString id, QString text);
    QCoro::Task<> togglePin(QString id);
    QCoro::Task<> removeNote(QString id);
    // Deletes the whole record (and its cloud row).
    QCoro::Task<> resetAll();

protected:
    QCoro::Task<std::optional<AgentSelfMemory>> build() override;

private:
    using Change = std::function<QList<SelfNote>(QList<SelfNote>, const QDateTime &now)>;
    // Applies `change` to the stored record's notes and saves; `create` makes
    // a record when there is none (otherwise nothing happens then).
    QCoro::Task<> change(Change change, bool create);

    QPointer<Container> m_container;
    QString m_agentId;
    std::shared_ptr<AgentSelfMemoryRepository> m_repo;
};

extern const Family<AgentSelfMemoryNotifier, QString> agentSelfMemoryProvider;

} // namespace corvanell
