/*
 * Feeds the settings screen from values held in a dependency container and runs its two account
 * actions. The container constructor or classBegin calls attach, which stores the container before
 * any bind function uses it. Each bind function takes a fresh hold on one per-user value and
 * announces it, and the container's invalidated signal runs the matching one again. Getters read
 * the held values on demand and tolerate missing ones. The actions run as detached coroutines,
 * with a busy flag against re-entry and a QPointer against the screen being destroyed while they
 * wait.
 */
#include "features/settings/viewmodels/settings_screen_model.h"

#include "features/integrations/viewmodels/integrations_notifier.h"

#include "core/auth/supabase_auth_service.h"
#include "core/auth/user_profile.h"
#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "features/workspace/services/current_user.h"
#include "features/workspace/viewmodels/current_user_role.h"
#include "features/workspace/viewmodels/workspace_notifier.h"

#include <QQmlEngine>

namespace corvanell {

QString workspacePlanLabel(WorkspacePlan plan) {
    switch (plan) {
    case WorkspacePlan::free: return QStringLiteral("Free");
    case WorkspacePlan::pro: return QStringLiteral("Pro");
    case WorkspacePlan::enterprise: return QStringLiteral("Enterprise");
    }
    // Reached only by a value outside the listed enumerators. With no default case, a compiler can
    // warn here when an enumerator is added without a label.
    return {};
}

QString deploymentModeLabel(DeploymentMode mode) {
    switch (mode) {
    case DeploymentMode::cloud: return QStringLiteral("Cloud");
    case DeploymentMode::selfHosted: return QStringLiteral("Self-hosted");
    case DeploymentMode::hybrid: return QStringLiteral("Hybrid");
    }
    return {};
}

QString workspaceRoleLabel(WorkspaceRole role) {
    switch (role) {
    case WorkspaceRole::owner: return QStringLiteral("Owner");
    case WorkspaceRole::admin: return QStringLiteral("Admin");
    case WorkspaceRole::member: return QStringLiteral("Member");
    case WorkspaceRole::viewer: return QStringLiteral("Viewer");
    }
    return {};
}

QString workspaceSummary(const Workspace &workspace) {
    // The two-argument form of arg fills both places in one pass, so a label containing "%2" would
    // not be expanded again. Enterprise with hybrid gives "Enterprise plan · Hybrid".
    return QStringLiteral("%1 plan \u00B7 %2").arg(workspacePlanLabel(workspace.plan),
                                                   deploymentModeLabel(workspace.deploymentMode));
}

QString passwordMismatchText() { return QStringLiteral("Passwords don't match."); }

namespace {
// The service's own text for a failure, else `fallback`.
QString failureText(const AuthResult &result, const char *fallback) {
    // An error that is present but empty counts as no error text, so the message bar gets the
    // fallback rather than a blank message.
    return result.error && !result.error->isEmpty() ? *result.error : QString::fromUtf8(fallback);
}
} // namespace

SettingsScreenModel::SettingsScreenModel(QObject *parent) : QObject(parent) {}

SettingsScreenModel::SettingsScreenModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

SettingsScreenModel::~SettingsScreenModel() = default;

void SettingsScreenModel::classBegin() {
    // QML calls this once the object exists and before its properties are set. A model built with
    // a container is already attached and must not connect a second time.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void SettingsScreenModel::attach(Container &container) {
    m_container = &container;
    m_auth = container.hold(supabaseAuthProvider);
    m_messages = container.hold(messageBarProvider);
    // Another user's sign-in drops the per-user values: follow their replacements.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        // The QPointer is null once the container is destroyed, and a disposed container must not
        // be asked for new holds, so both cases end the rebinding here.
        if (!m_container || m_container->isDisposed()) return;
        if (provider == &currentUserProvider) bindProfile();
        else if (provider == &workspaceProvider) bindWorkspace();
        else if (provider == &currentUserRoleProvider) bindRole();
        else if (provider == &integrationsProvider) bindIntegrations();
    });
    // The first binding takes the same path as a later replacement, so each of these calls also
    // emits its change signal.
    bindProfile();
    bindWorkspace();
    bindRole();
    bindIntegrations();
}

void SettingsScreenModel::bindIntegrations() {
    // The old notifier may live on if something else holds it. Without this disconnect it would
    // keep triggering our signal, and its connection handle would be lost when the link is
    // overwritten below.
    if (m_integrationsLink) disconnect(m_integrationsLink);
    m_integrations = m_container->hold(integrationsProvider);
    m_integrationsLink = connect(m_integrations.get(), &IntegrationsNotifier::changed, this,
                                 &SettingsScreenModel::connectedAppsChanged);
    // The new notifier has not signalled anything yet, but its count may differ from the old
    // one's, so bindings are told to read again.
    Q_EMIT connectedAppsChanged();
}

void SettingsScreenModel::bindProfile() {
    // The profile is a plain struct without signals, so there is no link to manage: a change
    // arrives as a whole new object through the invalidated handler.
    m_profile = m_container->hold(currentUserProvider);
    Q_EMIT profileChanged();
}

void SettingsScreenModel::bindWorkspace() {
    if (m_workspaceLink) disconnect(m_workspaceLink);
    m_workspace = m_container->hold(workspaceProvider);
    m_workspaceLink = connect(m_workspace.get(), &AsyncNotifierBase::stateChanged, this,
                              &SettingsScreenModel::workspaceChanged);
    Q_EMIT workspaceChanged();
}

void SettingsScreenModel::bindRole() {
    if (m_roleLink) disconnect(m_roleLink);
    m_role = m_container->hold(currentUserRoleProvider);
    m_roleLink = connect(m_role.get(), &CurrentUserRole::roleChanged, this, &SettingsScreenModel::roleChanged);
    Q_EMIT roleChanged();
}

QString SettingsScreenModel::profileName() const { return m_profile ? m_profile->name : QString(); }
QString SettingsScreenModel::profileEmail() const { return m_profile ? m_profile->email : QString(); }

QString SettingsScreenModel::workspaceStatus() const {
    // Loading is tested before the error, so a state that is both reads as "loading". A model that
    // is not attached yet reads the same way.
    if (!m_workspace || m_workspace->state().isLoading()) return QStringLiteral("loading");
    return m_workspace->state().hasError() ? QStringLiteral("error") : QStringLiteral("ready");
}

QString SettingsScreenModel::workspaceName() const {
    // The value is read independently of workspaceStatus: whatever the status says, a state
    // without a value gives an empty name.
    const Workspace *w = m_workspace ? m_workspace->state().value() : nullptr;
    return w ? w->name : QString();
}

QString SettingsScreenModel::workspaceSummaryText() const {
    const Workspace *w = m_workspace ? m_workspace->state().value() : nullptr;
    return w ? workspaceSummary(*w) : QString();
}

QString SettingsScreenModel::workspaceError() const { return m_workspace ? m_workspace->state().error() : QString(); }

QString SettingsScreenModel::roleLabel() const {
    return workspaceRoleLabel(m_role ? m_role->role() : WorkspaceRole::owner);
}

bool SettingsScreenModel::showsAdminConsole() const {
    const WorkspaceRole role = m_role ? m_role->role() : WorkspaceRole::owner;
    return role == WorkspaceRole::owner || role == WorkspaceRole::admin;
}

// No app can be connected in this build: the integrations that would connect
// them are not part of it yet.
QString SettingsScreenModel::connectedAppsText() const {
    return QString::number(m_integrations ? m_integrations->connectedCount() : 0) + QStringLiteral(" connected");
}

void SettingsScreenModel::showMessage(const QString &text) {
    if (m_messages) m_messages->show(text);
}

void SettingsScreenModel::signOut() { detach(signOutTask(), "Settings"); }

QCoro::Task<> SettingsScreenModel::signOutTask() {
    // The flag is set before the first suspension, so a second call made while one is waiting ends
    // here, silently and without a second request.
    if (m_signingOut || !m_auth) co_return;
    // The screen can be destroyed during the await. These locals live in the coroutine frame: self
    // turns null in that case, while the shared pointers keep the service and the message bar
    // usable.
    QPointer self = this;
    auto auth = m_auth;
    auto messages = m_messages;
    m_signingOut = true;
    Q_EMIT busyChanged();
    const AuthResult result = co_await auth->signOut();
    // The sign-out sends the user to the welcome screen, which replaces this
    // one: the outcome goes to the app's message bar either way.
    messages->show(result.ok ? QStringLiteral("Signed out.") : failureText(result, "Sign-out failed."));
    // Members may be touched only after this check, which is why the message above goes through
    // the local copy and not through m_messages.
    if (!self) co_return;
    m_signingOut = false;
    Q_EMIT busyChanged();
}

void SettingsScreenModel::changePassword(const QString &newPassword, const QString &confirmation) {
    detach(changePasswordTask(newPassword, confirmation), "Settings");
}

// The texts are taken by value because the coroutine outlives the call that started it; references
// to the caller's strings could dangle after the first suspension.
QCoro::Task<> SettingsScreenModel::changePasswordTask(QString newPassword, QString confirmation) {
    if (m_updatingPassword || !m_auth) co_return;
    // A mismatch returns before the busy flag is raised, so there is nothing to reset. Case and
    // spaces count: "abc" and "abc " do not match.
    if (newPassword != confirmation) {
        m_messages->show(passwordMismatchText());
        co_return;
    }
    QPointer self = this;
    auto auth = m_auth;
    auto messages = m_messages;
    m_updatingPassword = true;
    Q_EMIT busyChanged();
    const AuthResult result = co_await auth->updatePassword(newPassword);
    // Unlike in signOutTask, the check comes before the message, so a result that arrives after
    // the screen has gone is not shown.
    if (!self) co_return;
    m_updatingPassword = false;
    Q_EMIT busyChanged();
    messages->show(result.ok ? QStringLiteral("Password updated.") : failureText(result, "Could not update password."));
}

} // namespace corvanell
