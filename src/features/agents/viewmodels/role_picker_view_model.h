#pragma once

#include "features/permissions/viewmodels/bundled_approval.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class CustomAgentRoleListNotifier;

// The role picker sheet's state: the built-in and custom roles as cards, and
// picking a role, which first asks once for every capability the role needs
// on connected apps that is still off.
class RolePickerViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString currentRoleId READ currentRoleId WRITE setCurrentRoleId NOTIFY rolesChanged)
    Q_PROPERTY(QVariantList builtInRoles READ builtInRoles NOTIFY rolesChanged)
    Q_PROPERTY(QVariantList customRoles READ customRoles NOTIFY rolesChanged)
    // While the approval dialog is asked: its title and sections ([{app, rows}]).
    Q_PROPERTY(bool approvalOpen READ approvalOpen NOTIFY approvalChanged)
    Q_PROPERTY(QString approvalTitle READ approvalTitle NOTIFY approvalChanged)
    Q_PROPERTY(QVariantList approvalSections READ approvalSections NOTIFY approvalChanged)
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
    QVariantList builtInRoles() const;
    QVariantList customRoles() const;
    bool approvalOpen() const { return !m_pendingRoleId.isEmpty(); }
    QString approvalTitle() const { return m_pendingTitle; }
    QVariantList approvalSections() const;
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

    QPointer<Container> m_container;
    std::shared_ptr<CustomAgentRoleListNotifier> m_custom;
    QString m_currentRoleId;
    QString m_pendingRoleId;
    QString m_pendingTitle;
    CapabilityRequest m_pendingRequest;
    bool m_granting = false;
};

} // namespace corvanell
