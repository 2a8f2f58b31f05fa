#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "shared/models/agent_self_memory.h"
#include "shared/models/message.h"
#include "shared/services/llm/llm_service.h"

#include <QList>
#include <QMap>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// After an agent's reply, asks the utility language model for new or
// reinforcing self-notes and merges them into the agent's record: the same
// idea raises a note's count, anything else becomes a new pending note; stale
// unpinned recent lessons drop out. At most one run per agent per 300 s.
class SelfNotesUpdater {
public:
    static constexpr qint64 kThrottleSeconds = 300;
    static constexpr qint64 kLessonAgeOutSeconds = 30 * 24 * 3600;
    static constexpr int kTranscriptMessages = 80;
    static constexpr int kMessageChars = 600;

    // One proposed note; `reinforcesId` names the existing note it repeats.
    struct Proposal {
        QString text;
        std::optional<QString> reinforcesId;
        bool operator==(const Proposal &) const = default;
    };
    using Proposals = QList<QPair<SelfNoteBucket, QList<Proposal>>>;

    SelfNotesUpdater(std::shared_ptr<LlmService> llm, Clock &clock) : m_llm(std::move(llm)), m_clock(clock) {}
    virtual ~SelfNotesUpdater() = default;

    // The record to save, or none when there is nothing to save (throttled,
    // no messages). A failed model call or an unusable reply gives the record
    // with only its updater time moved on. Never throws for a model failure.
    virtual QCoro::Task<std::optional<AgentSelfMemory>> proposeUpdates(AgentSelfMemory memory,
                                                                       QList<Message> messages);

    // The pieces of a run, open to tests.
    static QString renderTranscript(const QList<Message> &messages);
    static QString renderExistingNotes(const AgentSelfMemory &memory);
    static const QString &systemPrompt();
    // None when the reply is not a usable JSON object.
    static std::optional<Proposals> parseProposals(const QString &reply);
    static QList<SelfNote> applyConfidenceGate(const QList<SelfNote> &notes, const QDateTime &now,
                                               const Proposals &proposals);
    static QList<SelfNote> ageOut(QList<SelfNote> notes, const QDateTime &now);

private:
    std::shared_ptr<LlmService> m_llm;
    Clock &m_clock;
};

extern const Provider<SelfNotesUpdater> selfNotesUpdaterProvider;

} // namespace corvanell
