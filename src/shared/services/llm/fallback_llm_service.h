#pragma once

#include "core/utils/clock.h"
#include "shared/services/llm/llm_service.h"

#include <memory>

namespace corvanell {

// Wraps one service and retries its failed replies: three attempts, waiting
// 1 s after the first and 2 s after the second (on the given clock). The one
// service that may throw, and only what the wrapped service threw on its
// last attempt.
class FallbackLlmService : public LlmService {
public:
    // `clock` must outlive the service and every call on it.
    FallbackLlmService(std::shared_ptr<LlmService> inner, Clock &clock);

    QCoro::Task<Result<QString>> chat(LlmRequest request) override;
    QCoro::Task<LlmResponse> complete(LlmRequest request) override;
    LlmStream chatStream(LlmRequest request) override;
    bool supportsNativePdf() const override { return m_inner->supportsNativePdf(); }
    void warmUp() override { m_inner->warmUp(); }

    const std::shared_ptr<LlmService> &inner() const { return m_inner; }

private:
    std::shared_ptr<LlmService> m_inner;
    Clock *m_clock;
};

} // namespace corvanell
