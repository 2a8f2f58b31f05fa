#pragma once

#include "core/di/container.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

enum class SelfNoteBucket { voiceNotes, learnedPreferences, recentLessons, roleDrift };

// One note an agent keeps on its own working style; committed once observed
// three or more times.
struct SelfNote {
    SelfNoteBucket bucket = SelfNoteBucket::voiceNotes;
    QString text;
    int observationCount = 0;
};

// An agent's notes on its own working style.
struct AgentSelfMemory {
    QString agentId;
    QList<SelfNote> notes;
    std::optional<QDateTime> lastUpdaterRunAt;
};

// Where the self-notes live. This stand-in keeps them in memory for the
// process; the self-notes feature replaces the provider with its store.
class AgentSelfMemoryRepository {
public:
    virtual ~AgentSelfMemoryRepository() = default;
    virtual QCoro::Task<std::optional<AgentSelfMemory>> getMemory(QString agentId) {
        const auto it = m_records.constFind(agentId);
        if (it == m_records.constEnd()) co_return std::nullopt;
        co_return std::optional<AgentSelfMemory>(*it);
    }
    virtual QCoro::Task<> saveMemory(AgentSelfMemory memory) {
        m_records.insert(memory.agentId, memory);
        co_return;
    }

private:
    QHash<QString, AgentSelfMemory> m_records;
};

inline const Provider<AgentSelfMemoryRepository> agentSelfMemoryRepositoryProvider{
    "agentSelfMemoryRepository", perUser, [](Ref &) { return std::make_unique<AgentSelfMemoryRepository>(); }};

// The self-notes of one agent as screens watch them; invalidated after a save.
class AgentSelfMemoryState : public QObject {
    Q_OBJECT
public:
    explicit AgentSelfMemoryState(QString agentId) : m_agentId(std::move(agentId)) {}
    const QString &agentId() const { return m_agentId; }

private:
    QString m_agentId;
};

inline const Family<AgentSelfMemoryState, QString> agentSelfMemoryProvider{
    "agentSelfMemory", perUser, [](Ref &, const QString &agentId) { return std::make_unique<AgentSelfMemoryState>(agentId); }};

} // namespace corvanell
