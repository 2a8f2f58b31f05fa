/*
 * Runs the set-up conversation of one agent and presents it to QML. Each answer goes through the
 * onboarding service, which yields the next state and the reply, and the last answer starts a
 * detached write into the stored agent. The screen model attaches to the conversation for its
 * agent id, mirrors the messages into a row model and passes the change signal on. It needs both
 * the container and an id, and binds again whenever either one arrives or the conversations are
 * invalidated.
 */
#include "features/agents/viewmodels/agent_onboarding_notifier.h"

#include "core/di/engine_container.h"

#include <QQmlEngine>
#include "core/navigation/router_provider.h"
#include "core/utils/detach.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/viewmodels/agent_list_notifier.h"

#include <QUuid>
#include <algorithm>

namespace corvanell {

const Family<AgentOnboardingNotifier, QString> agentOnboardingProvider{
    "agentOnboarding", perUser,
    [](Ref &ref, const QString &agentId) { return std::make_unique<AgentOnboardingNotifier>(ref.container(), agentId); }};

AgentOnboardingNotifier::AgentOnboardingNotifier(Container &container, QString agentId, QObject *parent)
    : QObject(parent), m_container(&container), m_service(container.hold(agentOnboardingServiceProvider)) {
    m_state.agentId = std::move(agentId);
    // The opening message belongs to the initial state, so the transcript is not empty even before
    // the first answer.
    m_state.messages.append(m_service->getAgentMessage(m_state.onboardingState));
}

void AgentOnboardingNotifier::handleUserMessage(const QString &text) {
    if (m_state.isComplete) return;
    Message user;
    user.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    user.content = text;
    user.role = MessageRole::user;
    user.timestamp = QDateTime::currentDateTime();
    // Both service calls come before any change to the held state, so an exception from either
    // leaves the conversation as it was.
    const AgentOnboardingState next = m_service->processResponse(m_state.onboardingState, text);
    const Message reply = m_service->getAgentMessage(next);
    m_state.onboardingState = next;
    m_state.messages.append(user);
    m_state.messages.append(reply);
    m_state.isComplete = next.phase == OnboardingPhase::complete;
    Q_EMIT changed();
    // The write is static and gets its own copies, so it can finish after this object has been
    // destroyed.
    if (m_state.isComplete) detach(finalizeAgent(m_container, m_state.agentId, next), "AgentOnboarding");
}

QCoro::Task<> AgentOnboardingNotifier::finalizeAgent(QPointer<Container> container, QString agentId,
                                                     AgentOnboardingState state) {
    if (!container) co_return;
    auto repository = container->hold(agentRepositoryProvider);
    const std::optional<Agent> stored = co_await repository->getAgent(agentId);
    // Checked again because the container may have been destroyed while the read was suspended.
    if (!stored || !container) co_return;
    // Storing through the list notifier also reloads the roster, and the held pointer keeps that
    // notifier alive until the write is done.
    auto list = container->hold(agentListProvider);
    co_await list->updateAgent(AgentOnboardingService::finalisedAgent(*stored, state));
}

AgentOnboardingScreenModel::AgentOnboardingScreenModel(QObject *parent)
    : QObject(parent),
      m_messages({
          {"id", [](const Message &m) { return m.id; }},
          {"text", [](const Message &m) { return m.content; }},
          {"fromUser", [](const Message &m) { return m.role == MessageRole::user; }},
      }) {}

void AgentOnboardingScreenModel::classBegin() {
    if (m_container) return;
    m_container = &engineContainer(qmlEngine(this));
    // Rebinds when the conversations are dropped (another user signed in).
    connect(m_container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &agentOnboardingProvider) bind();
    });
    // QML sets properties after this call, so the id is normally still empty here and `setAgentId`
    // does the real binding.
    bind();
}

void AgentOnboardingScreenModel::setAgentId(const QString &id) {
    if (id == m_agentId) return;
    m_agentId = id;
    Q_EMIT agentIdChanged();
    bind();
}

void AgentOnboardingScreenModel::bind() {
    // The old conversation may live on in the container, and without this its changes would still
    // reach the screen.
    if (m_link) disconnect(m_link);
    m_notifier.reset();
    if (m_container && !m_agentId.isEmpty()) {
        m_notifier = m_container->hold(agentOnboardingProvider, m_agentId);
        m_link = connect(m_notifier.get(), &AgentOnboardingNotifier::changed, this, [this] {
            syncMessages();
            Q_EMIT changed();
        });
    }
    syncMessages();
    Q_EMIT changed();
}

void AgentOnboardingScreenModel::syncMessages() {
    // Rows are matched by message id; without a conversation the list is emptied.
    m_messages.sync(m_notifier ? m_notifier->state().messages : QList<Message>(),
                    [](const Message &m) { return m.id; });
}

double AgentOnboardingScreenModel::progress() const {
    if (!m_notifier) return 0;
    // The numeric phase is divided by 8, so phase 2 gives 0.25, and anything above 8 stays at 1.
    return std::clamp(double(int(m_notifier->state().onboardingState.phase)) / 8.0, 0.0, 1.0);
}

bool AgentOnboardingScreenModel::complete() const { return m_notifier && m_notifier->state().isComplete; }

bool AgentOnboardingScreenModel::send(const QString &text) {
    const QString trimmed = text.trimmed();
    // True means only that the text was handed over; a completed conversation still ignores it.
    if (trimmed.isEmpty() || !m_notifier) return false;
    m_notifier->handleUserMessage(trimmed);
    return true;
}

void AgentOnboardingScreenModel::startChatting() {
    if (m_container) m_container->read(routerProvider).push(QStringLiteral("/chat/") + m_agentId);
}

void AgentOnboardingScreenModel::close() {
    if (m_container) m_container->read(routerProvider).go(QStringLiteral("/agents"));
}

} // namespace corvanell
