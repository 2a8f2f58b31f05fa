#pragma once

#include "features/agents/models/agent_role_template.h"
#include "features/permissions/viewmodels/bundled_approval.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class CustomAgentRoleListNotifier;

// One line of the role picker: a heading, a role card, the line saying
// there are no custom roles, or the tile that creates one.
struct RolePickerEntry {
    QString kind;     // "heading", "role", "empty", "create"
    QString heading;  // a heading's text
    AgentRoleTemplate role;
    bool selected = false;
};

// The role picker sheet's state: the built-in and custom roles as cards, and
// picking a role, which first asks once for every capability the role needs
// on connected apps that is still off.
class RolePickerViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString currentRoleId READ currentRoleId WRITE setCurrentRoleId NOTIFY rolesChanged)
    // The picker's lines in order: "Built-in roles", the built-in roles, "Your
    // custom roles", the custom roles (or the empty line), the create tile.
    // Roles: kind, heading, id, displayName, description, iconName,
    // toolCount, custom, selected.
    Q_PROPERTY(corvanell::RowListModelBase *entries READ entries CONSTANT)
    // While the approval dialog is asked: its title and sections (roles app, rows).
    Q_PROPERTY(bool approvalOpen READ approvalOpen NOTIFY approvalChanged)
    Q_PROPERTY(QString approvalTitle READ approvalTitle NOTIFY approvalChanged)
    Q_PROPERTY(corvanell::RowListModelBase *approvalSections READ approvalSections CONSTANT)
    Q_PROPERTY(bool granting READ granting NOTIFY approvalChanged)
public:
    // Made by QML: takes its engine's container in `classBegin`.
    explicit RolePickerViewModel(QObject *parent = nullptr);
    explicit RolePickerViewModel(Container &container, QObject *parent = nullptr);
    ~RolePickerViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    static inline const QString kRoleInstallAgentId = QStringLiteral("__role_install__");

    QString currentRoleId() const { return m_currentRoleId; }
    void setCurrentRoleId(const QString &id);
    RowListModel<RolePickerEntry> *entries() { return &m_entries; }
    bool approvalOpen() const { return !m_pendingRoleId.isEmpty(); }
    QString approvalTitle() const { return m_pendingTitle; }
    MapListModel *approvalSections() { return &m_sections; }
    bool granting() const { return m_granting; }

    // What the role still needs: per app, the capabilities whose effective
    // mode (for no agent in particular) is off, in the role's order.
    CapabilityRequest missingCapabilities(const QString &roleId) const;

    // Picks a role: emits `picked` at once, or asks for approval first.
    Q_INVOKABLE void pick(const QString &roleId);
    // The approval dialog's answers.
    Q_INVOKABLE void grantAndPick();
    QCoro::Task<> grantAndPickTask();
    Q_INVOKABLE void cancelApproval();
    Q_INVOKABLE void deleteRole(const QString &roleId);

Q_SIGNALS:
    void rolesChanged();
    void approvalChanged();
    void picked(const QString &roleId);

private:
    void attach(Container &container);
    void syncEntries();

    QPointer<Container> m_container;
    std::shared_ptr<CustomAgentRoleListNotifier> m_custom;
    QString m_currentRoleId;
    QString m_pendingRoleId;
    QString m_pendingTitle;
    CapabilityRequest m_pendingRequest;
    bool m_granting = false;
    RowListModel<RolePickerEntry> m_entries;
    MapListModel m_sections{mapRoles({"app", "rows"})};
};

} // namespace corvanell
