#include "core/di/container.h"
#include "core/navigation/message_bar.h"
#include "core/storage/local_storage_service.h"
#include "features/integrations/services/integration_registry.h"
#include "features/integrations/viewmodels/integrations_notifier.h"
#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "features/permissions/viewmodels/bundled_approval.h"
#include "features/permissions/viewmodels/permissions_screen_model.h"
#include "support/async.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace permissions_screen_test {

using namespace corvanell;
using namespace corvanell::test;
using Cap = ToolCapability;
using Mode = CapabilityMode;

namespace {

QList<Integration> catalogue(const QStringList &connected = {}) {
    QList<Integration> apps;
    for (const auto &a : allIntegrationAdapters())
        apps.append({a.id(), a.displayName(), a.description(), a.iconName(),
                     connected.contains(a.id()) ? IntegrationStatus::connected : IntegrationStatus::available,
                     a.requiredScopes(), a.category()});
    return apps;
}

QStringList grantIdsOf(const QList<PermissionTarget> &targets) {
    QStringList ids;
    for (const auto &t : targets) ids << t.grantId;
    return ids;
}

const PermissionTarget *targetOf(const QList<PermissionTarget> &targets, const QString &grantId) {
    for (const auto &t : targets)
        if (t.grantId == grantId) return &t;
    return nullptr;
}

// A service tool of each app, by the name agents call it.
const char *const kServiceTools[] = {
    "gmail_send_draft",     "calendar_create_event", "drive_read_file",     "outlook_delete",
    "onedrive_list_files",  "teams_post_message",    "onenote_append",      "todo_complete_task",
    "planner_update_task",  "browser_click",
};

TEST(PermissionTargets, CardsStoreUnderTheIdsTheToolsResolveTo) {
    const auto targets = permissionTargetsFor(catalogue());
    const QStringList ids = grantIdsOf(targets);
    ASSERT_EQ(ids.size(), 28);
    EXPECT_EQ(ids.mid(0, 4), (QStringList{"gmail", "calendar", "drive", "outlook"}));
    EXPECT_EQ(ids.last(), "browser");
    EXPECT_FALSE(ids.contains("google_calendar"));
    for (const char *tool : kServiceTools)
        EXPECT_TRUE(ids.contains(extractIntegrationId(tool))) << tool;
    EXPECT_EQ(targetOf(targets, "calendar")->name, "Google Calendar");
    EXPECT_EQ(targetOf(targets, "drive")->name, "Google Drive");
    EXPECT_EQ(targetOf(targets, "browser")->statusText, "Built in");
    EXPECT_TRUE(permissionTargetsFor({}).isEmpty());
}

TEST(PermissionTargets, GoogleDriveFollowsTheGoogleSignInAndTheBrowserIsAlwaysOpen) {
    const struct {
        QStringList connected;
        bool drive, calendar, outlook;
    } cases[] = {
        {{}, false, false, false},
        {{"gmail"}, true, false, false},
        {{"google_calendar"}, true, true, false},
        {{"outlook", "onedrive"}, false, false, true},
    };
    for (const auto &c : cases) {
        const auto targets = permissionTargetsFor(catalogue(c.connected));
        const QString trace = c.connected.join(",");
        EXPECT_EQ(targetOf(targets, "drive")->connected, c.drive) << trace.toStdString();
        EXPECT_EQ(targetOf(targets, "drive")->statusText, c.drive ? "Connected" : "Not connected");
        EXPECT_EQ(targetOf(targets, "calendar")->connected, c.calendar) << trace.toStdString();
        EXPECT_EQ(targetOf(targets, "outlook")->connected, c.outlook) << trace.toStdString();
        EXPECT_TRUE(targetOf(targets, "browser")->connected);
    }
}

TEST(PermissionTargets, DisplayedModesTakeTheLastStoredGrantElseTheDefault) {
    EXPECT_EQ(displayedModes({}), defaultCapabilityModes);
    const auto modes = displayedModes({{"gmail", Cap::send, Mode::off},
                                       {"gmail", Cap::delete_, Mode::always},
                                       {"gmail", Cap::send, Mode::always}});
    EXPECT_EQ(modes, (std::array<Mode, 5>{Mode::always, Mode::withApproval, Mode::always, Mode::always, Mode::off}));
}

// The screen model in a container over a temporary home, with the apps of
// `connected` stored as connected before it starts.
class PermissionsScreenTest : public TempHomeTest {
protected:
    void start(const QStringList &connected) {
        await(container.read(localStorageProvider).initialize());
        QStringList members;
        for (const QString &id : connected) members << "\"" + id + "\":\"connected\"";
        await(container.read(localStorageProvider)
                  .setString(IntegrationsNotifier::kStorageKey, "{" + members.join(',') + "}"));
    }
    std::unique_ptr<PermissionsScreenModel> screen() {
        auto model = std::make_unique<PermissionsScreenModel>(container);
        EXPECT_TRUE(spinUntil([&] { return !model->loading(); }));
        return model;
    }
    const PermissionCardRow &card(PermissionsScreenModel &model, const QString &grantId) {
        for (const auto &r : model.cards()->rows())
            if (r.target.grantId == grantId) return r;
        throw std::runtime_error("no card " + grantId.toStdString());
    }
    QList<IntegrationCapabilityGrant> grants() {
        return await(container.read(capabilityGrantsRepositoryProvider).listGrants());
    }
    Mode resolved(Cap capability, const QString &integration) {
        return container.read(capabilityResolverSnapshotProvider).effectiveMode("a1", capability, integration);
    }
    QString stored(const QString &key) {
        return container.read(localStorageProvider).getString(key).value_or(QString());
    }
    void TearDown() override { container.dispose(); }
    Container container;
};

TEST_F(PermissionsScreenTest, ACardWithoutGrantsShowsTheDefaultsAndStoresNothing) {
    start({"gmail"});
    auto model = screen();
    EXPECT_EQ(*card(*model, "gmail").modes, defaultCapabilityModes);
    EXPECT_TRUE(card(*model, "gmail").target.connected);
    EXPECT_FALSE(card(*model, "slack").target.connected);
    EXPECT_TRUE(grants().isEmpty());
    EXPECT_EQ(stored(LocalCapabilityGrantsRepository::kGrantsKey), QString());
}

TEST_F(PermissionsScreenTest, OneChangeStoresOneGrantAndRefreshesTheResolver) {
    start({"gmail"});
    auto model = screen();
    await(container.read(capabilityResolverProvider).future());
    EXPECT_EQ(resolved(Cap::send, "gmail"), Mode::off);

    await(model->setModeTask("gmail", int(Cap::send), int(Mode::always)));
    EXPECT_EQ(grants(), (QList<IntegrationCapabilityGrant>{{"gmail", Cap::send, Mode::always}}));
    EXPECT_EQ(card(*model, "gmail").modes->at(size_t(Cap::send)), Mode::always);
    EXPECT_EQ(card(*model, "gmail").modes->at(size_t(Cap::read)), Mode::always);  // shown, not stored
    EXPECT_EQ(resolved(Cap::send, "gmail"), Mode::always);
    EXPECT_EQ(resolved(Cap::read, "gmail"), Mode::off);

    // Choosing again replaces the same grant.
    await(model->setModeTask("gmail", int(Cap::send), int(Mode::withApproval)));
    EXPECT_EQ(grants(), (QList<IntegrationCapabilityGrant>{{"gmail", Cap::send, Mode::withApproval}}));
    EXPECT_EQ(resolved(Cap::send, "gmail"), Mode::withApproval);

    // A reopened screen shows what was stored.
    model = screen();
    EXPECT_EQ(card(*model, "gmail").modes->at(size_t(Cap::send)), Mode::withApproval);
}

TEST_F(PermissionsScreenTest, ANotConnectedAppOrAnUnknownChoiceChangesNothing) {
    start({"gmail"});
    auto model = screen();
    const struct {
        const char *grantId;
        int capability, mode;
    } cases[] = {
        {"slack", int(Cap::read), int(Mode::always)},
        {"outlook", int(Cap::send), int(Mode::off)},
        {"nosuchapp", int(Cap::read), int(Mode::always)},
        {"gmail", 5, int(Mode::always)},
        {"gmail", -1, int(Mode::always)},
        {"gmail", int(Cap::read), 3},
    };
    for (const auto &c : cases) await(model->setModeTask(c.grantId, c.capability, c.mode));
    EXPECT_TRUE(grants().isEmpty());
    EXPECT_EQ(*card(*model, "slack").modes, defaultCapabilityModes);
}

TEST_F(PermissionsScreenTest, EveryServiceToolCanBeEnabledFromTheScreen) {
    QStringList all;
    for (const auto &a : allIntegrationAdapters()) all << a.id();
    start(all);
    auto model = screen();
    for (const char *tool : kServiceTools) {
        const QString integration = extractIntegrationId(tool);
        const Cap capability = inferCapabilityFromName(tool);
        await(model->setModeTask(integration, int(capability), int(Mode::always)));
        EXPECT_EQ(resolved(capability, integration), Mode::always) << tool;
    }
}

TEST_F(PermissionsScreenTest, RestoreEmptiesEveryGrantAndOverrideButTheCardsKeepTheirModes) {
    start({"gmail", "outlook"});
    await(container.read(localStorageProvider)
              .setString(LocalCapabilityGrantsRepository::kOverridesKey,
                         R"([{"agent_id":"a1","integration_id":"gmail","capability":"read","mode":"off"}])"));
    auto model = screen();
    await(model->setModeTask("gmail", int(Cap::delete_), int(Mode::always)));
    await(model->setModeTask("outlook", int(Cap::read), int(Mode::always)));
    EXPECT_EQ(resolved(Cap::read, "outlook"), Mode::always);

    await(model->resetAllTask());
    EXPECT_EQ(stored(LocalCapabilityGrantsRepository::kGrantsKey), "[]");
    EXPECT_EQ(stored(LocalCapabilityGrantsRepository::kOverridesKey), "[]");
    EXPECT_EQ(container.read(messageBarProvider).lastMessage(), "Permissions reset.");
    EXPECT_EQ(resolved(Cap::read, "outlook"), Mode::off);
    EXPECT_EQ(resolved(Cap::delete_, "gmail"), Mode::off);
    EXPECT_EQ(resolved(Cap::read, "core"), Mode::always);
    EXPECT_EQ(card(*model, "gmail").modes->at(size_t(Cap::delete_)), Mode::always);

    model = screen();
    EXPECT_EQ(*card(*model, "gmail").modes, defaultCapabilityModes);
}

TEST_F(PermissionsScreenTest, TheBundledGrantAddsOnlyMissingCapabilitiesWithTheirDefaults) {
    start({});
    auto &store = container.read(capabilityGrantsRepositoryProvider);
    await(store.upsertGrant({"gmail", Cap::send, Mode::off}));
    const CapabilityRequest request{{"gmail", {Cap::read, Cap::send}},
                                    {"calendar", {Cap::modify, Cap::delete_}},
                                    {"mcp_weather", {Cap::spend}}};
    const QVariantList sections = bundledApprovalSections(request);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].toMap()["app"].toString(), "Gmail");
    EXPECT_EQ(sections[0].toMap()["rows"].toStringList(), (QStringList{"Read (always)", "Send (with approval)"}));
    EXPECT_EQ(sections[1].toMap()["app"].toString(), "Calendar");
    EXPECT_EQ(sections[1].toMap()["rows"].toStringList(), (QStringList{"Modify (with approval)", "Delete (off)"}));
    EXPECT_EQ(sections[2].toMap()["app"].toString(), "mcp_weather");

    EXPECT_EQ(await(grantBundledCapabilities(&container, request)), 4);
    EXPECT_EQ(grants(), (QList<IntegrationCapabilityGrant>{{"gmail", Cap::send, Mode::off},
                                                           {"gmail", Cap::read, Mode::always},
                                                           {"calendar", Cap::modify, Mode::withApproval},
                                                           {"calendar", Cap::delete_, Mode::off},
                                                           {"mcp_weather", Cap::spend, Mode::off}}));
    // The resolver saw them.
    EXPECT_EQ(resolved(Cap::read, "gmail"), Mode::always);
    EXPECT_EQ(resolved(Cap::modify, "calendar"), Mode::withApproval);
    EXPECT_EQ(resolved(Cap::send, "gmail"), Mode::off);

    // Asking again grants nothing more.
    EXPECT_EQ(await(grantBundledCapabilities(&container, request)), 0);
    EXPECT_EQ(grants().size(), 5);
}

} // namespace

} // namespace permissions_screen_test
