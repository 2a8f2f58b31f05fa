/*
 * Pins down how tool permissions are named, stored, combined and refreshed. Tool names are first
 * turned into an integration id and a capability, and grant and override records are checked as
 * JSON and as text. A resolver then merges an integration's grant with an agent's override into
 * one mode. The stored lists are tested through a repository over local storage, where records are
 * loaded, upserted and reset. Last come the container's providers: the resolver loads
 * asynchronously, while a snapshot can be read at once and changes when a refresh completes.
 */
#include "features/permissions/repositories/capability_grants_repository.h"
#include "features/permissions/services/capability_resolver_loader.h"
#include "permissions_test_support.h"
#include "shared/capabilities/capability_grant.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <qcoro/qcorosignal.h>

namespace capability_model_test {

using namespace corvanell;
using Cap = ToolCapability;
using Mode = CapabilityMode;

TEST(CapabilityModel, IntegrationIdOfToolNames) {
    // The id is the text before the first "_" or ".", so "a.b_c" gives "a". A leading "mcp_" is
    // dropped first, which makes "mcp_zapier_search" give "zapier" and a bare "mcp_" give an empty
    // id. Built-in names map to "core" as whole names: "current_time" does, but
    // "current_time_zone" falls back to the prefix rule and gives "current". A "skill_" name is
    // kept whole.
    const std::pair<const char *, const char *> cases[] = {
        {"gmail_send_draft", "gmail"},   {"browser_navigate", "browser"}, {"calendar_list_events", "calendar"},
        {"outlook.trash", "outlook"},    {"a.b_c", "a"},                  {"weather", "weather"},
        {"web_search", "web"},           {"mcp_zapier", "zapier"},        {"mcp_zapier_search", "zapier"},
        {"mcp_my-server", "my-server"},  {"mcp_", ""},                    {"calculator", "core"},
        {"current_time", "core"},        {"propose_action", "core"},      {"memory_recall", "core"},
        {"memory.search", "core"},       {"current_time_zone", "current"}, {"skill_weekly_report", "skill_weekly_report"},
    };
    for (const auto &[name, id] : cases) EXPECT_EQ(extractIntegrationId(name), QString(id)) << name;
    ToolDefinition definition{QStringLiteral("mcp_github.create_issue")};
    EXPECT_EQ(definition.integrationId(), "github");
}

TEST(CapabilityModel, CapabilityGuessedFromToolNames) {
    // A harmless first word does not settle the guess: "fetch_order" is spend, and "get_settings"
    // and "list_tags" are modify. When two words compete, as in "delete_and_send", delete wins
    // over send. "SendEmail" shows that neither capitals nor a missing underscore hide the word.
    const std::pair<const char *, Cap> cases[] = {
        {"fetch_order", Cap::spend},      {"delete_and_send", Cap::delete_}, {"admin_users", Cap::send},
        {"get_settings", Cap::modify},    {"list_tags", Cap::modify},       {"SendEmail", Cap::send},
        {"search_messages", Cap::read},   {"describe_table", Cap::modify},
    };
    for (const auto &[name, capability] : cases) EXPECT_EQ(inferCapabilityFromName(name), capability) << name;
}

TEST(CapabilityModel, RecordsWriteAndReadByExactNames) {
    const IntegrationCapabilityGrant grant{"outlook", Cap::delete_, Mode::withApproval};
    EXPECT_EQ(grant.key(), "outlook/delete");
    // The comparison is on text, so the order of the JSON keys is part of what is checked, not
    // just their values.
    EXPECT_EQ(toCompactText(grant.toJson()), R"({"integration_id":"outlook","capability":"delete","mode":"withApproval"})");
    EXPECT_EQ(grant.toString(), "IntegrationCapabilityGrant(outlook, delete, withApproval)");
    const AgentCapabilityOverride override_{"a1", "gmail", Cap::send, Mode::off};
    EXPECT_EQ(toCompactText(override_.toJson()),
              R"({"agent_id":"a1","integration_id":"gmail","capability":"send","mode":"off"})");
    EXPECT_EQ(override_.toString(), "AgentCapabilityOverride(a1, gmail, send, off)");
    // Goes through real JSON text and back, so the names written by toJson must be the ones
    // fromJson looks up.
    EXPECT_EQ(AgentCapabilityOverride::fromJson(QJsonDocument::fromJson(toCompactText(override_.toJson()).toUtf8()).object()),
              override_);

    // Names are matched exactly: capitalised ones fall back.
    const auto read = IntegrationCapabilityGrant::fromJson(
        QJsonObject{{"integration_id", "gmail"}, {"capability", "Send"}, {"mode", "ALWAYS"}});
    // An unknown capability becomes read and an unknown mode becomes off, so a misspelt record
    // grants nothing.
    EXPECT_EQ(read, (IntegrationCapabilityGrant{"gmail", Cap::read, Mode::off}));
    // Ids have no fallback: a number in place of the integration id, or an override holding
    // nothing but an integration id, throws. The repository's loading relies on this to tell
    // malformed records from merely odd ones.
    EXPECT_THROW(IntegrationCapabilityGrant::fromJson(QJsonObject{{"integration_id", 3}}), std::exception);
    EXPECT_THROW(AgentCapabilityOverride::fromJson(QJsonObject{{"integration_id", "gmail"}}), std::exception);
}

TEST(CapabilityResolver, GrantAndOverrideGiveTheLowerMode) {
    struct Case {
        // An empty optional means that no record is passed to the resolver, which is not the same
        // input as a record with mode off.
        std::optional<Mode> grant, override_;
        Mode expected;
    };
    // Modes rank off, withApproval, always, and the lower one wins. A missing grant counts as off,
    // so an override of always cannot open anything by itself; a missing override leaves the grant
    // as it is. For example, always with withApproval gives withApproval.
    const Case cases[] = {
        {std::nullopt, std::nullopt, Mode::off},        {std::nullopt, Mode::always, Mode::off},
        {Mode::withApproval, std::nullopt, Mode::withApproval}, {Mode::withApproval, Mode::always, Mode::withApproval},
        {Mode::always, Mode::off, Mode::off},           {Mode::always, Mode::withApproval, Mode::withApproval},
        {Mode::always, Mode::always, Mode::always},
    };
    for (const auto &c : cases) {
        QList<IntegrationCapabilityGrant> grants;
        // This off override for another agent is present in each case. If the resolver matched on
        // integration and capability alone, the rows expecting always would drop to off.
        QList<AgentCapabilityOverride> overrides{{"other", "gmail", Cap::send, Mode::off}};
        if (c.grant) grants.append({"gmail", Cap::send, *c.grant});
        if (c.override_) overrides.append({"a1", "gmail", Cap::send, *c.override_});
        const CapabilityResolver resolver(grants, overrides);
        EXPECT_EQ(resolver.effectiveMode("a1", Cap::send, "gmail"), c.expected);
        // False covers both off and always, so callers cannot take "no approval needed" to mean
        // "allowed".
        EXPECT_EQ(resolver.requiresApproval("a1", Cap::send, "gmail"), c.expected == Mode::withApproval);
        // Another agent's override never reaches this one.
        if (!c.override_) { EXPECT_EQ(resolver.effectiveMode("a1", Cap::send, "gmail"), c.grant.value_or(Mode::off)); }
    }
}

TEST(CapabilityResolver, CoreIsAlwaysAllowedUnlessAnOverrideNarrowsIt) {
    // For "core" the starting point is always instead of the stored grant, and an override is then
    // applied as usual. Each override touches one agent and one capability: a1 is narrowed for
    // modify but keeps read.
    const CapabilityResolver resolver({{"core", Cap::read, Mode::off}},
                                      {{"a1", "core", Cap::modify, Mode::withApproval}, {"a2", "core", Cap::read, Mode::off}});
    EXPECT_EQ(resolver.effectiveMode("a1", Cap::read, "core"), Mode::always);  // the grant has no effect
    EXPECT_EQ(resolver.effectiveMode("a1", Cap::modify, "core"), Mode::withApproval);
    EXPECT_EQ(resolver.effectiveMode("a2", Cap::read, "core"), Mode::off);

    const CapabilityResolver empty;
    EXPECT_EQ(empty.effectiveMode("a1", Cap::read, "gmail"), Mode::off);
    EXPECT_EQ(empty.effectiveMode("a1", Cap::read, "core"), Mode::always);

    // The last of two grants of one key wins.
    EXPECT_EQ(CapabilityResolver({{"gmail", Cap::send, Mode::always}, {"gmail", Cap::send, Mode::off}}, {})
                  .effectiveMode("a1", Cap::send, "gmail"),
              Mode::off);

    QStringList defaults;
    // Joined as text in list order, so a change to a default mode, to the order or to the number
    // of defaults shows up here.
    for (const auto &g : defaultGrantsFor("outlook")) defaults << g.toString();
    EXPECT_EQ(defaults, (QStringList{"IntegrationCapabilityGrant(outlook, read, always)",
                                     "IntegrationCapabilityGrant(outlook, modify, withApproval)",
                                     "IntegrationCapabilityGrant(outlook, send, withApproval)",
                                     "IntegrationCapabilityGrant(outlook, delete, off)",
                                     "IntegrationCapabilityGrant(outlook, spend, off)"}));
}

namespace {

class GrantsStoreTest : public test::TempHomeTest {
protected:
    // Storage has to finish initializing before a test body puts or reads anything.
    void SetUp() override { test::await(storage.initialize()); }
    // ASSERT_TRUE needs a void function and returns from this helper alone: a failed write is
    // recorded, but the calling test carries on.
    void put(const QString &key, const QString &text) { ASSERT_TRUE(test::await(storage.setString(key, text))); }
    // A missing key reads as an empty string, which differs from the "[]" of a stored empty list.
    QString stored(const QString &key) { return storage.getString(key).value_or(QString()); }
    QStringList texts(const QList<IntegrationCapabilityGrant> &grants) {
        QStringList out;
        for (const auto &g : grants) out << g.toString();
        return out;
    }
    // Each of these three members is built from the one before it, so their declaration order
    // matters.
    LocalStorageService storage;
    JsonStore json{storage};
    LocalCapabilityGrantsRepository store{json};
};

// These must equal the keys the repository itself uses, because the tests plant text under them
// and read back what it wrote.
const QString kGrants = QStringLiteral("repo.capability_grants.v1");
const QString kOverrides = QStringLiteral("repo.capability_overrides.v1");

} // namespace

TEST_F(GrantsStoreTest, EmptyStoreAndLenientLoading) {
    EXPECT_TRUE(test::await(store.listGrants()).isEmpty());
    EXPECT_TRUE(test::await(store.grantsFor("gmail")).isEmpty());

    // A second repository over the same storage, so the result does not depend on what the first
    // one read while the store was empty.
    LocalCapabilityGrantsRepository fresh{json};
    // The three records cover three outcomes: the first is good, the second has a numeric id and
    // is dropped, and the third has an unknown mode and is kept as off.
    put(kGrants, R"([{"integration_id":"gmail","capability":"send","mode":"always"},{"integration_id":7},)"
                 R"({"integration_id":"drive","capability":"read","mode":"nope"}])");
    put(kOverrides, R"([{"agent_id":"a1","integration_id":"gmail","capability":"send","mode":"off"},{"integration_id":"x"}])");
    // Capturing has to start before the first load, since the skip messages are logged while
    // loading.
    test::LogCapture logs;
    EXPECT_EQ(texts(test::await(fresh.listGrants())),
              (QStringList{"IntegrationCapabilityGrant(gmail, send, always)", "IntegrationCapabilityGrant(drive, read, off)"}));
    ASSERT_EQ(test::await(fresh.listOverrides()).size(), 1);
    // One bad grant and one bad override; the good records beside them still load.
    EXPECT_EQ(logs.lines().filter("skipping malformed record").size(), 2);
    EXPECT_EQ(texts(test::await(fresh.grantsFor("drive"))), QStringList{"IntegrationCapabilityGrant(drive, read, off)"});
}

TEST_F(GrantsStoreTest, UpsertReplacesInPlaceOrAppendsAndReturnedListsStayPut) {
    put(kGrants, R"([{"integration_id":"drive","capability":"read","mode":"always"},)"
                 R"({"integration_id":"gmail","capability":"read","mode":"always"},)"
                 R"({"integration_id":"gmail","capability":"send","mode":"off"},)"
                 R"({"integration_id":"todo","capability":"read","mode":"always"}])");
    // Taken before the writes and checked again after them, to show that an upsert does not reach
    // into a list already handed out.
    const auto before = test::await(store.listGrants());
    // A record is matched by integration and capability together, so gmail/send changes in third
    // place while gmail/read stays untouched. teams/send matches nothing and goes to the end.
    test::await(store.upsertGrant({"gmail", Cap::send, Mode::always}));
    test::await(store.upsertGrant({"teams", Cap::send, Mode::withApproval}));
    EXPECT_EQ(texts(test::await(store.listGrants())),
              (QStringList{"IntegrationCapabilityGrant(drive, read, always)", "IntegrationCapabilityGrant(gmail, read, always)",
                           "IntegrationCapabilityGrant(gmail, send, always)", "IntegrationCapabilityGrant(todo, read, always)",
                           "IntegrationCapabilityGrant(teams, send, withApproval)"}));
    EXPECT_EQ(before.size(), 4);
    EXPECT_EQ(before[2].mode, Mode::off);
    // Checks the stored text too, so a change kept only in memory would not pass.
    EXPECT_EQ(stored(kGrants),
              R"([{"integration_id":"drive","capability":"read","mode":"always"},)"
              R"({"integration_id":"gmail","capability":"read","mode":"always"},)"
              R"({"integration_id":"gmail","capability":"send","mode":"always"},)"
              R"({"integration_id":"todo","capability":"read","mode":"always"},)"
              R"({"integration_id":"teams","capability":"send","mode":"withApproval"}])");
}

TEST_F(GrantsStoreTest, AGrantStoredTwiceCountsOnceTheUserChangesIt) {
    put(kGrants, R"([{"integration_id":"gmail","capability":"send","mode":"off"},)"
                 R"({"integration_id":"drive","capability":"read","mode":"always"},)"
                 R"({"integration_id":"gmail","capability":"send","mode":"off"}])");
    // Both copies load as stored.
    EXPECT_EQ(test::await(store.listGrants()).size(), 3);
    // The user allows sending: the first copy changes and the later one goes,
    // so the resolver (where the last copy wins) sees the change too.
    test::await(store.upsertGrant({"gmail", Cap::send, Mode::always}));
    const auto grants = test::await(store.listGrants());
    // Three records become two: gmail/send keeps the first position and drive moves up behind it.
    EXPECT_EQ(texts(grants), (QStringList{"IntegrationCapabilityGrant(gmail, send, always)",
                                          "IntegrationCapabilityGrant(drive, read, always)"}));
    EXPECT_EQ(CapabilityResolver(grants, {}).effectiveMode("a1", Cap::send, "gmail"), Mode::always);
}

TEST_F(GrantsStoreTest, ResetEmptiesBothKeys) {
    put(kOverrides, R"([{"agent_id":"a1","integration_id":"gmail","capability":"send","mode":"off"}])");
    // Gives the grants key something to clear; the overrides were planted directly.
    test::await(store.upsertGrant({"gmail", Cap::read, Mode::always}));
    test::await(store.reset());
    // Reset leaves an empty array under each key; a removed key would read as an empty string
    // here.
    EXPECT_EQ(stored(kGrants), "[]");
    EXPECT_EQ(stored(kOverrides), "[]");
    EXPECT_TRUE(test::await(store.listGrants()).isEmpty());
    EXPECT_TRUE(test::await(store.listOverrides()).isEmpty());
}

TEST_F(GrantsStoreTest, SnapshotIsEmptyWhileLoadingThenFollowsRefreshes) {
    put(kGrants, R"([{"integration_id":"gmail","capability":"read","mode":"always"}])");
    Container container;
    // The container gets a repository of its own over the fixture's store, so it sees the text
    // planted above.
    container.overrideWith(capabilityGrantsRepositoryProvider, [&](Ref &) -> std::unique_ptr<CapabilityGrantsRepository> {
        return std::make_unique<LocalCapabilityGrantsRepository>(json);
    });
    // Asks for the snapshot afresh on each call, so a later call sees a resolver that has been
    // swapped in meanwhile.
    const auto mode = [&](Cap capability) {
        return container.read(capabilityResolverSnapshotProvider).effectiveMode("a1", capability, "gmail");
    };
    // Before the grants have loaded: the empty resolver.
    EXPECT_EQ(mode(Cap::read), Mode::off);
    EXPECT_TRUE(container.read(capabilityResolverProvider).isLoading());
    const auto loaded = test::await(container.read(capabilityResolverProvider).future());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(mode(Cap::read), Mode::always);

    // A writer changes a grant, then refreshes.
    test::await(container.read(capabilityGrantsRepositoryProvider).upsertGrant({"gmail", Cap::send, Mode::withApproval}));
    // Writing alone does not update the snapshot. It still holds the resolver built before the
    // send grant existed, so whoever writes must refresh afterwards.
    EXPECT_EQ(mode(Cap::send), Mode::off);
    test::await(refreshCapabilityResolver(container));
    EXPECT_EQ(mode(Cap::send), Mode::withApproval);
    EXPECT_EQ(mode(Cap::read), Mode::always);
}

namespace {

// Grants that arrive when the test says so, or not at all.
class SlowGrants final : public QObject, public CapabilityGrantsRepository {
    Q_OBJECT
public:
    QList<IntegrationCapabilityGrant> grants;
    bool fail = false;
    // While set, a new listGrants call waits for release().
    bool held = false;
    void release() {
        // Cleared before the signal, so that a load started by a resumed waiter does not wait for
        // a signal that has already passed.
        held = false;
        Q_EMIT released();
    }
    QCoro::Task<QList<IntegrationCapabilityGrant>> listGrants() override {
        // The signal is not remembered: a release() that comes before this wait begins does not
        // end it. The failure flag and the grants are read after the wait, so a test can change
        // them while a load is held.
        if (held) co_await qCoro(this, &SlowGrants::released);
        if (fail) throw std::runtime_error("grants unreadable");
        QList<IntegrationCapabilityGrant> copy = grants;
        co_return copy;
    }
    // With no overrides, the resolver's answer depends on the grants alone.
    QCoro::Task<QList<AgentCapabilityOverride>> listOverrides() override { co_return QList<AgentCapabilityOverride>{}; }
    QCoro::Task<QList<IntegrationCapabilityGrant>> grantsFor(QString) override { co_return QList<IntegrationCapabilityGrant>{}; }
    QCoro::Task<> upsertGrant(IntegrationCapabilityGrant) override { co_return; }
    QCoro::Task<> reset() override { co_return; }
Q_SIGNALS:
    // A Q_OBJECT class defined in a .cpp file needs its moc output included there, hence the
    // include at the end.
    void released();
};

} // namespace

TEST(CapabilityResolverSnapshot, KeepsTheLastResolverDuringARefreshAndFallsBackToEmptyOnFailure) {
    Container container;
    // Owned by the container and null until a first read builds the repository. Refreshes are
    // expected to keep using this object; a rebuilt one would start again with read set to always,
    // and the changes made through this pointer would be lost.
    SlowGrants *store = nullptr;
    container.overrideWith(capabilityGrantsRepositoryProvider, [&](Ref &) -> std::unique_ptr<CapabilityGrantsRepository> {
        auto s = std::make_unique<SlowGrants>();
        s->grants = {{"gmail", Cap::read, Mode::always}};
        store = s.get();
        return s;
    });
    const auto gmailRead = [&] {
        return container.read(capabilityResolverSnapshotProvider).effectiveMode("a1", Cap::read, "gmail");
    };
    EXPECT_EQ(gmailRead(), Mode::off);
    // The first read above started the load, and its result arrives through the event loop.
    ASSERT_TRUE(test::spinUntil([&] { return gmailRead() == Mode::always; }));

    // A refresh that takes its time: the old resolver stays current.
    store->grants = {{"gmail", Cap::read, Mode::withApproval}};
    // Set before the refresh starts, so that its load is the one that waits.
    store->held = true;
    bool refreshed = false;
    // The lambda outlives its coroutine: the frame refers to its captures.
    const auto refresh = [&]() -> QCoro::Task<> {
        co_await refreshCapabilityResolver(container);
        refreshed = true;
    };
    // A QCoro task starts running when called, so the refresh is under way here. The events are
    // then drained to give it every chance to finish wrongly.
    auto refreshing = refresh();
    test::drainEvents();
    EXPECT_FALSE(refreshed);
    // The store already says withApproval, so always can only come from the resolver built
    // earlier.
    EXPECT_EQ(gmailRead(), Mode::always);
    store->release();
    ASSERT_TRUE(test::spinUntil([&] { return refreshed; }));
    EXPECT_EQ(gmailRead(), Mode::withApproval);

    // A failed load leaves only "core" allowed.
    store->fail = true;
    test::LogCapture logs;
    // The load throws, yet this await returns normally: the error is logged and an empty resolver
    // takes over. Unlike during a slow refresh, the previous withApproval is not kept.
    test::await(refreshCapabilityResolver(container));
    EXPECT_EQ(gmailRead(), Mode::off);
    EXPECT_EQ(container.read(capabilityResolverSnapshotProvider).effectiveMode("a1", Cap::read, "core"), Mode::always);
    EXPECT_EQ(logs.lines().filter("[ERROR] [CapabilityResolver] Could not load capability grants").size(), 1);
}

} // namespace capability_model_test

#include "capability_model_test.moc"
