/*
 * Checks the table endpoints under /rest/v1 with two signed-in users: who may reach which rows,
 * how upserts merge, how lists are ordered and narrowed, and which requests are refused. SetUp
 * creates both sessions, and small helpers turn a session into headers, a write or a read. The
 * server's clock stands still by itself, so tests that compare timestamps or creation order
 * advance it between writes. Several checks read the table back afterwards, because a status alone
 * does not show what was stored.
 */
#include "local_backend_fixture.h"

namespace corvanell::test::tables_test {
namespace {

class TablesTest : public LocalBackendTest {
protected:
    void SetUp() override {
        LocalBackendTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function; without this check
        // the sign-ups would run against a server that never started.
        if (HasFatalFailure()) return;
        a = newSession("a@example.com");
        b = newSession("b@example.com");
    }

    Headers as(const QJsonObject &session, const QByteArray &prefer = {}) {
        Headers h;
        h.bearer = accessOf(session);
        h.prefer = prefer;
        return h;
    }

    // Takes one object or an array of them as a batch. The Prefer value asks to merge duplicates
    // and to send the written rows back. Table and conflict target go into the URL unescaped, so
    // pass plain names; a table with another key than user_id and id needs its own target.
    BackendReply upsert(const QJsonObject &session, const QString &table, const QJsonValue &rows,
                        const QString &onConflict = "user_id,id") {
        const QByteArray body = rows.isArray() ? QJsonDocument(rows.toArray()).toJson(QJsonDocument::Compact)
                                               : QJsonDocument(rows.toObject()).toJson(QJsonDocument::Compact);
        return call("POST", "/rest/v1/" + table + "?on_conflict=" + onConflict, body,
                    as(session, "resolution=merge-duplicates,return=representation"));
    }

    QJsonArray list(const QJsonObject &session, const QString &tableAndQuery) {
        const BackendReply r = call("GET", "/rest/v1/" + tableAndQuery, {}, as(session));
        // An error body is an object and would come out as an empty array, so without this check a
        // refused read could pass for an empty table.
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.array();
    }

    QJsonObject a, b;
};

TEST_F(TablesTest, UsersNeverSeeChangeOrDeleteEachOthersRows) {
    // A owns one row in each of two tables. B then tries to read, write and delete them, and A's
    // rows are compared with their first values at the end.
    const QString aId = userIdOf(a);
    ASSERT_EQ(upsert(a, "agents", QJsonObject{{"user_id", aId}, {"id", "ag-1"}, {"name", "Ann's"}, {"payload", QJsonObject{{"v", 1}}}})
                  .status,
              201);
    // Grants are keyed by user, agent and skill together, so the default conflict target does not
    // fit.
    ASSERT_EQ(upsert(a, "agent_skill_grants", QJsonObject{{"user_id", aId}, {"agent_id", "ag-1"}, {"skill_id", "s-1"}},
                     "user_id,agent_id,skill_id")
                  .status,
              201);

    // Reading: B's view is empty with or without a forged owner filter.
    for (const QString &q : {QString("agents?select=*"), "agents?select=*&user_id=eq." + aId,
                             "agents?select=*&user_id=eq." + aId + "&id=eq.ag-1", QString("agent_skill_grants?select=*"),
                             "agent_skill_grants?user_id=eq." + aId})
        EXPECT_TRUE(list(b, q).isEmpty()) << q.toStdString();

    // Writing: a row claiming A as owner is refused with the row-level-security message.
    for (const QString &table : {QString("agents"), QString("agent_skill_grants")}) {
        QJsonObject row{{"user_id", aId}};
        // The commas keep both inserts under the unbraced if. The key equals that of A's own row
        // and the payload differs, so an overwrite would show in the last checks.
        if (table == "agents") row.insert("id", "ag-1"), row.insert("payload", QJsonObject{{"v", 666}});
        else row.insert("agent_id", "ag-1"), row.insert("skill_id", "s-1");
        const BackendReply r = upsert(b, table, row, table == "agents" ? "user_id,id" : "user_id,agent_id,skill_id");
        EXPECT_EQ(r.status, 403) << table.toStdString();
        // The message must name the table that was asked for, so it is built for each one.
        EXPECT_EQ(r.msg(), QString("new row violates row-level security policy for table \"%1\"").arg(table));
    }
    // A batch with one foreign row writes nothing at all.
    const BackendReply batch = upsert(b, "agents", QJsonArray{QJsonObject{{"user_id", userIdOf(b)}, {"id", "ag-b"}},
                                                              QJsonObject{{"user_id", aId}, {"id", "ag-1"}}});
    EXPECT_EQ(batch.status, 403);
    // The batch's first row is B's own and would be accepted alone; the empty list shows that it
    // was not kept either.
    EXPECT_TRUE(list(b, "agents").isEmpty());

    // B's own row with the same id is B's, and leaves A's alone.
    ASSERT_EQ(upsert(b, "agents", QJsonObject{{"id", "ag-1"}, {"name", "Bob's"}, {"payload", QJsonObject{{"v", 2}}}}).status, 201);
    EXPECT_EQ(list(b, "agents").size(), 1);

    // Deleting: no filter reaches A's rows.
    for (const QString &q : {QString("agents?id=eq.ag-1"), "agents?user_id=eq." + aId,
                             "agents?user_id=eq." + aId + "&id=eq.ag-1",
                             "agent_skill_grants?user_id=eq." + aId + "&agent_id=eq.ag-1"}) {
        // A delete answers 204 even when nothing matched: the first filter removes B's own row,
        // the other three find none for B. Only the read of A's rows below tells whether they were
        // spared.
        const BackendReply r = call("DELETE", "/rest/v1/" + q, {}, as(b));
        EXPECT_EQ(r.status, 204) << q.toStdString();
    }
    EXPECT_TRUE(list(b, "agents").isEmpty());  // B's own ag-1 went with the first delete

    const QJsonArray aRows = list(a, "agents?select=*");
    ASSERT_EQ(aRows.size(), 1);
    EXPECT_EQ(aRows[0].toObject().value("name").toString(), "Ann's");
    EXPECT_EQ(aRows[0].toObject().value("payload").toObject(), (QJsonObject{{"v", 1}}));
    EXPECT_EQ(list(a, "agent_skill_grants?select=*").size(), 1);

    // The anonymous key alone reaches no table.
    Headers anon;
    // The anon key goes out twice here, as apikey and as bearer. The last request sends it as
    // apikey only, and both must end in 401.
    anon.bearer = server->anonKey().toLatin1();
    EXPECT_EQ(call("GET", "/rest/v1/agents?select=*", {}, anon).status, 401);
    EXPECT_EQ(call("GET", "/rest/v1/agents?select=*").status, 401);
}

TEST_F(TablesTest, UpsertOnConflictUpdatesInPlace) {
    const QString aId = userIdOf(a);
    const BackendReply first =
        upsert(a, "custom_personas", QJsonObject{{"user_id", aId}, {"id", "custom.1"}, {"display_name", "One"},
                                                  {"payload", QJsonObject{{"v", 1}}}});
    ASSERT_EQ(first.status, 201) << first.body.toStdString();
    const QJsonObject created = first.array().at(0).toObject();
    EXPECT_EQ(created.value("payload").toObject(), (QJsonObject{{"v", 1}}));

    // Without this step both writes would carry the same time and the updated_at comparison below
    // would fail.
    now = now.addSecs(10);
    const BackendReply second =
        upsert(a, "custom_personas", QJsonObject{{"user_id", aId}, {"id", "custom.1"}, {"display_name", "Uno"},
                                                  {"payload", QJsonObject{{"v", 2}, {"list", QJsonArray{1, "x"}}}}});
    // An upsert that updates an existing row answers 201 as well, so the status does not tell the
    // two apart.
    ASSERT_EQ(second.status, 201);

    const QJsonArray rows = list(a, "custom_personas?select=*&id=eq.custom.1");
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row.value("display_name").toString(), "Uno");
    EXPECT_EQ(row.value("payload").toObject(), (QJsonObject{{"v", 2}, {"list", QJsonArray{1, "x"}}}));
    // The merge must leave the creation time alone while updated_at moves on.
    EXPECT_EQ(row.value("created_at"), created.value("created_at"));
    // Compared as text, which follows time order as long as both stamps share one ISO format and
    // offset.
    EXPECT_GT(row.value("updated_at").toString(), created.value("updated_at").toString());
    EXPECT_EQ(QDateTime::fromString(row.value("created_at").toString(), Qt::ISODateWithMs).isValid(), true);

    // Self-notes are keyed by agent: one row per agent.
    for (int v : {1, 2}) {
        const BackendReply r = upsert(a, "agent_self_notes", QJsonObject{{"agent_id", "ag-1"}, {"payload", QJsonObject{{"v", v}}}},
                                      "user_id,agent_id");
        ASSERT_EQ(r.status, 201) << r.body.toStdString();
    }
    const QJsonArray notes = list(a, "agent_self_notes?select=agent_id,payload");
    ASSERT_EQ(notes.size(), 1);
    // The whole object is compared, so a column outside the select list, such as a timestamp,
    // would fail here.
    EXPECT_EQ(notes[0].toObject(), (QJsonObject{{"agent_id", "ag-1"}, {"payload", QJsonObject{{"v", 2}}}}));

    // A plain insert of an existing key conflicts.
    const BackendReply plain = call("POST", "/rest/v1/custom_personas",
                                    QJsonDocument(QJsonObject{{"user_id", aId}, {"id", "custom.1"}}).toJson(), as(a));
    // No Prefer header and no conflict target were sent, so the existing key gives 409 instead of
    // an update.
    EXPECT_EQ(plain.status, 409);
}

TEST_F(TablesTest, ListsOrderByCreationNewestFirstAndSelectColumns) {
    for (const char *id : {"t1", "t2", "t3"}) {
        // One second between rows gives each its own created_at; equal stamps would leave the
        // order undefined.
        now = now.addSecs(1);
        // t2 gets a null name for the null ordering checks. Wrapping the literal in QByteArray
        // compares text; two char pointers would compare addresses.
        ASSERT_EQ(upsert(a, "teams", QJsonObject{{"id", id}, {"name", id == QByteArray("t2") ? QJsonValue() : QJsonValue(id)},
                                                 {"payload", QJsonObject{{"id", id}}}})
                      .status,
                  201);
    }
    auto ids = [](const QJsonArray &rows) {
        QStringList out;
        for (const QJsonValue &r : rows) out << r.toObject().value("id").toString();
        return out;
    };
    EXPECT_EQ(ids(list(a, "teams?select=*&order=created_at.desc.nullslast")), (QStringList{"t3", "t2", "t1"}));
    EXPECT_EQ(ids(list(a, "teams?select=*&order=created_at.asc")), (QStringList{"t1", "t2", "t3"}));
    // The names are t1, null and t3, so ascending order with nulls last gives t1, t3, t2, and with
    // nulls first t2, t1, t3.
    EXPECT_EQ(ids(list(a, "teams?select=id&order=name.asc.nullslast")), (QStringList{"t1", "t3", "t2"}));
    EXPECT_EQ(ids(list(a, "teams?select=id&order=name.asc.nullsfirst")), (QStringList{"t2", "t1", "t3"}));
    // The limit applies after sorting: the newest two of three, not the first two stored.
    EXPECT_EQ(ids(list(a, "teams?select=id&order=created_at.desc&limit=2")), (QStringList{"t3", "t2"}));

    const QJsonArray narrow = list(a, "teams?select=id,payload&id=eq.t1");
    ASSERT_EQ(narrow.size(), 1);
    // The payload must come back as a nested object, not as a string of JSON.
    EXPECT_EQ(narrow[0].toObject(), (QJsonObject{{"id", "t1"}, {"payload", QJsonObject{{"id", "t1"}}}}));
}

TEST_F(TablesTest, MalformedRequestsAreRefused) {
    struct Case {
        // Printed with a failure, to tell which row of the table broke.
        const char *what;
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
    };
    // Unknown tables expect 404, an unsupported method 405, and everything else 400. Rows with an
    // empty body also go out without a content type.
    const QList<Case> cases{
        {"unknown table", "GET", "/rest/v1/secrets?select=*", {}, 404},
        {"unknown table via path", "GET", "/rest/v1/agents/extra", {}, 404},
        {"unknown select column", "GET", "/rest/v1/agents?select=id,password", {}, 400},
        {"unknown filter column", "GET", "/rest/v1/agents?evil=eq.1", {}, 400},
        {"sql in a column name", "GET", "/rest/v1/agents?select=id%22%20FROM%20users--", {}, 400},
        {"unsupported operator", "GET", "/rest/v1/agents?id=like.%25", {}, 400},
        {"bad order", "GET", "/rest/v1/agents?order=id.sideways", {}, 400},
        {"unknown column in body", "POST", "/rest/v1/agents?on_conflict=user_id,id", R"({"id":"x","colour":"red"})", 400},
        {"missing key", "POST", "/rest/v1/agents?on_conflict=user_id,id", R"({"name":"x"})", 400},
        {"non-text key", "POST", "/rest/v1/agents?on_conflict=user_id,id", R"({"id":5})", 400},
        {"wrong conflict target", "POST", "/rest/v1/agents?on_conflict=id", R"({"id":"x"})", 400},
        {"broken json", "POST", "/rest/v1/agents?on_conflict=user_id,id", R"({"id":)", 400},
        {"delete without filter", "DELETE", "/rest/v1/agents", {}, 400},
        {"patch", "PATCH", "/rest/v1/agents?id=eq.x", R"({"name":"y"})", 405},
    };
    for (const Case &c : cases) {
        // Each case carries A's valid token, so a refusal is about the request itself and not
        // about signing in.
        Headers h = as(a, "resolution=merge-duplicates");
        const BackendReply r = call(c.method, c.path, c.body, h);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.toStdString();
        EXPECT_FALSE(r.msg().isEmpty()) << c.what;
    }
    // None of the refused POSTs may have left a row behind.
    EXPECT_TRUE(list(a, "agents").isEmpty());
}

TEST_F(TablesTest, EveryMirroredTableTakesItsOwnColumns) {
    // Three tables carry name, four display_name, and agent_connections a source and a target. No
    // row gives user_id, so the owner comes from the session here too.
    const QList<QPair<QString, QJsonObject>> rows{
        {"agents", {{"id", "1"}, {"name", "n"}, {"payload", QJsonObject()}}},
        {"teams", {{"id", "1"}, {"name", "n"}, {"payload", QJsonObject()}}},
        {"organisations", {{"id", "1"}, {"name", "n"}, {"payload", QJsonObject()}}},
        {"custom_agent_roles", {{"id", "1"}, {"display_name", "n"}, {"payload", QJsonObject()}}},
        {"custom_personas", {{"id", "1"}, {"display_name", "n"}, {"payload", QJsonObject()}}},
        {"mcp_servers", {{"id", "1"}, {"display_name", "n"}, {"payload", QJsonObject()}}},
        {"agent_skills", {{"id", "1"}, {"display_name", "n"}, {"payload", QJsonObject()}}},
        {"agent_connections", {{"id", "1"}, {"source_id", "s"}, {"target_id", "t"}, {"payload", QJsonObject()}}},
    };
    for (const auto &[table, row] : rows) {
        const BackendReply r = upsert(a, table, row);
        EXPECT_EQ(r.status, 201) << table.toStdString() << ": " << r.body.toStdString();
        EXPECT_EQ(list(a, table + "?select=*").size(), 1) << table.toStdString();
        // The id filter is needed, as a delete without any filter is refused with 400. Emptying
        // the table also proves that the filter reached the row just written.
        EXPECT_EQ(call("DELETE", "/rest/v1/" + table + "?id=eq.1", {}, as(a)).status, 204) << table.toStdString();
        EXPECT_TRUE(list(a, table).isEmpty()) << table.toStdString();
    }
}

} // namespace
} // namespace corvanell::test::tables_test
