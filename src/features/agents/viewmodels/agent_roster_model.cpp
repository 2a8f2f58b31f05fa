/*
 * Mirrors the agent list into a row model and turns row actions into router pushes. Attaching
 * stores the container and binds to its list; from then on each state change re-syncs the rows
 * first and emits `changed` second, so a handler of that signal finds rows, loading, error and
 * eyebrow in agreement. Those values are read from the held list when asked for, not cached here.
 * Until a container is attached the getters report an empty roster and the actions do nothing.
 */
#include "features/agents/viewmodels/agent_roster_model.h"

#include "core/di/engine_container.h"

#include <QQmlEngine>
#include "core/navigation/router_provider.h"
#include "core/utils/detach.h"
#include "features/agents/viewmodels/agent_list_notifier.h"

namespace corvanell {

// `error` shares the presence "idle" with `idle`, so only the label tells the two apart. The
// return after the switch serves a value outside the four enumerators and gives two empty strings.
AgentStatusLook agentStatusLook(AgentStatus status) {
    switch (status) {
    case AgentStatus::active: return {QStringLiteral("Active"), QStringLiteral("online")};
    case AgentStatus::idle: return {QStringLiteral("Resting"), QStringLiteral("idle")};
    case AgentStatus::error: return {QStringLiteral("Needs attention"), QStringLiteral("idle")};
    case AgentStatus::paused: return {QStringLiteral("Paused"), QStringLiteral("offline")};
    }
    return {};
}

// Mirrors the grouping in `agentStatusLook`: idle and error share one amber. `fromRgba` keeps the
// alpha byte, which the plain `QColor(QRgb)` constructor would ignore; the paused grey needs it,
// as 0x99 is 153 of 255, or 60% opaque.
QColor statusColorFor(AgentStatus status, bool dark) {
    switch (status) {
    case AgentStatus::active: return QColor::fromRgba(0xFF34D399);
    case AgentStatus::idle:
    case AgentStatus::error: return QColor::fromRgba(0xFFF0A24A);
    case AgentStatus::paused: return dark ? QColor::fromRgbF(1, 1, 1, 0.4) : QColor::fromRgba(0x99808080);
    }
    return {};
}

QString rosterEyebrow(int count) {
    // Only a count of exactly 1 takes the singular, so an empty roster reads "ROSTER · 0 AGENTS".
    return QStringLiteral("ROSTER · %1 %2").arg(count).arg(count == 1 ? QStringLiteral("AGENT") : QStringLiteral("AGENTS"));
}

namespace {

QList<RowListModel<Agent>::Role> rosterRoles() {
    return {
        {"id", [](const Agent &a) { return a.id; }},
        {"name", [](const Agent &a) { return a.name; }},
        {"label", [](const Agent &a) { return a.displayLabel(); }},
        {"status", [](const Agent &a) { return enumName(agentStatusNames, a.status); }},
        {"statusLabel", [](const Agent &a) { return agentStatusLook(a.status).label; }},
        {"presence", [](const Agent &a) { return agentStatusLook(a.status).presence; }},
        {"photo", [](const Agent &a) { return a.avatarBytes.value_or(QString()); }},
        {"onboardingComplete", [](const Agent &a) { return a.onboardingComplete; }},
    };
}

} // namespace

AgentRosterModel::AgentRosterModel(QObject *parent) : QObject(parent), m_agents(rosterRoles()) {}

AgentRosterModel::AgentRosterModel(Container &container, QObject *parent)
    : QObject(parent), m_agents(rosterRoles()) {
    attach(container);
}

void AgentRosterModel::classBegin() {
    // QML calls this before it sets properties. A model that was given its container in the
    // constructor skips the step, since a second `attach` would connect to `invalidated` twice.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void AgentRosterModel::attach(Container &container) {
    m_container = &container;
    // The list is dropped when another user signs in: follow its replacement.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        // Providers are told apart by address, so the invalidation of another provider leaves the
        // binding alone.
        if (provider == &agentListProvider) bind();
    });
    bind();
}

AgentRosterModel::~AgentRosterModel() = default;

void AgentRosterModel::bind() {
    // The old list may live on while someone else holds it, for example a running
    // `createFromRoleTask`. Without this disconnect its later changes would still re-sync the rows
    // beside those of the new list.
    if (m_link) disconnect(m_link);
    m_list.reset();
    if (m_container) {
        m_list = m_container->hold(agentListProvider);
        m_link = connect(m_list.get(), &AsyncNotifierBase::stateChanged, this, [this] {
            syncRows();
            Q_EMIT changed();
        });
    }
    // The list may already have a value and emit nothing more, so the rows are filled at once.
    // With no container this same call empties them.
    syncRows();
    Q_EMIT changed();
}

void AgentRosterModel::syncRows() {
    const auto *agents = list();
    // A list without a value counts as empty, so the rows vanish until one arrives. The id is the
    // key by which rows are matched.
    m_agents.sync(agents ? *agents : QList<Agent>(), [](const Agent &a) { return a.id; });
}

const QList<Agent> *AgentRosterModel::list() const { return m_list ? m_list->state().value() : nullptr; }

bool AgentRosterModel::loading() const { return m_list && m_list->state().isLoading(); }

QString AgentRosterModel::error() const {
    return m_list && m_list->state().hasError() ? m_list->state().error() : QString();
}

QString AgentRosterModel::eyebrow() const {
    const auto *agents = list();
    return rosterEyebrow(agents ? int(agents->size()) : 0);
}

QColor AgentRosterModel::statusColor(const QString &status, bool dark) const {
    // `idle` is passed as the fallback for a name that the table does not have, which gives the
    // amber dot.
    return statusColorFor(enumFromName(agentStatusNames, QJsonValue(status), AgentStatus::idle), dark);
}

void AgentRosterModel::openAgent(const QString &agentId) {
    if (!m_container) return;
    // Stays true when the list has no value or lacks the id, so such an agent opens "/chat/<id>".
    // Only an agent found with onboarding incomplete goes to "/agents/<id>/onboard".
    bool onboarded = true;
    if (const auto *agents = list()) {
        for (const Agent &a : *agents)
            if (a.id == agentId) onboarded = a.onboardingComplete;
    }
    m_container->read(routerProvider)
        .push(onboarded ? QStringLiteral("/chat/") + agentId : QStringLiteral("/agents/%1/onboard").arg(agentId));
}

void AgentRosterModel::openSettings(const QString &agentId) {
    if (m_container) m_container->read(routerProvider).push(QStringLiteral("/agents/") + agentId);
}

void AgentRosterModel::createFromRole(const QString &roleTemplateId) {
    // A failed creation pushes nothing; the failure is logged.
    detach(createFromRoleTask(roleTemplateId), "AgentRoster");
}

// The id is taken by value because the coroutine may outlive the caller's string; a reference
// could dangle after the first suspension.
QCoro::Task<> AgentRosterModel::createFromRoleTask(QString roleTemplateId) {
    QPointer<AgentRosterModel> self(this);
    if (!m_container || roleTemplateId.isEmpty()) co_return;
    QPointer<Container> container = m_container;
    // This local share keeps the notifier alive during the await, even if `bind` replaces `m_list`
    // meanwhile.
    auto list = container->hold(agentListProvider);
    const Agent created = co_await list->createAgent(QStringLiteral("New Agent"), QString(), roleTemplateId);
    // Model and container may both be destroyed while the creation runs. The created agent stays,
    // but there is no screen to move on from, so nothing is pushed.
    if (!self || !container) co_return;
    container->read(routerProvider).push(QStringLiteral("/agents/%1/onboard").arg(created.id));
}

} // namespace corvanell
