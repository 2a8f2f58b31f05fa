#pragma once

#include "core/di/container.h"
#include "features/memory/services/session_search_service.h"
#include "shared/services/llm/llm_service.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Turns the kept past-conversation hits into a summary of one or two
// sentences through the utility model. Never throws.
class L3HitSummariser {
public:
    static const QString kSystemPrompt;
    static const QString kModelId;

    // `enabled` tells whether the provider behind `llm` has a key: without
    // one the service only has canned offline text, which is never a summary.
    L3HitSummariser(std::shared_ptr<LlmService> llm, std::function<bool()> enabled)
        : m_llm(std::move(llm)), m_enabled(std::move(enabled)) {}
    virtual ~L3HitSummariser() = default;

    // None (the caller then uses the raw hit lines) when disabled, without
    // hits that have a role, for a blank message, on a failed call, for an
    // empty or structured answer, or for "(no relevant context)".
    virtual QCoro::Task<std::optional<QString>> summarise(QList<SessionHit> hits, QString userMessage);

private:
    std::shared_ptr<LlmService> m_llm;
    std::function<bool()> m_enabled;
};

extern const Provider<L3HitSummariser> l3HitSummariserProvider;

} // namespace corvanell
