/*
 * Builds the permission cards from the integrations list, fills each with its stored modes and
 * writes the user's changes back. A change of the integrations runs `syncTargets`, which keeps the
 * modes of known cards and starts a `load` for each new one; `setModeTask` goes the other way,
 * from card to store to resolver. The tasks may outlive the screen, so they copy the shared
 * services before their first await and check a `QPointer` before touching the model again.
 * `attach` must have run before cards can be synced or modes stored.
 */
#include "features/permissions/viewmodels/permissions_screen_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "features/integrations/viewmodels/integrations_notifier.h"
#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/capability_resolver_loader.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

namespace {

// A card still loading gives an empty list, and the "loaded" role tells that state apart. The
// modes go out as ints, the same positions `setMode` takes back.
QVariantList modesOf(const PermissionCardRow &row) {
    QVariantList out;
    if (row.modes)
        for (const auto m : *row.modes) out.append(int(m));
    return out;
}

QList<RowListModel<PermissionCardRow>::Role> cardRoles() {
    using R = PermissionCardRow;
    return {
        {"grantId", [](const R &r) { return r.target.grantId; }},
        {"name", [](const R &r) { return r.target.name; }},
        {"connected", [](const R &r) { return r.target.connected; }},
        {"statusText", [](const R &r) { return r.target.statusText; }},
        {"loaded", [](const R &r) { return r.modes.has_value(); }},
        {"modes", [](const R &r) { return modesOf(r); }},
    };
}

QString statusTextOf(bool connected) {
    return connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
}

} // namespace

QList<PermissionTarget> permissionTargetsFor(const QList<Integration> &apps) {
    // Worked out before the cards are built, since Gmail may stand after Google Calendar in the
    // list. With Gmail connected and Google Calendar not, the "calendar" card says "Not connected"
    // and the "drive" card says "Connected".
    bool google = false;
    for (const auto &app : apps)
        if ((app.id == u"gmail" || app.id == u"google_calendar") && app.isConnected()) google = true;
    QList<PermissionTarget> targets;
    for (const auto &app : apps) {
        const bool calendar = app.id == u"google_calendar";
        targets.append({calendar ? QStringLiteral("calendar") : app.id, app.name, app.isConnected(),
                        statusTextOf(app.isConnected())});
        // Drive has no entry of its own to come from: it is added only beside Google Calendar, so
        // a list without that app has no Drive card.
        if (calendar) targets.append({QStringLiteral("drive"), QStringLiteral("Google Drive"), google, statusTextOf(google)});
    }
    // An empty app list gives no cards at all, not even the browser's.
    if (!apps.isEmpty())
        targets.append({QStringLiteral("browser"), QStringLiteral("Browser"), true, QStringLiteral("Built in")});
    return targets;
}

std::array<CapabilityMode, 5> displayedModes(const QList<IntegrationCapabilityGrant> &stored) {
    // Starts from the defaults, so a single stored grant changes one slot and leaves the other
    // four. The slot is the capability's enum value, which must stay below 5.
    std::array<CapabilityMode, 5> modes = defaultCapabilityModes;
    for (const auto &grant : stored) modes[static_cast<size_t>(grant.capability)] = grant.mode;  // the last one wins
    return modes;
}

PermissionsScreenModel::PermissionsScreenModel(QObject *parent) : QObject(parent), m_cards(cardRoles()) {}

PermissionsScreenModel::PermissionsScreenModel(Container &container, QObject *parent)
    : PermissionsScreenModel(parent) {
    attach(container);
}

PermissionsScreenModel::~PermissionsScreenModel() = default;

void PermissionsScreenModel::classBegin() {
    // A model made with a container is already attached and keeps it. One made by QML has no
    // engine to ask in its constructor, so it attaches here, before QML sets its properties.
    if (!m_integrations) attach(engineContainer(qmlEngine(this)));
}

void PermissionsScreenModel::attach(Container &container) {
    m_container = &container;
    m_integrations = container.hold(integrationsProvider);
    m_store = container.hold(capabilityGrantsRepositoryProvider);
    m_messages = container.hold(messageBarProvider);
    // The connection is made before the first sync, so later changes are followed from here on;
    // with `this` as context it ends when the model is destroyed.
    connect(m_integrations.get(), &IntegrationsNotifier::changed, this, [this] { syncTargets(); });
    syncTargets();
}

QVariantList PermissionsScreenModel::capabilities() {
    const auto row = [](const char *label, const char *description) {
        // The descriptions hold dashes outside Latin-1, so they are decoded as UTF-8.
        return QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)},
                           {QStringLiteral("description"), QString::fromUtf8(description)}};
    };
    return {
        row("Read", "View data — list inbox, search calendar, read files."),
        row("Modify", "Reversible changes — archive, draft, edit events, label."),
        row("Send", "Deliver to recipients — emails, messages, posts."),
        row("Delete forever", "Irreversible removal. There is no undo."),
        row("Spend money", "Charges money or paid API calls."),
    };
}

// A position is good only until the next sync, so code that has awaited must look the id up again.
// Gives -1 for an id without a card.
qsizetype PermissionsScreenModel::indexOf(const QString &grantId) const {
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        if (m_cards.at(i).target.grantId == grantId) return i;
    return -1;
}

void PermissionsScreenModel::syncTargets() {
    QList<PermissionCardRow> rows;
    QStringList toLoad;
    for (const auto &target : permissionTargetsFor(m_integrations->integrations())) {
        const qsizetype at = indexOf(target.grantId);
        if (at >= 0) {
            // Only the target is renewed: an app that connects or disconnects keeps the modes it
            // shows. Modes still absent are carried over as well, because the load started for
            // that card is yet to finish and a second is not needed.
            rows.append({target, m_cards.at(at).modes});
        } else {
            rows.append({target, std::nullopt});
            toLoad << target.grantId;
        }
    }
    // The rows go in before the loads start, since `load` finds its card by id once the grants are
    // there.
    m_cards.sync(rows, [](const PermissionCardRow &r) { return r.target.grantId; });
    for (const QString &id : toLoad) detach(load(id), "Permissions");
}

QCoro::Task<> PermissionsScreenModel::load(QString grantId) {
    QPointer self = this;
    auto store = m_store;
    // Counts the loads under way, so the signal comes only when the first begins and when the last
    // ends: three overlapping loads give two signals, not six.
    if (m_loading++ == 0) Q_EMIT loadingChanged();
    const QList<IntegrationCapabilityGrant> stored = co_await store->grantsFor(grantId);
    if (!self) co_return;
    // Looked up after the await, as a sync may have moved or removed the card while the grants
    // were read.
    const qsizetype at = indexOf(grantId);
    // A mode chosen meanwhile is not overwritten by the loaded one.
    if (at >= 0 && !m_cards.at(at).modes) {
        PermissionCardRow row = m_cards.at(at);
        row.modes = displayedModes(stored);
        m_cards.change(at, row);
    }
    if (--m_loading == 0) Q_EMIT loadingChanged();
}

void PermissionsScreenModel::setMode(const QString &grantId, int capability, int mode) {
    detach(setModeTask(grantId, capability, mode), "Permissions");
}

QCoro::Task<> PermissionsScreenModel::setModeTask(QString grantId, int capability, int mode) {
    const qsizetype at = indexOf(grantId);
    // Both numbers come from QML and are used as an array index and an enum value, so anything
    // outside 0 to 4 and 0 to 2 is dropped before use.
    if (at < 0 || capability < 0 || capability > 4 || mode < 0 || mode > 2) co_return;
    PermissionCardRow row = m_cards.at(at);
    if (!row.target.connected || !row.modes) co_return;
    // For example, ("slack", 2, 1) stores the third capability for Slack as "with approval" and
    // leaves its other modes alone.
    const IntegrationCapabilityGrant grant{grantId, allToolCapabilities[size_t(capability)], CapabilityMode(mode)};
    (*row.modes)[size_t(capability)] = grant.mode;
    // The card changes before the write is awaited, so the user sees the choice without waiting
    // for the store.
    m_cards.change(at, row);

    QPointer self = this;
    QPointer<Container> container = m_container;
    auto store = m_store;
    co_await store->upsertGrant(grant);
    // A screen left meanwhile does not refresh: the grant reaches the
    // resolver at its next load.
    if (!self || !container) co_return;
    co_await refreshCapabilityResolver(*container);
}

void PermissionsScreenModel::resetAll() { detach(resetAllTask(), "Permissions"); }

QCoro::Task<> PermissionsScreenModel::resetAllTask() {
    QPointer self = this;
    QPointer<Container> container = m_container;
    auto store = m_store;
    auto messages = m_messages;
    co_await store->reset();
    // Unlike a single mode change, the reset refreshes the resolver even when the screen has
    // closed; only the message below depends on the screen still being there.
    if (!container) co_return;
    co_await refreshCapabilityResolver(*container);
    if (self) messages->show(QStringLiteral("Permissions reset."));
}

} // namespace corvanell
