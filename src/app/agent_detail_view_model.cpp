/*
 * Backs the page that shows and edits one agent. Sources held from the container signal their
 * changes, and recompute then copies the chosen agent out of the list, rebuilds the row models and
 * announces the result; the getters derive their texts from that copy. Most commands send a change
 * to the agent list without waiting, and the page follows when the list reports its new state. The
 * spending caps differ: they are also kept locally, seeded once per agent, so sliders can move
 * ahead of what is stored. Bind must run before the commands have any effect.
 */
#include "app/agent_detail_view_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/navigation/router_provider.h"
#include "core/utils/detach.h"
#include "features/agent_personas/models/agent_persona.h"
#include "features/agent_personas/viewmodels/custom_persona_list_notifier.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/agents/viewmodels/agent_template_list_notifier.h"
#include "features/analytics/services/analytics_service.h"
#include "features/analytics/services/spend_budget_service.h"
#include "features/chat/services/agent_prompt_builder.h"
#include "features/skills/models/agent_skill.h"
#include "features/skills/repositories/agent_skill_grants_repository.h"
#include "features/skills/repositories/custom_agent_skill_repository.h"

#include <QHash>
#include "features/workspace/viewmodels/current_user_role.h"
#include "shared/services/llm/llm_provider_registry.h"

#include <QQmlEngine>
#include <cmath>

namespace corvanell {

namespace agent_detail {

// An empty result means there is nothing to save. Trimming comes before the comparison, so "  Ada
// " typed over "Ada" is no change, and a blank answer never erases the name.
std::optional<QString> renamed(const QString &current, const QString &answer) {
    const QString name = answer.trimmed();
    if (name.isEmpty() || name == current) return std::nullopt;
    return name;
}

// Unlike a name, a role may be cleared: a blank answer over "Editor" returns an empty string,
// which the caller saves.
std::optional<QString> reroled(const QString &current, const QString &answer) {
    const QString role = answer.trimmed();
    if (role == current) return std::nullopt;
    return role;
}

// Blank pieces are dropped, so "code, , mail " gives "code" and "mail". Text without any type
// gives an empty list, which ruleSubtitle shows as "Any task".
QStringList parseTaskTypes(const QString &text) {
    QStringList out;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString type = piece.trimmed();
        if (!type.isEmpty()) out.append(type);
    }
    return out;
}

QString ruleSubtitle(const DelegationRule &rule) {
    QString text = rule.forTaskTypes.isEmpty() ? QStringLiteral("Any task") : rule.forTaskTypes.join(QStringLiteral(", "));
    if (rule.requiresApproval) text += QStringLiteral(" · needs approval");
    return text;
}

// Snaps a slider value to the nearest of its evenly spaced stops. From 0 to 100 in 20 divisions
// the step is 5, so 37 is 7.4 steps, rounds to 7 and gives 35. The clamp holds values outside the
// range at its ends, and the last rounding trims the result to cents. The divisions must not be
// zero, nor the range empty, as both are divided by.
double sliderStop(double value, double from, double to, int divisions) {
    const double step = (to - from) / divisions;
    const double k = std::clamp(std::round((value - from) / step), 0.0, double(divisions));
    return std::round((from + k * step) * 100) / 100;
}

// Rounds to whole dollars, halves away from zero: 12.5 becomes "$13".
QString dollars(double amount) { return QStringLiteral("$") + QString::number(std::llround(amount)); }

// The limit is exclusive: an agent without a role shows the banner from 21 tools on, not at 20.
bool showsRoleBanner(const Agent &agent) { return !agent.roleTemplateId && agent.enabledTools.size() > 20; }

QString roleBannerText(int toolCount) {
    return QStringLiteral("This agent has %1 tools enabled. Pick a role to focus its capabilities.").arg(toolCount);
}

// Once the cap is exceeded the notice replaces the percentage. Below that a ratio of 0.876 reads
// "88% of cap".
QString budgetStatusText(const AgentBudgetState &state) {
    if (state.status == BudgetStatus::exceeded) return QStringLiteral("Cap reached — agent is blocked from new replies.");
    return QString::number(std::llround(state.ratio * 100)) + QStringLiteral("% of cap");
}

// The switch has no default, so a compiler that warns about unhandled enum values can point here
// when a status is added. The ok status leaves the switch for the colour at the end.
QColor budgetColor(const AgentBudgetState &state) {
    switch (state.status) {
    case BudgetStatus::exceeded: return QColor::fromRgba(0xFFE17055);
    case BudgetStatus::warning: return QColor::fromRgba(0xFFFDCB6E);
    case BudgetStatus::ok: break;
    }
    return QColor::fromRgba(0xFF00B894);
}

} // namespace agent_detail

namespace {

// A quarter of the length, rounded up, serves as the token estimate: 8 characters give 2, 9 give
// 3, and none give 0.
qint64 quarterUp(qsizetype length) { return (qint64(length) + 3) / 4; }

// The icon names roleIcon passes on. A template with any other name gets the general icon there,
// so a new role icon has to be added here too.
const QStringList kRoleIcons{"person", "edit_note", "mail", "event", "checklist", "science", "code", "groups"};

} // namespace

// Leaves the container unset; classBegin attaches one when QML creates the object.
AgentDetailViewModel::AgentDetailViewModel(QObject *parent) : QObject(parent) {}

AgentDetailViewModel::AgentDetailViewModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

AgentDetailViewModel::~AgentDetailViewModel() = default;

// The test keeps a container given to the constructor from being replaced and its signal from
// being connected twice.
void AgentDetailViewModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void AgentDetailViewModel::attach(Container &container) {
    m_container = &container;
    // Another user's sign-in drops these: follow their replacements.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        // These six are the sources bind connects to, so a provider added there belongs here too,
        // or the page would go on listening to the dropped object. The picker's models are merely
        // read in recompute, so for them a recompute is enough. Both calls are queued and run
        // after the invalidation has returned to the event loop, not in the middle of it.
        if (provider == &agentListProvider || provider == &customPersonaListProvider ||
            provider == &currentUserRoleProvider || provider == &analyticsServiceProvider ||
            provider == &agentSkillRegistryProvider || provider == &localAgentSkillGrantsRepositoryProvider)
            QMetaObject::invokeMethod(this, &AgentDetailViewModel::bind, Qt::QueuedConnection);
        else if (provider == &agentPickerModelsProvider)
            QMetaObject::invokeMethod(this, &AgentDetailViewModel::recompute, Qt::QueuedConnection);
    });
    bind();
}

// Can run again at any time. The old connections are cut first; otherwise a source that is still
// the same object would call recompute twice per change after a second bind.
void AgentDetailViewModel::bind() {
    for (const auto &link : m_links) disconnect(link);
    m_links.clear();
    if (!m_container) return;
    m_list = m_container->hold(agentListProvider);
    m_personas = m_container->hold(customPersonaListProvider);
    m_userRole = m_container->hold(currentUserRoleProvider);
    m_analytics = m_container->hold(analyticsServiceProvider);
    // Changes to the agents, personas, skills and grants alter copied rows and need a full
    // recompute. The user's role and the analytics are read afresh by canPublish and the budget
    // getters, so a signal to read them again is enough.
    m_links << connect(m_list.get(), &AsyncNotifierBase::stateChanged, this, &AgentDetailViewModel::recompute)
            << connect(m_personas.get(), &AsyncNotifierBase::stateChanged, this, &AgentDetailViewModel::recompute)
            << connect(m_userRole.get(), &CurrentUserRole::roleChanged, this, &AgentDetailViewModel::changed)
            << connect(m_analytics.get(), &AnalyticsService::changed, this, &AgentDetailViewModel::budgetChanged)
            << connect(&m_container->read(agentSkillRegistryProvider), &AgentSkillRegistry::changed, this,
                       &AgentDetailViewModel::recompute)
            << connect(&m_container->read(localAgentSkillGrantsRepositoryProvider),
                       &AgentSkillGrantsRepository::changed, this, &AgentDetailViewModel::recompute);
    // The new sources may already hold data and would not signal it again, so the page is filled
    // here.
    recompute();
}

// Clearing m_capsSet lets recompute seed the caps from the new agent. Without it the sliders would
// keep the previous agent's amounts.
void AgentDetailViewModel::setAgentId(const QString &id) {
    if (m_agentId == id) return;
    m_agentId = id;
    m_capsSet = false;
    Q_EMIT agentIdChanged();
    recompute();
}

// Null stands both for a missing list and for a list whose state has no value yet, so callers need
// one test.
const QList<Agent> *AgentDetailViewModel::agents() const { return m_list ? m_list->state().value() : nullptr; }

// Rebuilds all rows from the current sources rather than patching them, so it can answer any
// change in any order.
void AgentDetailViewModel::recompute() {
    // A reload in progress keeps the previous list: the page does not flicker.
    const QList<Agent> *list = agents();
    if (!list) {
        if (m_list && m_list->state().isLoading() && m_agent) return;
        m_agent.reset();
    } else {
        // Cleared before the search, so an agent that was deleted from the list leaves no copy
        // behind and its sections become empty.
        m_agent.reset();
        for (const Agent &a : *list)
            if (a.id == m_agentId) m_agent = a;
    }

    // Runs once per agent id. Later list changes must not overwrite an amount the user is
    // dragging. An agent without a monthly cap gets the switch off and 25 as the slider's amount,
    // which setCapped then sends when the switch is turned on; the daily amount starts at 5.
    if (m_agent && !m_capsSet) {
        m_capsSet = true;
        m_capped = m_agent->costLimitUsd.has_value();
        m_capValue = m_agent->costLimitUsd.value_or(25);
        m_dailyCapped = m_agent->dailyCostLimitUsd.has_value();
        m_dailyValue = m_agent->dailyCostLimitUsd.value_or(5);
        Q_EMIT capsChanged();
    }

    // The model picker, sure to hold the agent's model.
    QList<QVariantMap> models;
    if (m_agent && m_container) {
        for (const AvailableModel &m : reconcilePickerWithAgent(m_agent->modelId, m_container->read(agentPickerModelsProvider)))
            models.append({{"id", m.id}, {"displayName", m.displayName}, {"provider", m.provider}, {"tagline", m.tagline}});
    }
    // Synced outside the test above, so that without an agent the model receives an empty list
    // instead of keeping old rows.
    m_models.sync(models, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });

    QList<QVariantMap> tools;
    if (m_agent) {
        for (const ToolDisplayEntry &t : toolDisplayCatalogue())
            tools.append({{"toolId", t.id},
                          {"displayName", t.displayName},
                          {"description", t.description},
                          {"on", m_agent->enabledTools.contains(t.id)}});
    }
    m_tools.sync(tools, [](const QVariantMap &row) { return row.value(QStringLiteral("toolId")).toString(); });

    QList<QVariantMap> rules, targets;
    if (m_agent && list) {
        // A rule whose target is no longer in the list still gets a row, named "Unknown agent". It
        // keeps its targetId, the value removeRule needs to delete it.
        for (const DelegationRule &rule : m_agent->delegationRules) {
            const Agent *target = nullptr;
            for (const Agent &a : *list)
                if (a.id == rule.targetAgentId) target = &a;
            rules.append({{"targetId", rule.targetAgentId},
                          {"name", target ? target->name : QStringLiteral("Unknown agent")},
                          {"photo", target ? target->avatarBytes.value_or(QString()) : QString()},
                          {"subtitle", agent_detail::ruleSubtitle(rule)}});
        }
        // The agent itself is left out, so the page does not offer delegation to itself.
        for (const Agent &a : *list)
            if (a.id != m_agent->id) targets.append({{"id", a.id}, {"name", a.name}});
    }
    m_rules.sync(rules, [](const QVariantMap &row) { return row.value(QStringLiteral("targetId")).toString(); });
    m_targets.sync(targets, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });

    QList<QVariantMap> skills;
    if (m_agent && m_container) {
        const QStringList granted = m_container->read(agentSkillGrantsProvider, m_agent->id).skillIds();
        // Grouped by category ("Other" for none): categories in the order of
        // their first skill, skills in registry order within each; the first
        // row of a group carries its heading.
        QStringList categories;
        // The pointers lead into the registry's own list and must not be kept beyond this block.
        // The rows below copy what they need.
        QHash<QString, QList<const AgentSkill *>> byCategory;
        const QList<AgentSkill> &all = m_container->read(agentSkillRegistryProvider).skills();
        for (const AgentSkill &s : all) {
            const QString category =
                s.category && !s.category->trimmed().isEmpty() ? *s.category : QStringLiteral("Other");
            // A hash has no order of its own, so this list remembers it. The test must come before
            // the next line, whose operator[] creates the missing key.
            if (!byCategory.contains(category)) categories.append(category);
            byCategory[category].append(&s);
        }
        for (const QString &category : categories) {
            bool first = true;
            for (const AgentSkill *s : byCategory.value(category)) {
                // The teaser estimate counts the name, two more characters and the description: 8
                // + 2 + 60 = 70 characters give ~18 tokens. The skillsSubtitle method repeats this
                // formula for its totals, so the two must change together.
                skills.append({{"skillId", s->id},
                               {"displayName", s->displayName},
                               {"description", s->description},
                               {"heading", first ? category : QString()},
                               {"granted", granted.contains(s->id)},
                               {"custom", s->source == AgentSkillSource::custom},
                               {"tokens", QStringLiteral("~%1 teaser + %2 body tokens")
                                              .arg(quarterUp(s->displayName.size() + 2 + s->description.size()))
                                              .arg(quarterUp(s->body.size()))}});
                first = false;
            }
        }
    }
    m_skills.sync(skills, [](const QVariantMap &row) { return row.value(QStringLiteral("skillId")).toString(); });

    // Announced after all the models are synced, so a handler that reads several of them sees one
    // and the same agent. Budget values have their own signal and depend on the agent as well.
    Q_EMIT changed();
    Q_EMIT budgetChanged();
}

// Looks for the resolved id, not the stored one, since the picker may list the model under the id
// that resolvePickerModelId gives. The result is -1 without an agent or a matching row.
int AgentDetailViewModel::modelIndex() const {
    if (!m_agent) return -1;
    const QString id = resolvePickerModelId(m_agent->modelId);
    for (int i = 0; i < m_models.rows().size(); ++i)
        if (m_models.rows()[i].value("id").toString() == id) return i;
    return -1;
}

QString AgentDetailViewModel::modelSummary() const {
    // With nothing selected the index is -1; the summary relies on get answering that with an
    // empty row.
    const QVariantMap row = m_models.get(modelIndex());
    if (row.isEmpty()) return QString();
    return row.value("displayName").toString() + QStringLiteral("  ·  ") + row.value("provider").toString();
}

// Built-in personas are searched first, so they win over a custom one with the same id. A custom
// persona is not found until its list has loaded; the stateChanged link in bind then brings the
// page up to date.
std::optional<AgentPersona> AgentDetailViewModel::persona() const {
    if (!m_agent) return std::nullopt;
    if (auto builtIn = findBuiltInPersona(m_agent->personaId)) return builtIn;
    if (const auto *custom = m_personas ? m_personas->state().value() : nullptr)
        for (const AgentPersona &p : *custom)
            if (m_agent->personaId && p.id == *m_agent->personaId) return p;
    return std::nullopt;
}

// Having no persona has two meanings: the user chose none, stored as kNoPersonaId, or no known
// persona matches. The second also covers a custom persona whose list is still loading.
QString AgentDetailViewModel::personaTitle() const {
    if (const auto p = persona()) return p->displayName;
    return personaId() == kNoPersonaId ? QStringLiteral("No persona — uses tone settings only")
                                       : QStringLiteral("No persona picked yet");
}

QString AgentDetailViewModel::personaDescription() const {
    if (const auto p = persona()) return p->shortDescription;
    return QStringLiteral("A persona gives the agent a stable voice — Butler, Coach, Therapist, etc. Layered on top of "
                          "the tone settings.");
}

QString AgentDetailViewModel::personaExample() const {
    const auto p = persona();
    if (!p || p->exampleMessages.isEmpty()) return QString();
    return QLatin1Char('"') + p->exampleMessages.first() + QLatin1Char('"');
}

QString AgentDetailViewModel::personaButton() const {
    return persona() || personaId() == kNoPersonaId ? QStringLiteral("Change persona") : QStringLiteral("Choose persona");
}

// The agent's own voice comes first, then the persona's, then the platform's. The caption below
// names the source and has to follow the same order.
QString AgentDetailViewModel::voiceName() const {
    if (m_agent && m_agent->ttsVoiceName) return *m_agent->ttsVoiceName;
    if (const auto p = persona(); p && p->ttsVoiceName) return *p->ttsVoiceName;
    return QStringLiteral("Platform default voice");
}

QString AgentDetailViewModel::voiceCaption() const {
    if (hasVoiceOverride()) return QStringLiteral("Agent override");
    if (const auto p = persona(); p && p->ttsVoiceName) return QStringLiteral("From persona");
    return QString();
}

// Starting values for the voice editor. Each field falls back by itself, so an agent with its own
// pitch but no locale starts with that pitch and the persona's locale. Without a persona, pitch
// starts at 1.0 and rate at 0.5.
QVariantMap AgentDetailViewModel::voiceStart() const {
    const auto p = persona();
    if (!m_agent) return {};
    // Ends in an empty string rather than an invalid QVariant, so QML receives text and not
    // undefined.
    auto text = [](const std::optional<QString> &a, const std::optional<QString> &b) -> QVariant {
        if (a) return *a;
        if (b) return *b;
        return QString();
    };
    return {{"voiceName", text(m_agent->ttsVoiceName, p ? p->ttsVoiceName : std::nullopt)},
            {"locale", text(m_agent->ttsLocale, p ? p->ttsLocale : std::nullopt)},
            {"pitch", m_agent->ttsPitch.value_or(p ? p->ttsPitch : 1.0)},
            {"rate", m_agent->ttsRate.value_or(p ? p->ttsRate : 0.5)}};
}

// A stored role id that matches no template counts as no role, and the texts then speak of a
// custom selection.
bool AgentDetailViewModel::hasRole() const { return m_agent && findAgentRoleTemplate(m_agent->roleTemplateId); }

QString AgentDetailViewModel::roleLine() const {
    if (!m_agent) return QString();
    if (const auto r = findAgentRoleTemplate(m_agent->roleTemplateId)) return QStringLiteral("Role: ") + r->displayName;
    return QStringLiteral("Custom tool selection");
}

QString AgentDetailViewModel::roleDetail() const {
    const int n = toolCount();
    if (hasRole()) return QStringLiteral("%1 tools. Toggling any tool below switches this agent to custom mode.").arg(n);
    return QStringLiteral("%1 tools hand-picked. Assign a role to narrow the list.").arg(n);
}

// Two fallbacks: "tune" marks an agent without a known role, "smart_toy" a role whose icon is not
// in kRoleIcons.
QString AgentDetailViewModel::roleIcon() const {
    if (!m_agent) return QStringLiteral("tune");
    const auto r = findAgentRoleTemplate(m_agent->roleTemplateId);
    if (!r) return QStringLiteral("tune");
    return kRoleIcons.contains(r->iconName) ? r->iconName : QStringLiteral("smart_toy");
}

// The keys are the flag names setPermission accepts, so a switch can hand its key straight back.
// Without an agent the defaults of AgentPermissions are shown.
QVariantMap AgentDetailViewModel::permissions() const {
    const AgentPermissions p = m_agent ? m_agent->permissions : AgentPermissions{};
    return {{"canSendMessages", p.canSendMessages},
            {"canModifyFiles", p.canModifyFiles},
            {"canSpendMoney", p.canSpendMoney},
            {"canDelegate", p.canDelegate}};
}

namespace {
// Asks the service anew on each call and keeps nothing, so the getters below are current whenever
// budgetChanged makes QML read them again.
std::optional<AgentBudgetState> budgetOf(Container *container, const std::optional<Agent> &agent) {
    if (!container || !agent) return std::nullopt;
    return container->read(spendBudgetServiceProvider).stateFor(*agent);
}
} // namespace

// Tests the local switches and not the stored limits, so turning both caps off hides the budget
// before the list has saved the change.
bool AgentDetailViewModel::budgetShown() const {
    return (m_capped || m_dailyCapped) && budgetOf(m_container, m_agent).has_value();
}

QString AgentDetailViewModel::budgetSpent() const {
    const auto state = budgetOf(m_container, m_agent);
    return state ? QStringLiteral("$") + QString::number(state->spent, 'f', 2) + QStringLiteral(" spent") : QString();
}

QString AgentDetailViewModel::budgetStatus() const {
    const auto state = budgetOf(m_container, m_agent);
    return state ? agent_detail::budgetStatusText(*state) : QString();
}

QColor AgentDetailViewModel::budgetColor() const {
    const auto state = budgetOf(m_container, m_agent);
    return state ? agent_detail::budgetColor(*state) : QColor();
}

// The bar stops at full: a ratio of 1.3 fills 1.0, and one below zero fills nothing.
double AgentDetailViewModel::budgetFill() const {
    const auto state = budgetOf(m_container, m_agent);
    return state ? std::clamp(state->ratio, 0.0, 1.0) : 0.0;
}

QString AgentDetailViewModel::skillsSubtitle() const {
    qint64 teaser = 0, body = 0;
    const QStringList granted =
        m_agent && m_container ? m_container->read(agentSkillGrantsProvider, m_agent->id).skillIds() : QStringList();
    if (m_container)
        for (const AgentSkill &s : m_container->read(agentSkillRegistryProvider).skills())
            if (granted.contains(s.id)) {
                // Each skill is rounded up before adding, to agree with the rows: two bodies of 5
                // characters count 2 + 2 = 4 tokens, not the 3 that 10 characters would give.
                teaser += quarterUp(s.displayName.size() + 2 + s.description.size());
                body += quarterUp(s.body.size());
            }
    return QStringLiteral("Procedural skills installed on this agent. Each adds a teaser + full body to every system "
                          "prompt. Currently %1 installed (~%2 teaser tokens, ~%3 body tokens per turn).")
        .arg(granted.size())
        .arg(teaser)
        .arg(body);
}

bool AgentDetailViewModel::canPublish() const {
    if (!m_userRole) return false;
    const WorkspaceRole role = m_userRole->role();
    return role == WorkspaceRole::owner || role == WorkspaceRole::admin;
}

// ---- Commands: each is a change through the agent list, not waited for.

#define WITH_LIST(body)                                                                                                \
    do {                                                                                                               \
        if (!m_list || !m_agent) return;                                                                               \
        auto list = m_list;                                                                                            \
        const QString id = m_agent->id;                                                                                \
        body;                                                                                                          \
    } while (false)

// WITH_LIST copies the list pointer and the agent's id into locals, and leaves the calling method
// if either source is missing. The colour seed is derived from the name, so both change in one
// update.
void AgentDetailViewModel::rename(const QString &answer) {
    if (!m_agent) return;
    const auto name = agent_detail::renamed(m_agent->name, answer);
    if (!name) return;
    Agent changed = m_agent->copyWith({.name = *name, .colorSeed = colorSeedFromName(*name)});
    WITH_LIST(detach(list->updateAgent(changed), "AgentDetail"));
}

void AgentDetailViewModel::editRole(const QString &answer) {
    if (!m_agent) return;
    const auto role = agent_detail::reroled(m_agent->role, answer);
    if (!role) return;
    Agent changed = m_agent->copyWith({.role = *role});
    WITH_LIST(detach(list->updateAgent(changed), "AgentDetail"));
}

// An empty optional, not an empty string, is what clears the photo.
void AgentDetailViewModel::removePhoto() { WITH_LIST(detach(list->setAvatarBytes(id, std::nullopt), "AgentDetail")); }

void AgentDetailViewModel::pickPhoto(const QUrl &file) { detach(pickPhotoTask(file, false), "AgentDetail"); }
// The empty URL only fills the parameter; with the camera flag set the task does not read it.
void AgentDetailViewModel::takePhoto() { detach(pickPhotoTask(QUrl(), true), "AgentDetail"); }

void AgentDetailViewModel::setPhotoBusy(bool busy) {
    if (m_photoBusy == busy) return;
    m_photoBusy = busy;
    Q_EMIT photoBusyChanged();
}

// The URL is taken by value because a coroutine outlives its caller's arguments. While one pick is
// running the busy flag turns a second one away.
QCoro::Task<> AgentDetailViewModel::pickPhotoTask(QUrl file, bool camera) {
    if (!m_container || !m_agent || m_photoBusy) co_return;
    // The page may close or move to another agent while the picker is open. The guarded pointer
    // notices the first; the copied id and list handle the second, so the photo goes to the agent
    // it was picked for.
    QPointer self(this);
    const QString id = m_agent->id;
    auto list = m_list;
    AvatarPickerService &picker = m_container->read(avatarPickerServiceProvider);
    setPhotoBusy(true);
    AvatarPickResult result;
    if (camera) result = co_await picker.takePhoto();
    else result = co_await picker.pickFromFile(std::move(file));
    // Must precede any use of a member, since the object may be gone. Busy is then cleared ahead
    // of the switch, so that errors and cancelling release it too.
    if (!self) co_return;
    setPhotoBusy(false);
    switch (result.kind) {
    case AvatarPickResult::Kind::error:
        if (m_container) m_container->read(messageBarProvider).show(result.text);
        Q_EMIT photoFailed(result.text);
        break;
    // Nothing after this wait touches the object, so it needs no second check of self.
    case AvatarPickResult::Kind::ok: co_await list->setAvatarBytes(id, result.text); break;
    case AvatarPickResult::Kind::cancelled: break;
    }
}

// Uses the id rather than the loaded agent, so the chat can be opened before the list arrives.
void AgentDetailViewModel::openChat() {
    if (m_container && !m_agentId.isEmpty()) m_container->read(routerProvider).push(QStringLiteral("/chat/") + m_agentId);
}

void AgentDetailViewModel::openSelfNotes() {
    if (m_container && !m_agentId.isEmpty())
        m_container->read(routerProvider).push(QStringLiteral("/agents/%1/self-notes").arg(m_agentId));
}

void AgentDetailViewModel::setModel(const QString &modelId) {
    if (modelId.isEmpty()) return;
    WITH_LIST(detach(list->setModel(id, modelId), "AgentDetail"));
}

void AgentDetailViewModel::setPersona(const QString &personaId) {
    // The parameter hides the getter of the same name, hence this->. Choosing the current persona
    // again writes nothing.
    if (personaId.isEmpty() || personaId == this->personaId()) return;
    WITH_LIST(detach(list->setPersona(id, personaId), "AgentDetail"));
}

void AgentDetailViewModel::setVoiceOverride(const QString &voiceName, const QString &locale, double pitch, double rate) {
    WITH_LIST(detach(list->setVoiceOverride(id, voiceName, locale, pitch, rate), "AgentDetail"));
}

void AgentDetailViewModel::clearVoiceOverride() { WITH_LIST(detach(list->clearVoiceOverride(id), "AgentDetail")); }

void AgentDetailViewModel::toggleTool(const QString &toolId) {
    WITH_LIST(detach(list->toggleTool(id, toolId), "AgentDetail"));
}

void AgentDetailViewModel::assignRole(const QString &roleTemplateId) {
    if (roleTemplateId.isEmpty()) return;
    WITH_LIST(detach(list->assignRoleTemplate(id, roleTemplateId), "AgentDetail"));
}

// The arguments of copyWith go by position, in the order of the tests here, and nullopt leaves a
// permission as it is: for "canSpendMoney" two are skipped and the third is set. An unknown flag
// returns without saving.
void AgentDetailViewModel::setPermission(const QString &flag, bool on) {
    if (!m_agent) return;
    const AgentPermissions &p = m_agent->permissions;
    AgentPermissions next = p;
    if (flag == QLatin1String("canSendMessages")) next = p.copyWith(on);
    else if (flag == QLatin1String("canModifyFiles")) next = p.copyWith(std::nullopt, on);
    else if (flag == QLatin1String("canSpendMoney")) next = p.copyWith(std::nullopt, std::nullopt, on);
    else if (flag == QLatin1String("canDelegate")) next = p.copyWith(std::nullopt, std::nullopt, std::nullopt, on);
    else return;
    WITH_LIST(detach(list->setPermissions(id, next), "AgentDetail"));
}

// Task types arrive as the typed, comma-separated text. Left blank, the rule applies to any task.
void AgentDetailViewModel::addRule(const QString &targetId, const QString &taskTypes, bool requiresApproval) {
    if (targetId.isEmpty()) return;
    DelegationRule rule{targetId, agent_detail::parseTaskTypes(taskTypes), requiresApproval};
    WITH_LIST(detach(list->addDelegationRule(id, rule), "AgentDetail"));
}

void AgentDetailViewModel::removeRule(const QString &targetId) {
    WITH_LIST(detach(list->removeDelegationRule(id, targetId), "AgentDetail"));
}

// The switch moves at once and the list is told afterwards. Turning it off sends no limit but
// keeps m_capValue, so turning it on again restores the amount: 40 set, off, on sends 40.
void AgentDetailViewModel::setCapped(bool on) {
    if (!m_agent || on == m_capped) return;
    m_capped = on;
    Q_EMIT capsChanged();
    Q_EMIT budgetChanged();
    const std::optional<double> cap = on ? std::optional(m_capValue) : std::nullopt;
    WITH_LIST(detach(list->setCostLimit(id, cap), "AgentDetail"));
}

void AgentDetailViewModel::setDailyCapped(bool on) {
    if (!m_agent || on == m_dailyCapped) return;
    m_dailyCapped = on;
    Q_EMIT capsChanged();
    Q_EMIT budgetChanged();
    const std::optional<double> cap = on ? std::optional(m_dailyValue) : std::nullopt;
    WITH_LIST(detach(list->setDailyCostLimit(id, cap), "AgentDetail"));
}

// Called while the slider moves: it snaps and shows the amount but saves nothing, so a drag does
// not cause a write at each stop. The write belongs to releaseCap.
void AgentDetailViewModel::dragCap(double value) {
    m_capValue = agent_detail::monthlyCapStop(value);
    Q_EMIT capsChanged();
}

void AgentDetailViewModel::dragDailyCap(double value) {
    m_dailyValue = agent_detail::dailyCapStop(value);
    Q_EMIT capsChanged();
}

// Goes through dragCap first, so the amount saved is the snapped one on display and not the raw
// slider position.
void AgentDetailViewModel::releaseCap(double value) {
    dragCap(value);
    const double cap = m_capValue;
    WITH_LIST(detach(list->setCostLimit(id, cap), "AgentDetail"));
}

void AgentDetailViewModel::releaseDailyCap(double value) {
    dragDailyCap(value);
    const double cap = m_dailyValue;
    WITH_LIST(detach(list->setDailyCostLimit(id, cap), "AgentDetail"));
}

void AgentDetailViewModel::setSkillGranted(const QString &skillId, bool granted) {
    if (!m_container || !m_agent) return;
    // The grant set publishes at once; the store and the cloud follow.
    detach(m_container->hold(agentSkillGrantsProvider, m_agent->id)->toggle(skillId, granted), "AgentDetail");
    // The agent's grant set is not among the links made in bind, so the rows are rebuilt by hand
    // to show the new state.
    recompute();
}

void AgentDetailViewModel::deleteCustomSkill(const QString &skillId) {
    detach(deleteCustomSkillTask(skillId), "AgentDetail");
}

// The id is a copy and the repository is held in a local, so both last through the wait even if
// the page closes meanwhile.
QCoro::Task<> AgentDetailViewModel::deleteCustomSkillTask(QString skillId) {
    if (!m_container) co_return;
    // The local list's change rebuilds the registry, and this section with it.
    auto repo = m_container->hold(customAgentSkillRepositoryProvider);
    co_await repo->remove(skillId);
}

void AgentDetailViewModel::publish() { detach(publishTask(), "AgentDetail"); }

QCoro::Task<> AgentDetailViewModel::publishTask() {
    // Checks the role again here, since it can change between showing the button and pressing it.
    if (!m_container || !m_agent || !canPublish()) co_return;
    QPointer self(this);
    auto templates = m_container->hold(agentTemplateListProvider);
    co_await templates->publishFromAgent(*m_agent);
    // If the page closed during the wait, both the message and the signal are dropped; sharing has
    // finished by then.
    if (!self) co_return;
    if (m_container) m_container->read(messageBarProvider).show(QStringLiteral("Shared to team templates."));
    Q_EMIT published();
}

#undef WITH_LIST

} // namespace corvanell
