/*
 * Loads the roster of agents and applies edits to single agents. Most setters hand a function from
 * the old record to the new one, and some a second function for the audit entry, to one shared
 * coroutine that reads, stores, refreshes and then logs. Creating an agent, replacing a whole
 * record and assigning a role run their own steps, also storing before they refresh. The
 * coroutines copy what they need before suspending and reach the notifier afterwards only through
 * a guarded pointer, so it may be destroyed while a write is running. A small per-id object
 * follows the list and signals when its own agent differs.
 */
#include "features/agents/viewmodels/agent_list_notifier.h"

#include "features/agents/models/agent_role_template.h"
#include "features/agents/repositories/cloud_syncing_agent_repository.h"
#include "features/agents/services/agent_role_template_lookup.h"
#include "features/workspace/services/audit_log_service.h"
#include "features/workspace/services/current_user.h"

#include <QUuid>
#include <cmath>

namespace corvanell {

namespace {
const QString kArrow = QStringLiteral(" \u2192 ");
}

const Provider<AgentListNotifier> agentListProvider{"agentList", perUser, [](Ref &ref) {
    ref.watch(agentRepositoryProvider);
    Container &c = ref.container();
    // The user callback runs long after this factory has returned, so it holds the container
    // weakly and gives an empty profile once the container is gone. It reads the user at the time
    // of the call, not at the time of construction.
    QPointer<Container> container(&c);
    ref.read(auditLogServiceProvider);
    ref.read(agentRoleTemplateLookupProvider);
    // The three services are shared pointers, but the clock is a bare pointer that must outlive
    // the notifier and any coroutine still using a copy of these dependencies.
    AgentListNotifier::Dependencies deps{
        c.hold(agentRepositoryProvider),
        c.hold(auditLogServiceProvider),
        c.hold(agentRoleTemplateLookupProvider),
        [container] { return container ? container->read(currentUserProvider) : UserProfile{}; },
        &ref.read(clockProvider),
    };
    return std::make_unique<AgentListNotifier>(std::move(deps));
}};

const Family<AgentById, QString> agentByIdProvider{"agentById", perUser, [](Ref &ref, const QString &agentId) {
    return std::make_unique<AgentById>(ref.watch(agentListProvider), agentId);
}};

// An absent amount means no cap, while zero is a real cap and reads "$0/mo" or "$0/day".
QString costLimitAuditTarget(const QString &name, std::optional<double> dollars, bool daily) {
    if (!dollars) return name + kArrow + (daily ? QStringLiteral("no daily cap") : QStringLiteral("no cap"));
    // Only the audit text is rounded, with halves going away from zero: 24.5 reads "$25/mo" and
    // 0.4 reads "$0/mo". The setters store the exact amount.
    const qint64 whole = std::llround(*dollars);
    return name + kArrow + QStringLiteral("$") + QString::number(whole) +
           (daily ? QStringLiteral("/day") : QStringLiteral("/mo"));
}

AgentListNotifier::AgentListNotifier(Dependencies dependencies, QObject *parent)
    : AsyncNotifier(parent), m_deps(std::move(dependencies)) {
    // The first load starts here and not in the base constructor, because only now are the
    // dependencies in place and does a virtual call to `build` reach this class.
    refresh();
}

QCoro::Task<QList<Agent>> AgentListNotifier::build() {
    // The local copy keeps the repository alive while the call is suspended, even if the notifier
    // goes away meanwhile.
    auto repository = m_deps.repository;
    co_return co_await repository->getAgents();
}

QCoro::Task<Agent> AgentListNotifier::createAgent(QString name, QString role, std::optional<QString> roleTemplateId) {
    QPointer<AgentListNotifier> self(this);
    const Dependencies deps = m_deps;
    // Taken before the first suspension, so the creator and workspace are those of the user who
    // made the call, even if another signs in during the role lookup.
    const UserProfile user = deps.currentUser();
    std::optional<AgentRoleTemplate> roleTemplate = co_await deps.roles->find(roleTemplateId);
    // If the default role is missing too, the agent is still created, with no boundaries, the
    // default tools and no role template id.
    if (!roleTemplate) roleTemplate = findAgentRoleTemplate(kPersonalAssistantRoleId);

    Agent agent(QUuid::createUuid().toString(QUuid::WithoutBraces), name, deps.clock->now());
    agent.role = role;
    agent.boundaries = roleTemplate ? roleTemplate->suggestedBoundaries : QStringList();
    agent.enabledTools = roleTemplate ? roleTemplate->enabledTools : defaultAgentTools();
    agent.colorSeed = colorSeedFromName(name);
    agent.creatorId = user.id;
    agent.workspaceId = user.workspaceId;
    // This is the id of the template really used. After an unknown id was asked for, the agent
    // records the fallback role and not the requested one.
    if (roleTemplate) agent.roleTemplateId = roleTemplate->id;

    Agent stored = co_await deps.repository->createAgent(std::move(agent));
    // Logged only once the repository has returned the stored record; an exception from it skips
    // the entry and the refresh. The name comes from that record because the local agent was moved
    // away.
    deps.audit->log(QStringLiteral("agent.create"), stored.name);
    if (self) self->refresh();
    co_return stored;
}

QCoro::Task<> AgentListNotifier::updateAgent(Agent agent) {
    QPointer<AgentListNotifier> self(this);
    auto repository = m_deps.repository;
    // The given record goes to the repository as a whole, and no audit entry is written on this
    // path.
    co_await repository->updateAgent(std::move(agent));
    if (self) self->refresh();
}

// Both callbacks get the record as it was before the change. A note can therefore name the agent
// from its argument but must capture the new value itself. They are taken by value because they
// run after the calling setter has returned.
QCoro::Task<> AgentListNotifier::change(QString agentId, Change build, Note note) {
    QPointer<AgentListNotifier> self(this);
    const Dependencies deps = m_deps;
    const std::optional<Agent> before = co_await deps.repository->getAgent(agentId);
    if (!before) co_return;
    Agent changed = build(*before);
    co_await deps.repository->updateAgent(std::move(changed));
    if (self) self->refresh();
    // Setters that pass no note leave this function empty and write no entry. With a note, the
    // entry is written through the copied dependencies, even if the notifier is gone by now.
    if (!note) co_return;
    if (const auto entry = note(*before))
        deps.audit->log(entry->action, entry->target, entry->warn ? AuditSeverity::warn : AuditSeverity::info);
}

QCoro::Task<> AgentListNotifier::setTeam(QString agentId, std::optional<QString> teamId) {
    return change(std::move(agentId), [teamId](const Agent &a) {
        // `copyWith` leaves fields alone that are not named, so removing a value needs its own
        // clear flag. The other setters with an optional argument follow the same pattern.
        return teamId ? a.copyWith({.teamId = teamId}) : a.copyWith({.clearTeamId = true});
    });
}

QCoro::Task<> AgentListNotifier::setReportsTo(QString agentId, std::optional<QString> managerId) {
    return change(std::move(agentId), [managerId](const Agent &a) {
        return managerId ? a.copyWith({.reportsTo = managerId}) : a.copyWith({.clearReportsTo = true});
    });
}

QCoro::Task<> AgentListNotifier::setModel(QString agentId, QString modelId) {
    return change(std::move(agentId), [modelId](const Agent &a) { return a.copyWith({.modelId = modelId}); });
}

QCoro::Task<> AgentListNotifier::setPersona(QString agentId, QString personaId) {
    return change(
        std::move(agentId), [personaId](const Agent &a) { return a.copyWith({.personaId = personaId}); },
        [personaId](const Agent &before) {
            // The entry shows the persona id as passed in, whereas a role change below is logged
            // with the role's display name.
            return std::optional<AuditNote>({QStringLiteral("agent.persona"), before.name + kArrow + personaId});
        });
}

QCoro::Task<> AgentListNotifier::setVoiceOverride(QString agentId, QString voiceName, QString locale, double pitch,
                                                  double rate) {
    // The captures must be copies, since the lambda runs only after the stored agent has been
    // read. All four voice values are replaced together.
    return change(std::move(agentId), [=](const Agent &a) {
        return a.copyWith({.ttsVoiceName = voiceName, .ttsLocale = locale, .ttsPitch = pitch, .ttsRate = rate});
    });
}

QCoro::Task<> AgentListNotifier::clearVoiceOverride(QString agentId) {
    return change(std::move(agentId), [](const Agent &a) { return a.copyWith({.clearTtsOverride = true}); });
}

QCoro::Task<> AgentListNotifier::toggleTool(QString agentId, QString toolName) {
    return change(std::move(agentId), [toolName](const Agent &a) {
        QStringList enabled = a.enabledTools;
        QStringList disabled = a.disabledTools;
        // The tool moves between the two lists. With a and b enabled, toggling a leaves b enabled
        // and a disabled; toggling it again gives b, a enabled and none disabled. A tool in
        // neither list becomes enabled.
        if (enabled.contains(toolName)) {
            enabled.removeOne(toolName);
            if (!disabled.contains(toolName)) disabled.append(toolName);
        } else {
            enabled.append(toolName);
            disabled.removeOne(toolName);
        }
        return a.copyWith({.enabledTools = enabled, .disabledTools = disabled});
    });
}

QCoro::Task<> AgentListNotifier::assignRoleTemplate(QString agentId, QString roleTemplateId) {
    // The role lookup has to be awaited, which the synchronous callback of `change` cannot do, so
    // its steps are repeated here.
    QPointer<AgentListNotifier> self(this);
    const Dependencies deps = m_deps;
    const std::optional<Agent> before = co_await deps.repository->getAgent(agentId);
    if (!before) co_return;
    const std::optional<AgentRoleTemplate> role = co_await deps.roles->find(roleTemplateId);
    // There is no fallback role here, unlike in `createAgent`: an unknown id leaves the agent
    // untouched and unlogged. A known role replaces the whole list of enabled tools but not the
    // disabled tools or the boundaries.
    if (!role) co_return;
    // Built apart from the co_await: GCC 12 destroys a braced temporary inside
    // a co_await expression twice.
    Agent changed = before->copyWith({.enabledTools = role->enabledTools, .roleTemplateId = role->id});
    co_await deps.repository->updateAgent(std::move(changed));
    if (self) self->refresh();
    deps.audit->log(QStringLiteral("agent.role_template"), before->name + kArrow + role->displayName);
}

QCoro::Task<> AgentListNotifier::setPermissions(QString agentId, AgentPermissions permissions) {
    return change(
        std::move(agentId), [permissions](const Agent &a) { return a.copyWith({.permissions = permissions}); },
        [](const Agent &before) {
            // The last value makes `change` log this entry as a warning; the other notes leave it
            // false.
            return std::optional<AuditNote>({QStringLiteral("agent.permissions"), before.name, true});
        });
}

QCoro::Task<> AgentListNotifier::addDelegationRule(QString agentId, DelegationRule rule) {
    return change(std::move(agentId), [rule](const Agent &a) {
        QList<DelegationRule> rules = a.delegationRules;
        // Keeps one rule per target agent: an earlier rule for the same target is dropped and the
        // new one goes to the end of the list.
        rules.removeIf([&](const DelegationRule &r) { return r.targetAgentId == rule.targetAgentId; });
        rules.append(rule);
        return a.copyWith({.delegationRules = rules});
    });
}

QCoro::Task<> AgentListNotifier::removeDelegationRule(QString agentId, QString targetAgentId) {
    return change(std::move(agentId), [targetAgentId](const Agent &a) {
        QList<DelegationRule> rules = a.delegationRules;
        // When no rule matches, the list stays as it was, but the agent is still stored and the
        // roster refreshed.
        rules.removeIf([&](const DelegationRule &r) { return r.targetAgentId == targetAgentId; });
        return a.copyWith({.delegationRules = rules});
    });
}

QCoro::Task<> AgentListNotifier::setCostLimit(QString agentId, std::optional<double> dollars) {
    return change(
        std::move(agentId),
        [dollars](const Agent &a) {
            // The test is for presence, not for the amount, so 0 is stored as a cap of zero and
            // only an absent value removes the cap.
            return dollars ? a.copyWith({.costLimitUsd = dollars}) : a.copyWith({.clearCostLimit = true});
        },
        [dollars](const Agent &before) {
            return std::optional<AuditNote>(
                {QStringLiteral("agent.cost_limit"), costLimitAuditTarget(before.name, dollars, false)});
        });
}

QCoro::Task<> AgentListNotifier::setDailyCostLimit(QString agentId, std::optional<double> dollars) {
    return change(
        std::move(agentId),
        [dollars](const Agent &a) {
            return dollars ? a.copyWith({.dailyCostLimitUsd = dollars}) : a.copyWith({.clearDailyCostLimit = true});
        },
        [dollars](const Agent &before) {
            // The flag selects the daily wording, so a limit of 5 for "Scout" is logged as "Scout
            // → $5/day".
            return std::optional<AuditNote>(
                {QStringLiteral("agent.daily_cost_limit"), costLimitAuditTarget(before.name, dollars, true)});
        });
}

QCoro::Task<> AgentListNotifier::setAvatarBytes(QString agentId, std::optional<QString> base64Png) {
    return change(
        std::move(agentId),
        [base64Png](const Agent &a) {
            return base64Png ? a.copyWith({.avatarBytes = base64Png}) : a.copyWith({.clearAvatar = true});
        },
        [set = base64Png.has_value()](const Agent &before) {
            // Only whether a photo was given is captured for the note, which keeps the image data
            // out of the audit log.
            return std::optional<AuditNote>(
                {QStringLiteral("agent.avatar"),
                 before.name + kArrow + (set ? QStringLiteral("set custom photo") : QStringLiteral("cleared"))});
        });
}

QCoro::Task<> AgentListNotifier::setCanvasPosition(QString agentId, double x, double y) {
    // The time of the call serves as the stacking value, so an agent moved later gets a higher
    // `canvasZ` as long as the clock moves forward.
    const qint64 stamp = m_deps.clock->nowMs();
    return change(std::move(agentId), [=](const Agent &a) {
        return a.copyWith({.canvasX = x, .canvasY = y, .canvasZ = stamp});
    });
}

QCoro::Task<> AgentListNotifier::setSkillInstalled(QString agentId, QString skillId, bool installed) {
    return change(std::move(agentId), [skillId, installed](const Agent &a) {
        QStringList skills = a.installedSkills;
        // Safe to repeat: installing twice keeps one entry, and removing a skill that is not there
        // changes nothing in the list.
        if (installed && !skills.contains(skillId)) skills.append(skillId);
        if (!installed) skills.removeOne(skillId);
        return a.copyWith({.installedSkills = skills});
    });
}

AgentById::AgentById(AgentListNotifier &list, QString agentId, QObject *parent)
    : QObject(parent), m_list(list), m_agentId(std::move(agentId)) {
    // The list is held by reference and must outlive this object. Naming this object as the
    // receiver ends the connection when it is destroyed.
    connect(&list, &AsyncNotifierBase::stateChanged, this, &AgentById::recompute);
    recompute();
}

void AgentById::recompute() {
    std::optional<Agent> found;
    if (const auto *agents = m_list.state().value()) {
        for (const auto &a : *agents) {
            if (a.id == m_agentId) {
                found = a;
                break;
            }
        }
    }
    // Two empty values also count as equal, so a reload or an edit to another agent emits nothing
    // unless this agent's own record differs.
    if (found == m_agent) return;
    m_agent = std::move(found);
    Q_EMIT changed();
}

} // namespace corvanell
