#pragma once

#include "core/di/container.h"
#include "shared/models/message.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

namespace corvanell {

enum class ExplicitSkillSignal { confirmedAsIs, modified, declined };

// Scores the learned procedures of an agent's reply from what the user says
// next. This stand-in scores nothing; the learned-procedure feature
// replaces the provider. Never throws.
class SkillCorrectionDetector {
public:
    virtual ~SkillCorrectionDetector() = default;
    virtual QCoro::Task<> handleUserTurn(QString agentId, Message lastAgentMessage, QString userText) {
        Q_UNUSED(agentId);
        Q_UNUSED(lastAgentMessage);
        Q_UNUSED(userText);
        co_return;
    }
    virtual QCoro::Task<> applyExplicitSignal(QString agentId, ExplicitSkillSignal signal, QStringList skillIds) {
        Q_UNUSED(agentId);
        Q_UNUSED(signal);
        Q_UNUSED(skillIds);
        co_return;
    }
};

inline const Provider<SkillCorrectionDetector> skillCorrectionDetectorProvider{
    "skillCorrectionDetector", [](Ref &) { return std::make_unique<SkillCorrectionDetector>(); }};

} // namespace corvanell
