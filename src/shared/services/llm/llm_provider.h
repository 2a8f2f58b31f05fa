#pragma once

#include "shared/services/llm/curated_models.h"
#include "shared/services/llm/llm_service.h"

namespace corvanell {

// One hosted vendor reached with the user's own key.
class LlmProvider : public LlmService {
public:
    // Also the provider id of the key in the secure store.
    virtual QString id() const = 0;
    // The curated entries this provider serves (no network call).
    virtual QList<AvailableModel> availableModels() const = 0;
    // The models the account can use, read from the vendor; empty on any failure.
    virtual QCoro::Task<QList<AvailableModel>> fetchAvailableModels() = 0;
};

} // namespace corvanell
