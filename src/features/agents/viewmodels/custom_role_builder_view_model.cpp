/*
 * Holds the role builder's form, filled by the setters, from an existing role or by the role
 * designer, and saves it through the custom role list. The session number ties the parts together:
 * `reset` and `close` raise it, and the generate and save coroutines compare it after their awaits
 * to drop results that belong to an earlier session. `attach` supplies the role list, the LLM
 * settings and the grouped tools. Setters emit `changed` only on a real change, which also stops
 * two-way bindings from looping.
 */
#include "features/agents/viewmodels/custom_role_builder_view_model.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/services/agent_tool_registry.h"
#include "features/agents/services/role_designer_service.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "shared/services/llm/llm_settings.h"

#include <QMap>
#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

namespace {
// Also the fixed length of `m_boundaries`: `reset` creates that many entries and the index checks
// rely on it.
constexpr int kBoundaryFields = 3;
const QString kMcpPrefix = QStringLiteral("mcp_");
} // namespace

// The form must be reset before use, because `setBoundary` checks its index against the constant
// and not against the list's actual size.
CustomRoleBuilderViewModel::CustomRoleBuilderViewModel(QObject *parent) : QObject(parent) { reset(); }

CustomRoleBuilderViewModel::CustomRoleBuilderViewModel(Container &container, QObject *parent) : QObject(parent) {
    reset();
    attach(container);
}

CustomRoleBuilderViewModel::~CustomRoleBuilderViewModel() = default;

void CustomRoleBuilderViewModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void CustomRoleBuilderViewModel::attach(Container &container) {
    m_container = &container;
    m_custom = container.hold(customAgentRoleListProvider);
    m_settings = container.hold(llmSettingsNotifierProvider);
    // Signal to signal: a settings change makes QML read `hasRealLlm` again without touching the
    // form.
    connect(m_settings.get(), &LlmSettingsNotifier::stateChanged, this, &CustomRoleBuilderViewModel::llmChanged);
    QStringList names;
    for (const auto &executor : container.read(agentToolRegistryProvider).all())
        if (!executor->name().startsWith(kMcpPrefix)) names.append(executor->name());
    // Sorting before grouping leaves each group's tools in order, while the map orders the groups.
    // For example "web_search", "notes" and "web_fetch" become "notes" with itself, then "web"
    // with "web_fetch" and "web_search".
    names.sort();
    QMap<QString, QStringList> groups;  // plain text order of the prefixes
    for (const auto &name : names) groups[prefixOf(name)].append(name);
    QList<ToolGroup> rows;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) rows.append({it.key(), it.value()});
    m_toolGroups.reset(rows);
    Q_EMIT toolsChanged();
}

// Emits nothing itself, so `openEdit` can clear and refill the form and announce it once. Raising
// the session number cuts off coroutines still running, which is why both busy flags can be
// cleared here.
void CustomRoleBuilderViewModel::reset() {
    ++m_session;
    m_initialId.clear();
    m_name.clear();
    m_description.clear();
    m_iconName = kDefaultRoleIconName;
    m_tools.clear();
    m_boundaries = QStringList(kBoundaryFields, QString());
    m_aiPrompt.clear();
    m_assistExpanded = true;
    m_generating = false;
    m_error.clear();
    m_saving = false;
}

void CustomRoleBuilderViewModel::setName(const QString &v) {
    if (m_name == v) return;
    m_name = v;
    Q_EMIT changed();
}

void CustomRoleBuilderViewModel::setDescription(const QString &v) {
    if (m_description == v) return;
    m_description = v;
    Q_EMIT changed();
}

void CustomRoleBuilderViewModel::setIconName(const QString &v) {
    // An unknown icon name is ignored without a signal and the current icon stays.
    if (m_iconName == v || !agentRoleIconNames().contains(v)) return;
    m_iconName = v;
    Q_EMIT changed();
}

QStringList CustomRoleBuilderViewModel::iconNames() const { return agentRoleIconNames(); }

void CustomRoleBuilderViewModel::setAiPrompt(const QString &v) {
    if (m_aiPrompt == v) return;
    m_aiPrompt = v;
    Q_EMIT changed();
}

void CustomRoleBuilderViewModel::setAssistExpanded(bool v) {
    if (m_assistExpanded == v) return;
    m_assistExpanded = v;
    Q_EMIT changed();
}

bool CustomRoleBuilderViewModel::hasRealLlm() const {
    // The same rule as roleDesignerHasRealLlmProvider, read from the
    // notifier so it is current when its signal arrives.
    return m_settings && !m_settings->state().configuredProviderIds().isEmpty();
}

bool CustomRoleBuilderViewModel::canSave() const {
    return !m_name.trimmed().isEmpty() && !m_description.trimmed().isEmpty() && !m_tools.isEmpty();
}

QString CustomRoleBuilderViewModel::prefixOf(const QString &toolName) {
    const qsizetype i = toolName.indexOf(QLatin1Char('_'));
    // Covers both -1 (no underscore) and 0 (a leading one), where cutting would give an empty or
    // wrong group: "web_search" gives "web", "_web" stays "_web".
    return i <= 0 ? toolName : toolName.left(i);
}

QVariantMap CustomRoleBuilderViewModel::selectedTools() const {
    QVariantMap out;
    for (const auto &name : m_tools) out.insert(name, true);
    return out;
}

void CustomRoleBuilderViewModel::openNew() {
    reset();
    Q_EMIT changed();
}

bool CustomRoleBuilderViewModel::openEdit(const QString &roleId) {
    reset();
    const QList<AgentRoleTemplate> *roles = m_custom ? m_custom->state().value() : nullptr;
    // Points into the list's own state, which is sound only because no await comes between finding
    // the role and copying its fields.
    const AgentRoleTemplate *found = nullptr;
    if (roles)
        for (const auto &r : *roles)
            if (r.id == roleId) found = &r;
    if (found) {
        m_initialId = found->id;
        m_name = found->displayName;
        m_description = found->description;
        m_iconName = found->iconName;
        m_tools = found->enabledTools;
        m_tools.removeDuplicates();
        // Stops at the shorter of the two lists: one stored boundary leaves two blank fields from
        // `reset`, and of five only the first three are loaded.
        for (int i = 0; i < kBoundaryFields && i < found->suggestedBoundaries.size(); ++i)
            m_boundaries[i] = found->suggestedBoundaries[i];
        m_assistExpanded = false;
    }
    Q_EMIT changed();
    // For an unknown id the form stays blank as for a new role, and `changed` is emitted all the
    // same.
    return found != nullptr;
}

// Leaves the form's contents and the saving flag as they are; the next open clears them.
void CustomRoleBuilderViewModel::close() {
    ++m_session;
    m_generating = false;
    Q_EMIT changed();
}

void CustomRoleBuilderViewModel::setToolSelected(const QString &toolName, bool selected) {
    // Does nothing when the tool is already in the wanted state, so selecting twice adds no
    // duplicate.
    if (selected == m_tools.contains(toolName)) return;
    if (selected)
        m_tools.append(toolName);
    else
        m_tools.removeAll(toolName);
    Q_EMIT changed();
}

void CustomRoleBuilderViewModel::setBoundary(int index, const QString &text) {
    if (index < 0 || index >= kBoundaryFields || m_boundaries[index] == text) return;
    m_boundaries[index] = text;
    Q_EMIT changed();
}

void CustomRoleBuilderViewModel::generate() { detach(generateTask(), "RoleBuilder"); }

QCoro::Task<> CustomRoleBuilderViewModel::generateTask() {
    const QString prompt = m_aiPrompt.trimmed();
    // A blank prompt, a generation already under way or a missing container ends the call before
    // any state changes.
    if (prompt.isEmpty() || m_generating || !m_container) co_return;
    QPointer self = this;
    const quint64 session = m_session;
    std::shared_ptr<RoleDesignerService> designer = m_container->hold(roleDesignerServiceProvider);
    // Set before the await so that a second call meanwhile stops at the check above.
    m_generating = true;
    m_error.clear();
    Q_EMIT changed();
    const RoleDesignResult result = co_await designer->generate(prompt);
    // `self` must be tested first, as `m_session` belongs to an object that may be gone. A stale
    // result leaves even `m_generating` alone, because a newer session may have its own generation
    // running.
    if (!self || session != m_session) co_return;
    m_generating = false;
    if (const auto *failure = std::get_if<RoleDesignError>(&result)) {
        // A failure sets only the message; what the user had in the form stays.
        m_error = failure->message;
    } else {
        const AgentRoleTemplate &role = std::get<RoleDesignOk>(result).role;
        m_name = role.displayName;
        m_description = role.description;
        m_iconName = agentRoleIconNames().contains(role.iconName) ? role.iconName : kDefaultRoleIconName;
        m_tools = role.enabledTools;
        // Writes all three fields, so older text does not survive beside the new: one suggestion
        // gives one filled field and two blank ones.
        for (int i = 0; i < kBoundaryFields; ++i)
            m_boundaries[i] = i < role.suggestedBoundaries.size() ? role.suggestedBoundaries[i] : QString();
    }
    Q_EMIT changed();
}

void CustomRoleBuilderViewModel::save() { detach(saveTask(), "RoleBuilder"); }

QCoro::Task<> CustomRoleBuilderViewModel::saveTask() {
    if (!canSave() || m_saving || !m_custom) co_return;
    QPointer self = this;
    const quint64 session = m_session;
    auto list = m_custom;
    m_saving = true;  // stays set until the next session
    Q_EMIT changed();

    // The role is assembled before the await, so edits made while saving do not reach the stored
    // version.
    AgentRoleTemplate role;
    // A new role goes out under the placeholder id; the id that `createRole` returns replaces it
    // below.
    role.id = editing() ? m_initialId : kPendingRoleId;
    role.displayName = m_name.trimmed();
    role.description = m_description.trimmed();
    role.iconName = m_iconName;
    role.enabledTools = m_tools;
    // Blank fields are dropped and the rest trimmed: "", " Be brief " and "" are stored as the
    // single boundary "Be brief".
    for (const auto &b : m_boundaries)
        if (!b.trimmed().isEmpty()) role.suggestedBoundaries.append(b.trimmed());
    const bool isNew = !editing();

    QString storedId = role.id;
    if (isNew) {
        const AgentRoleTemplate stored = co_await list->createRole(role);
        storedId = stored.id;
    } else {
        co_await list->updateRole(role);
    }
    // The role is already stored by now; closing or reopening the form during the save only
    // suppresses the `saved` signal.
    if (!self || session != m_session) co_return;
    Q_EMIT saved(storedId);
}

} // namespace corvanell
