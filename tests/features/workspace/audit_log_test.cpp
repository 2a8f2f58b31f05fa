/*
 * Checks the audit log from its first seeding through logging, publishing, saving and reading
 * back. Entries are kept newest first and capped at 500, and each one logged is announced by
 * signal, shown in the visible list and saved as JSON. Each test has a temporary home, and
 * building a second AppState over it acts as a restart. A test that plants stored text or a user
 * name does so before that state first reads the service.
 */
#include "features/workspace/services/audit_log_service.h"
#include "features/workspace/services/current_user.h"

#include "../agents/app_state.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace audit_log_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {
// Reduces a list to its actions in order, so that one comparison checks both content and sequence.
QStringList actionsOf(const QList<AuditLogEntry> &entries) {
    QStringList out;
    for (const auto &e : entries) out << e.action;
    return out;
}
} // namespace

class AuditLogTest : public TempHomeTest {};

TEST_F(AuditLogTest, AFreshStoreIsSeededOnce) {
    auto state = std::make_unique<AppState>();
    const QDateTime now = state->clock->now();
    const auto entries = state->read(auditLogServiceProvider).entries();
    EXPECT_EQ(actionsOf(entries), (QStringList{"member.invite", "policy.update", "workspace.deployment_mode"}));
    EXPECT_EQ(entries[0].actorName, "Noor Beckett");
    EXPECT_EQ(entries[0].target, "greta.vance@corvanell.local");
    // The seeds are dated back from the state's clock, so the exact match relies on that clock
    // standing still since now was taken.
    EXPECT_EQ(entries[0].timestamp, now.addSecs(-2 * 3600));
    EXPECT_EQ(entries[1].severity, AuditSeverity::warn);
    EXPECT_EQ(entries[1].target, "Data retention: 365 days");
    EXPECT_EQ(entries[2].target, "Cloud");
    EXPECT_EQ(entries[2].ipAddress, "—");
    EXPECT_TRUE(state->store().hasFlag(AuditLogService::kSeededFlag));

    // An emptied list looks like a fresh store except for the seeded flag. Without the flag, the
    // restart below would bring the three seeds back.
    await(state->preferences().setString(AuditLogService::kStorageKey, "[]"));
    state.reset();
    state = std::make_unique<AppState>();
    EXPECT_TRUE(state->read(auditLogServiceProvider).entries().isEmpty());
}

TEST_F(AuditLogTest, EntriesAreNewestFirstCappedPublishedAndSaved) {
    AppState state;
    // Held, so the service outlives the container's disposal below.
    const auto held = state.container.hold(auditLogServiceProvider);
    auto &log = *held;
    auto &visible = state.read(auditLogEntriesProvider);
    QStringList streamed;
    QObject::connect(&log, &AuditLogService::entryLogged, [&](const AuditLogEntry &e) {
        streamed << e.target;
        EXPECT_EQ(log.entries().front().id, e.id);  // already in the list when published
    });
    // Three seeds and 500 new entries make 503, so the cap drops the three oldest.
    for (int i = 1; i <= 500; ++i) log.log("test.entry", QString::number(i));
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 500);
    EXPECT_EQ(entries.front().target, "500");
    EXPECT_EQ(entries.back().target, "1");  // the three seeds went first
    EXPECT_EQ(streamed.size(), 500);
    // Signals arrive in logging order, the reverse of the list: "1" is first here and last there.
    EXPECT_EQ(streamed.front(), "1");
    EXPECT_EQ(visible.entries().size(), 500);
    EXPECT_EQ(visible.entries().front().target, "500");

    // One entry over the cap pushes out "1", which leaves "501" down to "2".
    log.log("test.entry", "501", AuditSeverity::critical, {{"reason", "why"}});
    entries = log.entries();
    ASSERT_EQ(entries.size(), 500);
    EXPECT_EQ(entries.front().target, "501");
    EXPECT_EQ(entries.back().target, "2");
    EXPECT_EQ(entries.front().metadata.value("reason"), "why");

    // Saved at once, whole, newest first.
    const auto stored = QJsonDocument::fromJson(
        state.preferences().getString(AuditLogService::kStorageKey)->toUtf8()).array();
    ASSERT_EQ(stored.size(), 500);
    EXPECT_EQ(stored.first().toObject().value("target").toString(), "501");
    // Index 1 is entry "500", logged with two arguments, so it shows the defaults: info severity
    // and empty metadata.
    EXPECT_EQ(entries[1].severity, AuditSeverity::info);
    EXPECT_TRUE(entries[1].metadata.isEmpty());
    EXPECT_TRUE(stored.at(1).toObject().value("metadata").toObject().isEmpty());
    // Timestamps are written as numbers, although the reader also accepts ISO text.
    EXPECT_TRUE(stored.at(1).toObject().value("timestamp").isDouble());

    // A listener added now hears only what comes later; the stream's latest
    // value and the visible entries follow every entry.
    QStringList late;
    QObject::connect(&state.read(auditLogStreamProvider), &AuditLogStream::entryLogged,
                     [&](const AuditLogEntry &e) { late << e.target; });
    EXPECT_TRUE(late.isEmpty());
    log.log("test.entry", "502");
    EXPECT_EQ(late, QStringList{"502"});
    EXPECT_EQ(state.read(auditLogStreamProvider).latest()->target, "502");
    EXPECT_EQ(visible.entries().front().target, "502");

    // Once disposed nothing more is logged.
    state.container.dispose();
    // The held reference keeps the object alive after disposal, so this call is valid and is
    // simply ignored.
    log.log("test.entry", "503");
    EXPECT_EQ(log.entries().front().target, "502");
}

TEST_F(AuditLogTest, ActorFollowsTheNamePreference) {
    // The temporary state lives until the end of this statement, so the awaited write finishes
    // before it is destroyed and the next state starts with the name stored.
    await(AppState().preferences().setString(kUserNamePreference, "Ada"));
    AppState state;
    state.read(auditLogServiceProvider).log("agent.create", "Scout");
    const auto e = state.read(auditLogServiceProvider).entries().front();
    EXPECT_EQ(e.actorName, "Ada");
    // The preference changes only the displayed name; the user id stays the same.
    EXPECT_EQ(e.actorUserId, "user-demo-owner");
    EXPECT_EQ(e.timestamp, state.clock->now());
    EXPECT_EQ(e.ipAddress, "—");

    // The comparison covers the order of the keys as well as their presence, so moving a field in
    // toJson fails here.
    const OrderedJson j = e.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "actorUserId", "actorName", "action", "target", "severity",
                                              "timestamp", "ipAddress", "metadata"}));
}

// Entries are judged one by one, so a bad one does not discard the list. The first survives, with
// the unknown severity "loud" read as info and the missing address shown as a dash. The second has
// a number in its metadata and no timestamp, the third has neither actorName nor timestamp, and
// both are dropped.
TEST_F(AuditLogTest, StoredEntriesReadWithFallbacks) {
    AppState state;
    await(state.preferences().setString(AuditLogService::kStorageKey, R"([
        {"id":"1","actorUserId":"u","actorName":"A","action":"x.y","target":"t","severity":"loud",
         "timestamp":"2024-05-06T07:08:09Z"},
        {"id":"2","actorUserId":"u","actorName":"A","action":"x.y","target":"t","metadata":{"n":3}},
        {"id":"3","actorUserId":"u","action":"x.y","target":"t"}])"));
    const auto entries = state.read(auditLogServiceProvider).entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].severity, AuditSeverity::info);
    EXPECT_EQ(entries[0].ipAddress, "—");
    EXPECT_EQ(entries[0].timestamp.toUTC(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    EXPECT_FALSE(state.store().hasFlag(AuditLogService::kSeededFlag));  // a non-empty list is never seeded
}

} // namespace audit_log_test
