#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "shared/models/agent_self_memory.h"
#include "shared/models/message.h"
#include "shared/services/llm/llm_service.h"

#include <QList>
#include <QMap>
#include <QSet>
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

    // What one run found, to be applied to the agent's record as it is when
    // the answer arrives: the user may have changed the notes meanwhile.
    struct Update {
        QDateTime ranAt;
        // None when the model call failed or its reply was unusable: only
        // the updater time moves on then.
        std::optional<Proposals> proposals;
        // The ids of the notes the model was shown.
        QSet<QString> shownIds;

        // `memory` with the proposals merged, stale lessons dropped and the
        // updater time set. A proposal that repeats a note the model was shown
        // and that is gone from `memory` (the user removed it) is dropped.
        AgentSelfMemory applyTo(AgentSelfMemory memory) const;
    };

    SelfNotesUpdater(std::shared_ptr<LlmService> llm, Clock &clock) : m_llm(std::move(llm)), m_clock(clock) {}
    virtual ~SelfNotesUpdater() = default;

    // What to apply, or none when there is nothing to do (throttled, no
    // messages). Never throws for a model failure. `memory` is the record the
    // model is shown; the caller applies the update to the record stored when
    // it arrives.
    virtual QCoro::Task<std::optional<Update>> proposeUpdates(AgentSelfMemory memory, QList<Message> messages);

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
