#pragma once

#include "core/utils/clock.h"
#include "shared/services/llm/llm_service.h"

#include <memory>
#include <random>

namespace corvanell {

// The offline service used when no key is entered: after a short wait it
// answers with a canned reply chosen by keywords in the user's last message,
// and, when tools are offered, may ask for a calculator or memory tool.
class MockLlmService : public LlmService {
public:
    // `clock` must outlive the service and every call on it. Without a seed
    // the generator is seeded from the system's entropy.
    explicit MockLlmService(Clock &clock, std::optional<quint32> seed = std::nullopt);

    QCoro::Task<LlmResponse> complete(LlmRequest request) override;
    LlmStream chatStream(LlmRequest request) override;
    bool supportsNativePdf() const override { return false; }

    // The canned reply for a user text.
    static QString generateResponse(const QString &userText);
    // The text the reply is chosen by.
    static QString lastUserContent(const QList<LlmMessage> &messages);

    struct State {
        Clock *clock;
        std::mt19937 random;
    };

private:
    std::shared_ptr<State> m_state;
};

} // namespace corvanell
