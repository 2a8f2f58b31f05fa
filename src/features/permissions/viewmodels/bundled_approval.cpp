/*
 * Turns a list of wanted capabilities into the approval dialog's text and into stored grants. The
 * wording and the writing both read `defaultCapabilityModes`, so the mode a row announces is the
 * mode that is stored when the user agrees. Granting reads the stored grants once, queues those
 * whose key is absent, writes them one after another and then waits for the resolver refresh, so
 * its caller resumes after both.
 */
#include "features/permissions/viewmodels/bundled_approval.h"

#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/capability_resolver_loader.h"

#include <QSet>
#include <QHash>
#include <QVariantMap>

namespace corvanell {

QString integrationDisplayName(const QString &integrationId) {
    static const QHash<QString, QString> names{
        {QStringLiteral("gmail"), QStringLiteral("Gmail")},
        {QStringLiteral("outlook"), QStringLiteral("Outlook")},
        {QStringLiteral("calendar"), QStringLiteral("Calendar")},
        {QStringLiteral("slack"), QStringLiteral("Slack")},
        {QStringLiteral("teams"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("drive"), QStringLiteral("Google Drive")},
        {QStringLiteral("onedrive"), QStringLiteral("OneDrive")},
        {QStringLiteral("onenote"), QStringLiteral("OneNote")},
        {QStringLiteral("todo"), QStringLiteral("Microsoft To Do")},
        {QStringLiteral("planner"), QStringLiteral("Microsoft Planner")},
        {QStringLiteral("browser"), QStringLiteral("Browser")},
    };
    return names.value(integrationId, integrationId);
}

QString capabilityRowLabel(ToolCapability capability) {
    // Indexed by the enum's numeric value, so the words must stay in the order of `ToolCapability`
    // and a new capability needs a word here.
    static const char *const words[] = {"Read", "Modify", "Send", "Delete", "Spend"};
    const auto mode = defaultCapabilityModes[static_cast<size_t>(capability)];
    const char *modeWord = mode == CapabilityMode::always         ? "always"
                           : mode == CapabilityMode::withApproval ? "with approval"
                                                                  : "off";
    return QStringLiteral("%1 (%2)").arg(QLatin1String(words[static_cast<size_t>(capability)]),
                                         QLatin1String(modeWord));
}

QVariantList bundledApprovalSections(const CapabilityRequest &request) {
    QVariantList sections;
    for (const auto &[integrationId, capabilities] : request) {
        QStringList rows;
        for (const auto c : capabilities) rows << capabilityRowLabel(c);
        sections.append(QVariantMap{{QStringLiteral("app"), integrationDisplayName(integrationId)},
                                    {QStringLiteral("rows"), rows}});
    }
    return sections;
}

QCoro::Task<int> grantBundledCapabilities(QPointer<Container> container, CapabilityRequest request) {
    if (!container) co_return 0;
    // Held for the whole task, so the store outlives the awaits below even when the container goes
    // meanwhile.
    auto store = container->hold(capabilityGrantsRepositoryProvider);
    QSet<QString> stored;
    for (const auto &grant : co_await store->listGrants()) stored.insert(grant.key());
    QList<IntegrationCapabilityGrant> queued;
    for (const auto &[integrationId, capabilities] : request) {
        for (const auto c : capabilities) {
            IntegrationCapabilityGrant grant{integrationId, c, defaultCapabilityModes[static_cast<size_t>(c)]};
            if (stored.contains(grant.key())) continue;
            // Queued keys count as stored too: the same capability listed twice for one app is
            // written and counted once.
            stored.insert(grant.key());
            queued.append(grant);
        }
    }
    for (auto &grant : queued) co_await store->upsertGrant(grant);
    // Checked again because the container may have gone during the awaits. The refresh also runs
    // when nothing was queued.
    if (container) co_await refreshCapabilityResolver(*container);
    co_return static_cast<int>(queued.size());
}

} // namespace corvanell
