// The chat database's search: its trigram index (the version-4 upgrade, its
// rollback, the index kept in step with the messages) and the search's own
// read connection.
#include "core/storage/chat_database.h"
#include "core/storage/chat_search_reader.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace chat_search_index_test {

using namespace corvanell;

namespace {

const char *const kVersion3Schema[] = {
    "CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, agent_id TEXT, role TEXT NOT NULL, "
    "type TEXT NOT NULL, content TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, is_typing INTEGER NOT NULL DEFAULT 0, "
    "delegation_target_agent_id TEXT, tool_name TEXT, tool_input TEXT, tool_output TEXT, "
    "tool_is_error INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX idx_messages_session_time ON messages(session_id, timestamp_ms)",
    "CREATE TABLE pending_turns (id INTEGER PRIMARY KEY AUTOINCREMENT, agent_id TEXT NOT NULL, role TEXT NOT NULL, "
    "content TEXT NOT NULL, turn_id TEXT, timestamp_ms INTEGER NOT NULL, enqueued_at_ms INTEGER NOT NULL, "
    "attempts INTEGER NOT NULL DEFAULT 0)",
    "PRAGMA user_version = 3",
};

Message msg(const QString &id, const QString &content, qint64 ms) {
    Message m;
    m.id = id;
    m.content = content;
    m.role = MessageRole::user;
    m.timestamp = QDateTime::fromMSecsSinceEpoch(ms);
    return m;
}

QStringList ids(const QList<ChatSearchHit> &hits) {
    QStringList out;
    for (const auto &h : hits) out << h.message.id;
    return out;
}

// A connection of the test's own to a database file.
class Raw {
public:
    explicit Raw(const QString &path) : m_name("raw-" + path) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
    }
    ~Raw() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    void exec(const QString &sql) {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant value(const QString &sql) {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next()) return {};
        return q.value(0);
    }
    QStringList column(const QString &sql) {
        QSqlQuery q(db());
        QStringList out;
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) out << q.value(0).toString();
        return out;
    }
    // The message ids the trigram index gives for a word (rows holding all its trigrams).
    QStringList indexed(const QString &word) {
        QStringList terms;
        for (int i = 0; i + 3 <= word.size(); ++i) terms << "\"" + word.mid(i, 3) + "\"";
        return column("SELECT m.id FROM messages_fts f JOIN messages m ON m.rowid = f.rowid WHERE messages_fts MATCH '" +
                      terms.join(" AND ") + "' ORDER BY m.id");
    }

private:
    QString m_name;
};

void writeVersion3File(const QString &path, const QStringList &extra = {}) {
    Raw raw(path);
    for (const char *sql : kVersion3Schema) raw.exec(QString::fromLatin1(sql));
    raw.exec("INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) VALUES "
             "('old1', 's', 'user', 'text', 'an old needle in the hay', 10), "
             "('old2', 's', 'agent', 'text', 'nothing here', 20)");
    for (const auto &sql : extra) raw.exec(sql);
}

class SearchIndexTest : public test::TempHomeTest {};

// A version-3 file of `count` messages "m<i>" (rowid i + 1, time 10 i);
// every third holds "needle".
void writeVersion3Messages(const QString &path, int count) {
    Raw raw(path);
    for (const char *sql : kVersion3Schema) raw.exec(QString::fromLatin1(sql));
    for (int i = 0; i < count; ++i)
        raw.exec(QStringLiteral("INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) VALUES "
                                "('m%1', 's', 'user', 'text', 'row %1%2', %3)")
                     .arg(i)
                     .arg(i % 3 == 0 ? " needle" : "")
                     .arg(i * 10));
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// FTS5's own check of an external-content index against its table.
bool indexMatchesMessages(Raw &raw) {
    QSqlQuery q(raw.db());
    return q.exec("INSERT INTO messages_fts(messages_fts, rank) VALUES ('integrity-check', 1)");
}

} // namespace

TEST_F(SearchIndexTest, AVersion3FileGainsTheIndexOverItsMessages) {
    const QString path = home.path() + "/v3.db";
    writeVersion3File(path);
    ChatDatabase db(path);
    test::await(db.open());
    ASSERT_TRUE(db.isOpen());
    // Filled in the background from the next turn of the event loop.
    EXPECT_EQ(ids(test::await(db.searchMessages("NEEDLE"))), QStringList{"old1"});
    ASSERT_TRUE(test::spinUntil([&] { return db.hasSearchIndex(); }));
    EXPECT_EQ(ids(test::await(db.searchMessages("NEEDLE"))), QStringList{"old1"});
    test::await(db.close());

    Raw raw(path);
    // The index step and then the next one (message details) ran.
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), ChatDatabase::schemaVersion);
    EXPECT_EQ(raw.indexed("needle"), QStringList{"old1"});
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type IN ('trigger', 'index') AND name NOT LIKE "
                         "'sqlite_%' ORDER BY name"),
              (QStringList{"idx_messages_session_order", "idx_messages_session_time", "idx_messages_time",
                           "message_attachments_replaced", "messages_fts_delete", "messages_fts_insert",
                           "messages_fts_update"}));
}

TEST_F(SearchIndexTest, AFailedIndexUpgradeRollsBackAndSearchStillWorks) {
    // A trigger already named like the index's delete trigger: the step fails
    // after it made the index, the table and the insert trigger.
    const QString path = home.path() + "/clash.db";
    writeVersion3File(path, {"CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN SELECT 1; END"});
    ChatDatabase db(path);
    test::LogCapture logs;
    test::await(db.open());
    ASSERT_TRUE(db.isOpen());
    EXPECT_FALSE(db.hasSearchIndex());
    EXPECT_TRUE(logs.contains("[ERROR] [ChatDB] Search index upgrade failed; searching without it"));

    // Every operation works; search scans the table with the same meaning.
    test::await(db.appendMessage("s", msg("new", "a new needle", 30)));
    EXPECT_EQ(ids(test::await(db.searchMessages("needle"))), (QStringList{"new", "old1"}));
    EXPECT_EQ(ids(test::await(db.searchMessages("ne"))), (QStringList{"new", "old1"}));
    EXPECT_EQ(test::await(db.loadMessages("s")).size(), 3);
    test::await(db.deleteAll());
    EXPECT_TRUE(test::await(db.loadMessages("s")).isEmpty());
    test::await(db.close());

    Raw raw(path);
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 3);
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name LIKE 'messages_fts%' OR name = "
                         "'idx_messages_time' ORDER BY name"),
              QStringList{"messages_fts_delete"});  // only the file's own trigger
}

TEST_F(SearchIndexTest, TheIndexFollowsInsertsReplacementsAndDeletes) {
    ChatDatabase db;
    test::await(db.open());
    ASSERT_TRUE(db.hasSearchIndex());
    Raw raw(db.filePath());

    test::await(db.appendMessage("s", msg("a", "the first draft", 1)));
    test::await(db.appendMessage("s", msg("b", "a second draft", 2)));
    EXPECT_EQ(raw.indexed("draft"), (QStringList{"a", "b"}));

    // Same id, new text: the old words leave the index, the new ones come in,
    // and the row keeps its place.
    const qint64 rowid = raw.value("SELECT rowid FROM messages WHERE id = 'a'").toLongLong();
    test::await(db.appendMessage("s", msg("a", "the final version", 3)));
    EXPECT_EQ(raw.indexed("draft"), QStringList{"b"});
    EXPECT_EQ(raw.indexed("final"), QStringList{"a"});
    EXPECT_EQ(raw.value("SELECT rowid FROM messages WHERE id = 'a'").toLongLong(), rowid);
    // Same text again (a proposal's state changed): nothing to re-index.
    test::await(db.appendMessage("other", msg("a", "the final version", 4)));
    EXPECT_EQ(raw.indexed("final"), QStringList{"a"});
    EXPECT_EQ(ids(test::await(db.searchMessages("final"))), QStringList{"a"});

    test::await(db.deleteAll());
    EXPECT_TRUE(raw.indexed("final").isEmpty());
    EXPECT_TRUE(raw.indexed("draft").isEmpty());
    test::await(db.appendMessage("s", msg("c", "after the wipe", 5)));
    EXPECT_EQ(raw.indexed("wipe"), QStringList{"c"});
    test::await(db.wipeForUserSwitch());
    EXPECT_TRUE(raw.indexed("wipe").isEmpty());
    test::await(db.appendMessage("s", msg("d", "and deleted once more", 6)));
    raw.exec("DELETE FROM messages WHERE id = 'd'");
    EXPECT_TRUE(raw.indexed("deleted").isEmpty());
    // The delete trigger is back after the wipes.
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name = 'messages_fts_delete'").toInt(), 1);
}

TEST_F(SearchIndexTest, LiteralMeaningOnEveryPath) {
    ChatDatabase db;
    test::await(db.open());
    // Old rows first, then more recent rows than a search reads before it
    // turns to the index, so rare words are found by the index or a scan.
    {
        Raw raw(db.filePath());
        raw.exec("BEGIN");
        raw.exec("INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) VALUES "
                 "('pct', 's', 'user', 'text', 'we hit 50% today', 1), "
                 "('num', 's', 'user', 'text', 'we hit 500 today', 2), "
                 "('und', 's', 'user', 'text', 'snake a_b case', 3), "
                 "('axb', 's', 'user', 'text', 'snake axb case', 4), "
                 "('quo', 's', 'user', 'text', 'she said \"hi there\" twice', 5), "
                 "('uni', 's', 'user', 'text', 'ÉCOLE Straße', 6)");
        QSqlQuery q(raw.db());
        ASSERT_TRUE(q.prepare("INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) "
                              "VALUES (?, 'filler', 'agent', 'text', ?, ?)"));
        for (int i = 0; i < 20'100; ++i) {
            q.addBindValue(QString("f%1").arg(i));
            q.addBindValue(QString("filler message %1 with plain words").arg(i));
            q.addBindValue(1000 + i);
            ASSERT_TRUE(q.exec());
        }
        raw.exec("COMMIT");
    }
    struct Case {
        QString query;
        QStringList expected;  // newest first
    };
    const QList<Case> cases = {
        {"50%", {"pct"}},       {"%", {"pct"}},         {"a_b", {"und"}},
        {"_", {"und"}},         {"\"hi there\"", {"quo"}}, {"\"", {"quo"}},
        {"école", {}},          {"ÉCOLE", {"uni"}},     {"STRASSE", {}},
        {"  snake A", {"axb", "und"}},                  {"xb", {"axb"}},
        {"'; DROP TABLE messages; --", {}},             {"NEAR(a b)", {}},
        // NULs are dropped: alone they search nothing, inside a word they
        // neither cut the pattern nor break the index's query.
        {QString(QChar(0)), {}},                        {QString(2, QChar(0)), {}},
        {"sna" + QString(QChar(0)) + "ke a", {"axb", "und"}},
        {"\"hi " + QString(QChar(0)) + "there\"", {"quo"}},
    };
    test::LogCapture logs;
    for (const auto &c : cases)
        EXPECT_EQ(ids(test::await(db.searchMessages(c.query))), c.expected) << c.query.toStdString();
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join("\n").toStdString();

    // A common word: the newest 100, newest first.
    const auto hits = test::await(db.searchMessages("plain words"));
    ASSERT_EQ(hits.size(), 100);
    EXPECT_EQ(hits.first().message.id, "f20099");
    EXPECT_EQ(hits.last().message.id, "f20000");
    EXPECT_EQ(hits.first().sessionId, "filler");
}

TEST_F(SearchIndexTest, SearchWaitsOnItsOwnThreadAndConnection) {
    ChatDatabase db;
    test::await(db.open());
    test::await(db.appendMessage("s", msg("m", "a needle", 1)));

    // Another writer holds the write lock with an uncommitted row: the search
    // reads the last committed state without waiting for it.
    Raw writer(db.filePath());
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) "
                "VALUES ('pending', 's', 'user', 'text', 'an uncommitted needle', 2)");
    auto task = db.searchMessages("needle");
    EXPECT_FALSE(task.isReady());  // nothing ran on this thread
    EXPECT_EQ(ids(test::await(std::move(task))), QStringList{"m"});
    writer.exec("COMMIT");
    EXPECT_EQ(ids(test::await(db.searchMessages("needle"))), (QStringList{"pending", "m"}));

    ChatSearchReader reader(db.filePath(), std::make_shared<std::atomic<bool>>(true));
    EXPECT_NE(reader.thread(), QThread::currentThread());
    EXPECT_EQ(ids(test::await(reader.search("needle"))), (QStringList{"pending", "m"}));
    EXPECT_EQ(reader.searchesRun(), 1);
    // The reader's connection only reads.
    EXPECT_TRUE(test::await(reader.search("x")).isEmpty());
}

TEST_F(SearchIndexTest, ClosingWithASearchUnderWayStillAnswersIt) {
    auto db = std::make_unique<ChatDatabase>();
    test::await(db->open());
    test::await(db->appendMessage("s", msg("m", "a needle", 1)));
    auto task = db->searchMessages("needle");
    db.reset();
    EXPECT_EQ(ids(test::await(std::move(task))), QStringList{"m"});
}

// An upgraded file with messages opens at once; the index fills in batches.
// Every change made meanwhile (to rows indexed already, rows still to index,
// and new rows) ends up in the index exactly as in the table, across a
// restart in the middle; searches scan, with the same answers, until done.
TEST_F(SearchIndexTest, TheIndexFillsInTheBackgroundThroughChangesAndARestart) {
    const QString path = home.path() + "/big.db";
    writeVersion3Messages(path, 30);
    const SearchIndexBuild onRequest{false, 10};
    auto db = std::make_unique<ChatDatabase>(path, onRequest);
    test::await(db->open());
    ASSERT_TRUE(db->isOpen());
    EXPECT_FALSE(db->hasSearchIndex());
    EXPECT_TRUE(db->keepsMessageDetails());  // the next step did not wait for the index
    const QStringList needles{"m0", "m12", "m15", "m18", "m21", "m24", "m27", "m3", "m6", "m9"};
    EXPECT_EQ(sorted(ids(test::await(db->searchMessages("needle")))), needles);

    EXPECT_FALSE(test::await(db->continueSearchIndexBuild(1)));  // rows 1-10 are in
    Raw raw(path);
    struct Change {
        const char *what;
        std::function<void()> apply;
    } changes[] = {
        {"indexed row gains the word", [&] { test::await(db->appendMessage("s", msg("m2", "m2 now a needle", 20))); }},
        {"indexed row loses it", [&] { test::await(db->appendMessage("s", msg("m3", "m3 plain", 30))); }},
        {"row still to index loses it", [&] { test::await(db->appendMessage("s", msg("m15", "m15 plain", 150))); }},
        {"row still to index gains it", [&] { test::await(db->appendMessage("s", msg("m16", "m16 needle", 160))); }},
        {"indexed row deleted", [&] { raw.exec("DELETE FROM messages WHERE id = 'm6'"); }},
        {"row still to index deleted", [&] { raw.exec("DELETE FROM messages WHERE id = 'm18'"); }},
        {"new row", [&] { test::await(db->appendMessage("s", msg("n1", "a fresh needle", 500))); }},
    };
    for (const auto &change : changes) change.apply();
    // In the index so far: the first batch as it is now, and the new row.
    EXPECT_EQ(sorted(raw.indexed("needle")), (QStringList{"m0", "m2", "m9", "n1"}));
    const QStringList expected{"m0", "m12", "m16", "m2", "m21", "m24", "m27", "m9", "n1"};
    EXPECT_EQ(sorted(ids(test::await(db->searchMessages("needle")))), expected);

    // Stopped after another batch; the next start carries on from there.
    EXPECT_FALSE(test::await(db->continueSearchIndexBuild(1)));
    db.reset();
    db = std::make_unique<ChatDatabase>(path, onRequest);
    test::await(db->open());
    EXPECT_FALSE(db->hasSearchIndex());
    EXPECT_EQ(sorted(ids(test::await(db->searchMessages("needle")))), expected);
    EXPECT_TRUE(test::await(db->continueSearchIndexBuild(-1)));
    EXPECT_TRUE(db->hasSearchIndex());
    EXPECT_EQ(sorted(raw.indexed("needle")), expected);
    EXPECT_TRUE(indexMatchesMessages(raw));
    EXPECT_EQ(sorted(ids(test::await(db->searchMessages("needle")))), expected);
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name IN ('messages_fts_build')").toInt(), 0);
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name = 'idx_messages_time'").toInt(), 1);
    // The conversation order's index, which the details step left to the build.
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name = 'idx_messages_session_order'").toInt(), 1);

    // The index's own triggers from now on, for every row.
    raw.exec("DELETE FROM messages WHERE id = 'm0'");
    test::await(db->appendMessage("s", msg("m1", "m1 needle too", 10)));
    EXPECT_EQ(sorted(raw.indexed("needle")),
              (QStringList{"m1", "m12", "m16", "m2", "m21", "m24", "m27", "m9", "n1"}));
    EXPECT_TRUE(indexMatchesMessages(raw));
    db.reset();
}

// The wipes in the middle of a build leave an empty, sound index behind.
TEST_F(SearchIndexTest, AWipeDuringTheBuild) {
    for (const bool userSwitch : {false, true}) {
        SCOPED_TRACE(userSwitch ? "user switch" : "delete all");
        const QString path = home.path() + (userSwitch ? "/switch.db" : "/all.db");
        writeVersion3Messages(path, 25);
        ChatDatabase db(path, SearchIndexBuild{false, 10});
        test::await(db.open());
        EXPECT_FALSE(test::await(db.continueSearchIndexBuild(1)));
        if (userSwitch) EXPECT_TRUE(test::await(db.wipeForUserSwitch()));
        else test::await(db.deleteAll());
        test::await(db.appendMessage("s", msg("after", "needle after the wipe", 1)));
        EXPECT_TRUE(test::await(db.continueSearchIndexBuild(-1)));
        Raw raw(path);
        EXPECT_EQ(raw.indexed("needle"), QStringList{"after"});
        EXPECT_TRUE(indexMatchesMessages(raw));
        EXPECT_EQ(ids(test::await(db.searchMessages("needle"))), QStringList{"after"});
        db.closeNow();
    }
}

} // namespace chat_search_index_test
