#pragma once

#include "core/di/container.h"
#include "features/skills/services/episodic_skill_service.h"
#include "shared/models/message.h"

#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

// What the user's next message says about the reply before it.
enum class UserSignal { correction, approval, neutral };

// The user's answer to an action proposal; the score change follows this order.
enum class ExplicitSkillSignal { confirmedAsIs, modified, declined };
using ExplicitSignal = ExplicitSkillSignal;

// Classifies a message by fixed phrase lists on its trimmed, lower-cased text
// (plain character comparisons; the apostrophe is the plain one). Empty text
// or more than 250 characters is neutral; corrections are tested first.
UserSignal classifyUserSignal(const QString &text);

// Scores the learned procedures that shaped a reply from the user's reaction:
// the next message (a correction -1, an approval +1) or the answer to a
// proposal (confirmed +1, modified -2, declined -1). Scores are sent one
// after another; a failure is logged and the next id goes on. Never throws.
class SkillCorrectionDetector {
public:
    explicit SkillCorrectionDetector(std::shared_ptr<EpisodicSkillService> procedures)
        : m_procedures(std::move(procedures)) {}
    virtual ~SkillCorrectionDetector() = default;

    virtual QCoro::Task<> handleUserTurn(QString agentId, Message lastAgentMessage, QString userText);
    virtual QCoro::Task<> applyExplicitSignal(QString agentId, ExplicitSkillSignal signal, QStringList skillIds);

private:
    std::shared_ptr<EpisodicSkillService> m_procedures;
};

inline const Provider<SkillCorrectionDetector> skillCorrectionDetectorProvider{
    "skillCorrectionDetector", [](Ref &ref) {
        return std::make_unique<SkillCorrectionDetector>(ref.container().hold(episodicSkillServiceProvider));
    }};

} // namespace corvanell
