#pragma once

#include "features/workspace/models/workspace.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class CurrentUserRole;
class IntegrationsNotifier;
class MessageBar;
class SupabaseAuthService;
class WorkspaceNotifier;
struct UserProfile;

// Labels of the settings screen for the workspace's values.
QString workspacePlanLabel(WorkspacePlan plan);
QString deploymentModeLabel(DeploymentMode mode);
QString workspaceRoleLabel(WorkspaceRole role);
// "<plan> plan · <deployment>", e.g. "Pro plan · Cloud".
QString workspaceSummary(const Workspace &workspace);

// The outcome of the change-password flow, as the message it shows: the two
// fields compared exactly, then the service's answer.
QString passwordMismatchText();

// What the settings screen binds to: the profile, the workspace (which loads
// asynchronously) and the user's role in it, the count of connected apps, and
// the two account actions, sign-out and the password change. Follows the
// per-user values when another user signs in.
class SettingsScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString profileName READ profileName NOTIFY profileChanged)
    Q_PROPERTY(QString profileEmail READ profileEmail NOTIFY profileChanged)
    // "loading", "error" or "ready".
    Q_PROPERTY(QString workspaceStatus READ workspaceStatus NOTIFY workspaceChanged)
    Q_PROPERTY(QString workspaceName READ workspaceName NOTIFY workspaceChanged)
    Q_PROPERTY(QString workspaceSummary READ workspaceSummaryText NOTIFY workspaceChanged)
    Q_PROPERTY(QString workspaceError READ workspaceError NOTIFY workspaceChanged)
    Q_PROPERTY(QString roleLabel READ roleLabel NOTIFY roleChanged)
    Q_PROPERTY(bool showsAdminConsole READ showsAdminConsole NOTIFY roleChanged)
    Q_PROPERTY(QString connectedAppsText READ connectedAppsText NOTIFY connectedAppsChanged)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY busyChanged)
    Q_PROPERTY(bool updatingPassword READ updatingPassword NOTIFY busyChanged)
public:
    explicit SettingsScreenModel(QObject *parent = nullptr);
    explicit SettingsScreenModel(Container &container, QObject *parent = nullptr);
    ~SettingsScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString profileName() const;
    QString profileEmail() const;
    QString workspaceStatus() const;
    QString workspaceName() const;
    QString workspaceSummaryText() const;
    QString workspaceError() const;
    QString roleLabel() const;
    bool showsAdminConsole() const;
    QString connectedAppsText() const;
    bool signingOut() const { return m_signingOut; }
    bool updatingPassword() const { return m_updatingPassword; }

    // Signs out, then says how it went: "Signed out." only when the session
    // ended here and at the backend and its stored copy is gone. The message
    // bar outlives this screen, which the sign-out itself replaces.
    Q_INVOKABLE void signOut();
    QCoro::Task<> signOutTask();
    // The dialog's answer: the two fields as typed.
    Q_INVOKABLE void changePassword(const QString &newPassword, const QString &confirmation);
    QCoro::Task<> changePasswordTask(QString newPassword, QString confirmation);
    // A short text on the app's message bar (the placeholders' messages).
    Q_INVOKABLE void showMessage(const QString &text);

Q_SIGNALS:
    void profileChanged();
    void workspaceChanged();
    void roleChanged();
    void busyChanged();
    void connectedAppsChanged();

private:
    void attach(Container &container);
    void bindProfile();
    void bindWorkspace();
    void bindRole();
    void bindIntegrations();

    QPointer<Container> m_container;
    std::shared_ptr<SupabaseAuthService> m_auth;
    std::shared_ptr<MessageBar> m_messages;
    std::shared_ptr<UserProfile> m_profile;
    std::shared_ptr<WorkspaceNotifier> m_workspace;
    std::shared_ptr<CurrentUserRole> m_role;
    std::shared_ptr<IntegrationsNotifier> m_integrations;
    QMetaObject::Connection m_integrationsLink;
    QMetaObject::Connection m_workspaceLink;
    QMetaObject::Connection m_roleLink;
    bool m_signingOut = false;
    bool m_updatingPassword = false;
};

} // namespace corvanell
