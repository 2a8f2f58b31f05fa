/*
 * Lays out the role picker's lines and takes a pick through to the `picked` signal, with an
 * approval step when needed. `pick` asks the resolver snapshot what is still off: with nothing
 * missing it emits at once, otherwise it fills the pending fields, which open the dialog. From
 * there `cancelApproval` clears them, or `grantAndPickTask` writes the grants, clears them and
 * then emits. The dialog's sections are rebuilt from the pending request on each
 * `approvalChanged`, so that request must be set before the signal is emitted.
 */
#include "features/permissions/viewmodels/role_picker_view_model.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/agents/models/agent_role_template.h"
#include "features/agents/viewmodels/custom_agent_role_list_notifier.h"
#include "features/permissions/services/capability_resolver_loader.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

namespace {

QList<RowListModel<RolePickerEntry>::Role> entryRoles() {
    using E = RolePickerEntry;
    // These run for headings, the empty line and the create tile too, which carry a default-made
    // role.
    return {
        {"kind", [](const E &e) { return e.kind; }},
        {"heading", [](const E &e) { return e.heading; }},
        {"id", [](const E &e) { return e.role.id; }},
        {"displayName", [](const E &e) { return e.role.displayName; }},
        {"description", [](const E &e) { return e.role.description; }},
        {"iconName", [](const E &e) { return e.role.iconName; }},
        {"toolCount", [](const E &e) { return int(e.role.enabledTools.size()); }},
        {"custom", [](const E &e) { return e.role.isCustom(); }},
        {"selected", [](const E &e) { return e.selected; }},
    };
}

} // namespace

RolePickerViewModel::RolePickerViewModel(QObject *parent) : QObject(parent), m_entries(entryRoles()) {
    // The dialog's sections: those of the request being asked, one per app.
    connect(this, &RolePickerViewModel::approvalChanged, this, [this] {
        QList<QVariantMap> sections;
        for (const QVariant &section : bundledApprovalSections(m_pendingRequest)) sections.append(section.toMap());
        // Rows are matched by the app's display name, the only key a section carries. A cleared
        // request leaves no sections.
        m_sections.sync(sections, [](const QVariantMap &row) { return row.value(QStringLiteral("app")).toString(); });
    });
    // Run before a container is known, so the built-in roles and the empty line are there from the
    // start.
    syncEntries();
}

RolePickerViewModel::RolePickerViewModel(Container &container, QObject *parent) : RolePickerViewModel(parent) {
    attach(container);
}

void RolePickerViewModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void RolePickerViewModel::attach(Container &container) {
    m_container = &container;
    m_custom = container.hold(customAgentRoleListProvider);
    connect(m_custom.get(), &AsyncNotifierBase::stateChanged, this, [this] {
        syncEntries();
        Q_EMIT rolesChanged();
    });
    // The custom list may have loaded before this model connected to it, and then no signal would
    // announce it.
    syncEntries();
}

RolePickerViewModel::~RolePickerViewModel() = default;

void RolePickerViewModel::setCurrentRoleId(const QString &id) {
    if (m_currentRoleId == id) return;
    m_currentRoleId = id;
    // The selected flag is stored in each row, so a new current role means building the lines
    // again.
    syncEntries();
    Q_EMIT rolesChanged();
}

void RolePickerViewModel::syncEntries() {
    QList<RolePickerEntry> rows;
    // The empty check keeps an unset current role from marking a card whose id is empty.
    const auto card = [this](const AgentRoleTemplate &role) {
        return RolePickerEntry{QStringLiteral("role"), QString(), role,
                               !m_currentRoleId.isEmpty() && role.id == m_currentRoleId};
    };
    rows.append({QStringLiteral("heading"), QStringLiteral("Built-in roles"), {}, false});
    for (const auto &role : builtInRoleTemplates()) rows.append(card(role));
    rows.append({QStringLiteral("heading"), QStringLiteral("Your custom roles"), {}, false});
    // While the list loads or after it failed, the section shows as empty.
    const QList<AgentRoleTemplate> *custom = m_custom ? m_custom->state().value() : nullptr;
    if (!custom || custom->isEmpty()) rows.append({QStringLiteral("empty"), QString(), {}, false});
    if (custom)
        for (const auto &role : *custom) rows.append(card(role));
    rows.append({QStringLiteral("create"), QString(), {}, false});
    // The three parts keep keys apart where one alone would clash: both headings have the same
    // kind and no id, so their text separates them, while a role's key is "role::" followed by its
    // id.
    m_entries.sync(rows, [](const RolePickerEntry &e) { return e.kind + u':' + e.heading + u':' + e.role.id; });
}


CapabilityRequest RolePickerViewModel::missingCapabilities(const QString &roleId) const {
    CapabilityRequest out;
    const auto role = findAgentRoleTemplate(roleId);
    if (!role || !m_container) return out;  // custom roles need nothing
    const CapabilityResolver &resolver = m_container->read(capabilityResolverSnapshotProvider);
    for (const auto &entry : role->requiredCapabilities) {
        QList<ToolCapability> off;
        for (const auto c : entry.capabilities)
            if (resolver.effectiveMode(kRoleInstallAgentId, c, entry.integrationId) == CapabilityMode::off)
                off.append(c);
        // An app with nothing off is left out, so an empty result means no approval is needed. If
        // a role needs Read and Send on Slack and only Send is off, the result is Slack with Send
        // alone.
        if (!off.isEmpty()) out.append({entry.integrationId, off});
    }
    return out;
}

void RolePickerViewModel::pick(const QString &roleId) {
    // The pending fields belong to the grant under way, so a pick made meanwhile is ignored rather
    // than replacing them.
    if (m_granting) return;
    const auto missing = missingCapabilities(roleId);
    if (missing.isEmpty()) {
        Q_EMIT picked(roleId);
        return;
    }
    const auto role = findAgentRoleTemplate(roleId);
    m_pendingRoleId = roleId;
    m_pendingTitle = QStringLiteral("%1 needs permissions").arg(role ? role->displayName : roleId);
    m_pendingRequest = missing;
    Q_EMIT approvalChanged();
}

void RolePickerViewModel::cancelApproval() {
    // Once the grants are being written the dialog can no longer be cancelled.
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
    // Role and request are copied into the task, so they stay valid when the model is destroyed
    // during the await.
    const QString roleId = m_pendingRoleId;
    const CapabilityRequest request = m_pendingRequest;
    // Set before the await, so a second call returns at the check above. The pending id stays set
    // meanwhile, which keeps the dialog open and shown as granting.
    m_granting = true;
    Q_EMIT approvalChanged();
    co_await grantBundledCapabilities(container, request);
    if (!self) co_return;
    m_granting = false;
    m_pendingRoleId.clear();
    m_pendingRequest.clear();
    Q_EMIT approvalChanged();
    // Emitted last, with the pending state already cleared: a handler that picks another role
    // straight away is not blocked by `m_granting`, and its new request is not wiped afterwards.
    Q_EMIT picked(roleId);
}

// Removes no line itself; the picker is rebuilt when the custom role list reports a new state.
void RolePickerViewModel::deleteRole(const QString &roleId) {
    if (m_custom) detach(m_custom->deleteRole(roleId), "RolePicker");
}

} // namespace corvanell
