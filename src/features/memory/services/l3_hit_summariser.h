#pragma once

#include "core/di/container.h"
#include "features/memory/services/session_search_service.h"
#include "shared/services/llm/llm_service.h"
#include "shared/services/llm/llm_settings.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Turns the kept past-conversation hits into a summary of at most two
// sentences through the utility model. Never throws.
class L3HitSummariser {
public:
    L3HitSummariser(std::shared_ptr<LlmService> llm, bool providerConfigured)
        : m_llm(std::move(llm)), m_providerConfigured(providerConfigured) {}
    virtual ~L3HitSummariser() = default;

    // None without a configured provider, without hits, for a blank text, on
    // a failed call, for an answer that looks like JSON, or for
    // "(no relevant context)".
    virtual QCoro::Task<std::optional<QString>> summarise(QList<SessionHit> hits, QString userText);

private:
    std::shared_ptr<LlmService> m_llm;
    bool m_providerConfigured = false;
};

extern const Provider<L3HitSummariser> l3HitSummariserProvider;

} // namespace corvanell
