/*
 * Feeds the drawer from the container's current user and role. `attach` binds both and then
 * listens for `invalidated`, so a dropped value is fetched again. Each rebinding and each role
 * change emits `changed`, which makes QML read the properties anew. While local storage is not
 * initialised, neither value is held and the role counts as owner.
 */
#include "app/drawer_model.h"

#include "core/auth/user_profile.h"
#include "core/di/engine_container.h"
#include "core/navigation/persistent_bottom_bar.h"
#include "core/storage/local_storage_service.h"
#include "features/settings/viewmodels/settings_screen_model.h"
#include "features/workspace/services/current_user.h"
#include "features/workspace/viewmodels/current_user_role.h"

#include <QQmlEngine>

namespace corvanell {

DrawerModel::DrawerModel(QObject *parent) : QObject(parent) {}

DrawerModel::DrawerModel(Container &container, QObject *parent) : QObject(parent) { attach(container); }

DrawerModel::~DrawerModel() = default;

void DrawerModel::classBegin() {
    // A container given to the constructor wins over the engine's.
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void DrawerModel::attach(Container &container) {
    m_container = &container;
    // Another user's sign-in drops the per-user values: follow their replacements.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        // Rebinding reads from the container, which must not happen once it is disposed.
        if (!m_container || m_container->isDisposed()) return;
        if (provider == &currentUserProvider) bindProfile();
        else if (provider == &currentUserRoleProvider) bindRole();
    });
    bindProfile();
    bindRole();
}

void DrawerModel::bindProfile() {
    // The chrome may be built before the preferences store is open (the
    // signed-out first frame): the name is read once it is.
    m_profile.reset();
    if (m_container->read(localStorageProvider).isInitialized()) m_profile = m_container->hold(currentUserProvider);
    Q_EMIT changed();
}

void DrawerModel::bindRole() {
    // The old role may live on with another holder, so its signal is cut before the reference is
    // dropped; otherwise it could still trigger `changed` here.
    if (m_roleLink) disconnect(m_roleLink);
    m_role.reset();
    if (!m_container->read(localStorageProvider).isInitialized()) {
        Q_EMIT changed();
        return;
    }
    m_role = m_container->hold(currentUserRoleProvider);
    m_roleLink = connect(m_role.get(), &CurrentUserRole::roleChanged, this, &DrawerModel::changed);
    Q_EMIT changed();
}

QString DrawerModel::roleLabel() const {
    return workspaceRoleLabel(m_role ? m_role->role() : WorkspaceRole::owner);
}

bool DrawerModel::showsAdmin() const {
    // The fallback must match the one in `roleLabel`, or the label and the Admin section would
    // disagree.
    const WorkspaceRole role = m_role ? m_role->role() : WorkspaceRole::owner;
    return role == WorkspaceRole::owner || role == WorkspaceRole::admin;
}

QString DrawerModel::headerLine() const {
    QString name;
    // Storage may have been initialised after `bindProfile` last ran, leaving no profile held. The
    // name is then read straight from the container, and stays empty if storage is still closed.
    if (m_profile) name = m_profile->name;
    else if (m_container && m_container->read(localStorageProvider).isInitialized())
        name = m_container->read(currentUserProvider).name;
    return Drawer::headerLine(name, roleLabel());
}

QVariantList DrawerModel::entries() const {
    QVariantList out;
    for (const auto &e : Drawer::entries(showsAdmin(), roleLabel())) out.append(e.toVariant());
    return out;
}

bool DrawerModel::isActive(const QVariantMap &entry, const QString &path) const {
    // Section headings share the list with the rows but are never a destination.
    return entry.value(QStringLiteral("kind")) == QLatin1String("row") &&
           Drawer::isActive(entry.value(QStringLiteral("primary")).toBool(),
                            entry.value(QStringLiteral("location")).toString(), path);
}

} // namespace corvanell
