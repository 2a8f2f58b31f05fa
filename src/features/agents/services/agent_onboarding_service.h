#pragma once

#include "core/di/container.h"
#include "core/utils/clock.h"
#include "features/agents/models/agent.h"
#include "shared/models/message.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace corvanell {

// The steps of a new agent's set-up conversation. The order matters: the
// progress shown is the index divided by 8, and the name is part of message ids.
enum class OnboardingPhase { identity, personality, channels, boundaries, team, integrations, confirmation, complete };

QString onboardingPhaseName(OnboardingPhase phase);

// The answers so far.
struct AgentOnboardingState {
    OnboardingPhase phase = OnboardingPhase::identity;
    std::optional<QString> userName;
    std::optional<QString> agentName;
    std::optional<QString> agentTitle;
    bool agentTitleAnswered = false;
    std::optional<QString> agentRole;
    std::optional<QString> tone;
    QStringList channels;
    QStringList boundaries;
    QStringList requestedIntegrations;
    bool agentNameRejected = false;
};

// The scripted questions and the fixed rules that read each answer; no
// language model takes part and nothing fails.
class AgentOnboardingService {
public:
    explicit AgentOnboardingService(const Clock *clock = nullptr) : m_clock(clock) {}

    // The next state for one trimmed, non-empty answer.
    AgentOnboardingState processResponse(const AgentOnboardingState &state, const QString &answer) const;
    // The agent's next message: id "onboard_<phase>_<ms>".
    Message getAgentMessage(const AgentOnboardingState &state) const;
    static QString messageForPhase(const AgentOnboardingState &state);

    // A free answer as a short capitalised name ("call you atlas, please" ->
    // "Atlas"), or nothing.
    static std::optional<QString> sanitiseAgentName(const QString &text);
    // The tone answer as the agent's personality (emoji on, suggests things).
    static AgentPersonality personalityFor(const QString &toneAnswer);
    // The stored agent with the answers written in.
    static Agent finalisedAgent(const Agent &stored, const AgentOnboardingState &state);

private:
    QDateTime now() const;
    const Clock *m_clock;
};

extern const Provider<AgentOnboardingService> agentOnboardingServiceProvider;

} // namespace corvanell
