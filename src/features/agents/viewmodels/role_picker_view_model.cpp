/*
 * Turns role templates and the user's custom roles into cards for QML, and runs the approval step
 * between choosing a role and emitting `picked`. `attach` must run first, from the container
 * constructor or from `classBegin`; until then the custom list is empty and no capability counts
 * as missing. `pick` either finishes at once or stores a pending role and request, which
 * `grantAndPick` or `cancelApproval` then clears. While a grant runs, `m_granting` makes all three
 * return early, so the pending state can't change under it.
 */
#include "features/agents/viewmodels/role_picker_view_model.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "features/permissions/services/capability_resolver.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

namespace {

// With no current role no card is selected, not even one whose own id is empty.
QVariantMap roleCard(const AgentRoleTemplate &role, const QString &currentId) {
    return {
        {QStringLiteral("id"), role.id},
        {QStringLiteral("displayName"), role.displayName},
        {QStringLiteral("description"), role.description},
        {QStringLiteral("iconName"), role.iconName},
        {QStringLiteral("toolCount"), role.enabledTools.size()},
        {QStringLiteral("custom"), role.isCustom()},
        {QStringLiteral("selected"), !currentId.isEmpty() && role.id == currentId},
    };
}

} // namespace

RolePickerViewModel::RolePickerViewModel(QObject *parent) : QObject(parent) {}

RolePickerViewModel::RolePickerViewModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

void RolePickerViewModel::classBegin() {
    // A container given to the constructor is kept; the engine's is looked up only without one.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void RolePickerViewModel::attach(Container &container) {
    m_container = &container;
    m_custom = container.hold(customAgentRoleListProvider);
    // Custom roles arrive asynchronously, so each state change makes QML read the cards again.
    connect(m_custom.get(), &AsyncNotifierBase::stateChanged, this, &RolePickerViewModel::rolesChanged);
}

RolePickerViewModel::~RolePickerViewModel() = default;

void RolePickerViewModel::setCurrentRoleId(const QString &id) {
    if (m_currentRoleId == id) return;
    m_currentRoleId = id;
    Q_EMIT rolesChanged();
}

QVariantList RolePickerViewModel::builtInRoles() const {
    QVariantList out;
    for (const auto &role : builtInRoleTemplates()) out.append(roleCard(role, m_currentRoleId));
    return out;
}

QVariantList RolePickerViewModel::customRoles() const {
    QVariantList out;
    // While the list loads or after it failed, the section shows as empty.
    if (!m_custom) return out;
    if (const auto *roles = m_custom->state().value())
        for (const auto &role : *roles) out.append(roleCard(role, m_currentRoleId));
    return out;
}

QVariantList RolePickerViewModel::approvalSections() const { return bundledApprovalSections(m_pendingRequest); }

CapabilityRequest RolePickerViewModel::missingCapabilities(const QString &roleId) const {
    CapabilityRequest out;
    const auto role = findAgentRoleTemplate(roleId);
    // An id without a built-in template yields an empty request, so `pick` emits `picked` for it
    // directly.
    if (!role || !m_container) return out;  // custom roles need nothing
    const CapabilityResolver &resolver = m_container->read(capabilityResolverSnapshotProvider);
    for (const auto &entry : role->requiredCapabilities) {
        QList<ToolCapability> off;
        for (const auto c : entry.capabilities)
            if (resolver.effectiveMode(kRoleInstallAgentId, c, entry.integrationId) == CapabilityMode::off)
                off.append(c);
        // Apps with nothing switched off are left out, so an empty result means the role can be
        // picked without asking.
        if (!off.isEmpty()) out.append({entry.integrationId, off});
    }
    return out;
}

void RolePickerViewModel::pick(const QString &roleId) {
    if (m_granting) return;
    const auto missing = missingCapabilities(roleId);
    if (missing.isEmpty()) {
        Q_EMIT picked(roleId);
        return;
    }
    const auto role = findAgentRoleTemplate(roleId);
    // A non-empty pending id is what makes `approvalOpen` true, so this opens the dialog once
    // `approvalChanged` is emitted.
    m_pendingRoleId = roleId;
    m_pendingTitle = QStringLiteral("%1 needs permissions").arg(role ? role->displayName : roleId);
    m_pendingRequest = missing;
    Q_EMIT approvalChanged();
}

void RolePickerViewModel::cancelApproval() {
    if (m_granting || m_pendingRoleId.isEmpty()) return;
    m_pendingRoleId.clear();
    m_pendingRequest.clear();
    Q_EMIT approvalChanged();
}

void RolePickerViewModel::grantAndPick() { detach(grantAndPickTask(), "RolePicker"); }

QCoro::Task<> RolePickerViewModel::grantAndPickTask() {
    if (m_granting || m_pendingRoleId.isEmpty() || !m_container) co_return;
    QPointer self = this;
    QPointer<Container> container = m_container;
    // Copied because the pending members are cleared before `picked` is emitted with this id.
    const QString roleId = m_pendingRoleId;
    const CapabilityRequest request = m_pendingRequest;
    m_granting = true;
    Q_EMIT approvalChanged();
    co_await grantBundledCapabilities(container, request);
    // The view model may be destroyed while the grant is awaited; no member may be touched before
    // this check.
    if (!self) co_return;
    // The state is reset before `picked`, so a handler sees a closed dialog and may call `pick`
    // again.
    m_granting = false;
    m_pendingRoleId.clear();
    m_pendingRequest.clear();
    Q_EMIT approvalChanged();
    Q_EMIT picked(roleId);
}

void RolePickerViewModel::deleteRole(const QString &roleId) {
    // Emits nothing itself: the cards are read again when the notifier reports a new state.
    if (m_custom) detach(m_custom->deleteRole(roleId), "RolePicker");
}

} // namespace corvanell
