/*
 * Exercises a SQLite-backed chat store through its asynchronous interface: messages are appended,
 * loaded by session, searched and wiped, and turns wait in a queue inside the same file. Calls go
 * through test::await, which hands back the result before the next step runs, except where a test
 * studies what happens while a call is still pending. Where the store's own answers would not be
 * enough, a second plain SQLite connection prepares or inspects the file, mostly while the store
 * is closed. Further tests cover upgrades from older layouts, files that cannot be used, and how
 * long a shared store lives.
 */
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/secure_storage_service.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace chat_database_test {

using namespace corvanell;

namespace {
// Sets just these four fields; everything else keeps the defaults of Message, so tests that need
// tool data or attachments add them to the returned value. The time is in milliseconds since the
// epoch, which makes ordering easy to read: 1000 comes before 2000.
Message msg(const QString &id, const QString &content, qint64 ms, MessageRole role = MessageRole::user) {
    Message m;
    m.id = id;
    m.content = content;
    m.role = role;
    m.timestamp = QDateTime::fromMSecsSinceEpoch(ms);
    return m;
}

// Reduces a loaded list to its ids, keeping the order, so one comparison checks both which
// messages came back and how they were sorted.
QStringList ids(const QList<Message> &list) {
    QStringList out;
    for (const auto &m : list) out << m.id;
    return out;
}
// Joins session and message id, as in "s/p50", because a search runs across sessions and a hit has
// to name the one it came from.
QStringList ids(const QList<ChatSearchHit> &list) {
    QStringList out;
    for (const auto &h : list) out << h.sessionId + "/" + h.message.id;
    return out;
}

// Runs raw SQL on a database file outside the store (old files, odd rows).
void rawSql(const QString &path, const QStringList &statements) {
    // Qt registers connections by name for the whole process; deriving the name from the path
    // keeps it apart from the default connection and from raw connections to other files.
    const QString name = "raw-" + path;
    {
        // The handle and the query live in an inner block because QSqlDatabase::removeDatabase
        // must not run while either still refers to the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // A failing statement ends this function at once, and the statement text is printed so the
        // broken one can be found in a long list.
        for (const auto &s : statements) ASSERT_TRUE(q.exec(s)) << s.toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

// Gives each test a store on the default path that is already open. Tests that edit the file by
// hand close it first and open it again if they need it.
class ChatDatabaseTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        // Opening is asynchronous, so it is awaited before isOpen() is asked; a failed open stops
        // the test here instead of showing up as empty results later.
        test::await(db.open());
        ASSERT_TRUE(db.isOpen());
    }
    ChatDatabase db;
};
} // namespace

TEST_F(ChatDatabaseTest, OpensInTheAppDataFolder) {
    const QString expected = QDir(home.appDataPath()).filePath("corvanell_chat.db");
    EXPECT_EQ(db.filePath(), expected);
    EXPECT_TRUE(QFile::exists(expected));
    // A second store on the same default path, while the fixture's store still has the file open.
    ChatDatabase second;
    test::LogCapture logs;
    test::await(second.open());
    test::await(second.open());  // already open: nothing more
    // Comparing the whole list, not searching in it, is what proves that the second open() wrote
    // no line of its own.
    EXPECT_EQ(logs.lines(), QStringList{"[INFO] [ChatDB] Opening chat database at " + expected});
    test::await(second.close());
    EXPECT_FALSE(second.isOpen());
    // A closed store answers a load with an empty list, so callers need no check of their own
    // before asking.
    EXPECT_TRUE(test::await(second.loadMessages("s")).isEmpty());
}

TEST_F(ChatDatabaseTest, AppendLoadReplaceAndTyping) {
    // Fills the optional tool fields so that the load below can show which of them survive storage
    // and which are dropped.
    Message tool = msg("t1", "ran it", 3000, MessageRole::agent);
    tool.type = MessageType::toolCall;
    tool.agentId = "agent-1";
    tool.toolName = "calculator";
    tool.toolInput = R"({"expr":"1+1"})";
    tool.toolOutput = "2";
    tool.toolIsError = true;
    tool.injectedSkillIds = {"skill-1"};
    tool.attachments = {MessageAttachment{"a1", MessageAttachmentKind::text, "n.txt", "text/plain", 1, "x", {}}};
    // Stored out of time order on purpose: 2000, 3000, then 1000. The load has to sort by time,
    // giving m1, m2, t1, and must leave out the message of session s2.
    test::await(db.appendMessage("s1", msg("m2", "second", 2000)));
    test::await(db.appendMessage("s1", tool));
    test::await(db.appendMessage("s1", msg("m1", "first", 1000)));
    test::await(db.appendMessage("s2", msg("other", "elsewhere", 500)));
    Message typing = msg("typing", "", 4000, MessageRole::agent);
    // Has the latest time of the session, so it would come last in the loaded list if typing
    // placeholders were not filtered out.
    typing.isTyping = true;
    test::await(db.appendMessage("s1", typing));

    auto loaded = test::await(db.loadMessages("s1"));
    EXPECT_EQ(ids(loaded), (QStringList{"m1", "m2", "t1"}));
    // Refers into loaded, so everything about this message has to be checked before loaded is
    // assigned again further down.
    const Message &t = loaded[2];
    EXPECT_EQ(t.role, MessageRole::agent);
    EXPECT_EQ(t.type, MessageType::toolCall);
    EXPECT_EQ(t.agentId, QString("agent-1"));
    EXPECT_EQ(t.toolName, QString("calculator"));
    EXPECT_EQ(t.toolInput, QString(R"({"expr":"1+1"})"));
    EXPECT_EQ(t.toolOutput, QString("2"));
    EXPECT_TRUE(t.toolIsError);
    EXPECT_EQ(t.timestamp, QDateTime::fromMSecsSinceEpoch(3000));
    // QDateTime equality compares the instant, not the time zone form, so the local form needs a
    // check of its own.
    EXPECT_EQ(t.timestamp.timeSpec(), Qt::LocalTime);
    // The message was sent with "skill-1"; this field does not come back from a load.
    EXPECT_TRUE(t.injectedSkillIds.isEmpty());
    // The attachment is kept without its text (the tile shows only the name).
    ASSERT_EQ(t.attachments.size(), 1);
    EXPECT_EQ(t.attachments[0].displayName, "n.txt");
    EXPECT_TRUE(t.attachments[0].bytes.isEmpty());
    // A field that was never set reads back as absent, not as an empty text.
    EXPECT_EQ(loaded[0].agentId, std::nullopt);
    EXPECT_EQ(loaded[0].toolName, std::nullopt);
    EXPECT_FALSE(loaded[0].toolIsError);

    // Same id again: one row, the second message's values (and session).
    test::await(db.appendMessage("s2", msg("m2", "edited", 100, MessageRole::agent)));
    // The id identifies a message across sessions: storing m2 under s2 moved it there, so s1 no
    // longer lists it.
    EXPECT_EQ(ids(test::await(db.loadMessages("s1"))), (QStringList{"m1", "t1"}));
    loaded = test::await(db.loadMessages("s2"));
    // The replacement also brought its new time: 100 sorts ahead of the 500 of "other".
    EXPECT_EQ(ids(loaded), (QStringList{"m2", "other"}));
    EXPECT_EQ(loaded[0].content, "edited");
    EXPECT_EQ(loaded[0].role, MessageRole::agent);
}

TEST_F(ChatDatabaseTest, SearchMatchesLiterally) {
    // The texts come in pairs that differ only where a LIKE wildcard would blur them: an unescaped
    // "50%" would also find "500", and an unescaped "a_b" would also find "axb".
    const QList<QPair<QString, QString>> contents = {
        {"p50", "we hit 50% today"}, {"p500", "we hit 500 today"}, {"ab", "a_b here"},   {"axb", "axb here"},
        {"bs", R"(path C:\temp)"},   {"plain", "nothing special"}, {"caps", "ÉCOLE Hello"},
    };
    qint64 t = 1000;
    // The time grows by 10 before each use, so p50 is stored at 1010 and p500 at 1020. Distinct
    // times make the newest-first order of the hits certain.
    for (const auto &[id, content] : contents) test::await(db.appendMessage("s", msg(id, content, t += 10)));
    // One query with the complete list of hits it must give; an empty list means the query finds
    // nothing.
    struct Case {
        QString query;
        QStringList expected;  // newest first
    };
    const QList<Case> cases = {
        {"50%", {"s/p50"}},
        {"a_b", {"s/ab"}},
        {"\\", {"s/bs"}},
        {"  hello  ", {"s/caps"}},     // trimmed; ASCII case-insensitive
        {"école", {}},                 // non-ASCII letters match by case
        {"today", {"s/p500", "s/p50"}},
        {"   ", {}},
        {"", {}},
        {"'; DROP TABLE messages; --", {}},
        // SQLite ends a pattern at a NUL: the NULs are dropped, never matching everything.
        {QString(QChar(0)), {}},
        {QString(3, QChar(0)) + " ", {}},
        {"he" + QString(QChar(0)) + "llo", {"s/caps"}},
    };
    test::LogCapture logs;
    for (const auto &c : cases) EXPECT_EQ(ids(test::await(db.searchMessages(c.query))), c.expected) << c.query.toStdString();
    // No query may reach its result by way of a logged error, since a failed search and a search
    // without hits both look like an empty list.
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join("\n").toStdString();
    // All seven messages are still there, so the query holding a DROP TABLE statement was treated
    // as text to look for.
    EXPECT_EQ(test::await(db.loadMessages("s")).size(), contents.size());

    for (int i = 0; i < 120; ++i) test::await(db.appendMessage("many", msg(QString("n%1").arg(i), "needle", 10'000 + i)));
    const auto hits = test::await(db.searchMessages("needle"));
    // A search returns at most 100 hits. Of the 120 stored, the newest are kept: n119 down to n20,
    // which is 119 - 100 + 1.
    ASSERT_EQ(hits.size(), 100);
    EXPECT_EQ(hits.first().message.id, "n119");
    EXPECT_EQ(hits.last().message.id, "n20");
}

TEST_F(ChatDatabaseTest, UnknownNamesFallBackAndBadRowsFailTheLoad) {
    // The rows are written by hand with the store closed, then read through the same object opened
    // again; filePath() still answers in between.
    test::await(db.close());
    rawSql(db.filePath(), {
        "INSERT INTO messages (id, session_id, role, type, content, timestamp_ms, is_typing, tool_is_error) "
        "VALUES ('r1', 's', 'robot', 'hologram', 'odd', 1, 0, 7)",
        "INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) VALUES ('r2', 's', 'User', 'TEXT', 'x', 2)",
        "INSERT INTO messages (id, session_id, role, type, content, timestamp_ms) VALUES ('r3', 'bad', 'user', 'text', 'x', 'soon')",
    });
    test::await(db.open());
    const auto loaded = test::await(db.loadMessages("s"));
    ASSERT_EQ(ids(loaded), (QStringList{"r1", "r2"}));
    EXPECT_EQ(loaded[0].role, MessageRole::system);
    EXPECT_EQ(loaded[0].type, MessageType::text);
    EXPECT_FALSE(loaded[0].toolIsError);  // only 1 counts
    // Stored as 'User', which is not the known name 'user': role names are matched with their
    // case, so this falls back just as 'robot' does.
    EXPECT_EQ(loaded[1].role, MessageRole::system);

    test::LogCapture logs;
    // SQLite keeps 'soon' as text in the INTEGER column because it cannot be converted. Such a
    // time fails the load of its whole session with one error line, while session s above loaded
    // normally.
    EXPECT_TRUE(test::await(db.loadMessages("bad")).isEmpty());
    EXPECT_EQ(logs.lines(), QStringList{"[ERROR] [ChatDB] loadMessages failed for bad"});
}

TEST_F(ChatDatabaseTest, PendingTurnQueue) {
    const auto when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // The returned number is the row's id, which the later calls use to count an attempt or delete
    // the turn. The turn id at the end is optional; the next call leaves it out.
    const qint64 first = test::await(db.enqueuePendingTurn("agent-1", "hello", "user", when, QString("turn-1")));
    const qint64 second = test::await(db.enqueuePendingTurn("agent-1", "hi there", "assistant", when.addSecs(1)));
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    auto turns = test::await(db.loadPendingTurns());
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].id, first);
    EXPECT_EQ(turns[0].agentId, "agent-1");
    EXPECT_EQ(turns[0].role, "user");
    EXPECT_EQ(turns[0].content, "hello");
    EXPECT_EQ(turns[0].turnId, QString("turn-1"));
    EXPECT_EQ(turns[0].timestamp, when);
    // Queue times come back in UTC, while message times come back in local form. The equality
    // above holds either way because it compares instants.
    EXPECT_EQ(turns[0].timestamp.timeSpec(), Qt::UTC);
    EXPECT_EQ(turns[1].turnId, std::nullopt);

    test::await(db.incrementPendingTurnAttempts(first));
    test::await(db.incrementPendingTurnAttempts(first));
    // Leaves one turn in the queue, whose two counted attempts must not push it behind newer ones.
    test::await(db.deletePendingTurn(second));
    for (int i = 0; i < 30; ++i) test::await(db.enqueuePendingTurn("a", QString::number(i), "user", when));
    turns = test::await(db.loadPendingTurns());
    // One kept turn and 30 new ones make 31, but a load hands out at most 25, oldest first: the
    // kept turn, then "0" to "23".
    ASSERT_EQ(turns.size(), 25);
    EXPECT_EQ(turns[0].id, first);
    EXPECT_EQ(turns[1].content, "0");

    test::await(db.close());
    rawSql(db.filePath(), {"CREATE TEMP VIEW x AS SELECT 1"});
    {
        const QString name = "check";
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", name);
        raw.setDatabaseName(db.filePath());
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        // The counter is read straight from the column, with the store closed, to see that both
        // increments reached the file.
        ASSERT_TRUE(q.exec(QString("SELECT attempts FROM pending_turns WHERE id = %1").arg(first)) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 2);
        raw.close();
    }
    QSqlDatabase::removeDatabase("check");
}

// A turn queued for indexing while another connection holds the file's
// write lock (the chat writer storing the message just sent, say): the call
// returns at once and the turn is queued once the lock is let go.
TEST_F(ChatDatabaseTest, QueuingATurnDoesNotWaitForTheFile) {
    const QString name = "holder";
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", name);
        holder.setDatabaseName(db.filePath());
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        // Takes the write lock immediately, not at the first write, so the store's insert is
        // blocked from here until the rollback.
        ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));
        // Deliberately not awaited: the lock is released further down on this same thread, so
        // waiting here would keep the rollback from being reached.
        auto queued = db.enqueuePendingTurn("a", "while the file is busy", "user", QDateTime::currentDateTime());
        ASSERT_TRUE(q.exec("SELECT count(*) FROM pending_turns") && q.next());
        // The turn cannot be in the file yet, which shows that the call returned before its insert
        // was done.
        EXPECT_EQ(q.value(0).toInt(), 0);
        ASSERT_TRUE(q.exec("ROLLBACK"));
        q.finish();
        // A positive id means the insert went through after the lock was released, not that it was
        // given up with -1.
        EXPECT_GT(test::await(std::move(queued)), 0);
        holder.close();
    }
    QSqlDatabase::removeDatabase(name);
    const auto turns = test::await(db.loadPendingTurns());
    ASSERT_EQ(turns.size(), 1);
    EXPECT_EQ(turns[0].content, "while the file is busy");
}

TEST_F(ChatDatabaseTest, DeleteAllKeepsTheQueueWhileTheUserSwitchWipeClearsBoth) {
    const auto when = QDateTime::currentDateTime();
    test::await(db.appendMessage("s", msg("m1", "secret plans", 1)));
    test::await(db.enqueuePendingTurn("a", "secret plans", "user", when));

    // Deleting the conversations leaves turns waiting for indexing in place; the wipe for a user
    // switch below empties both tables.
    test::await(db.deleteAll());
    EXPECT_TRUE(test::await(db.loadMessages("s")).isEmpty());
    EXPECT_EQ(test::await(db.loadPendingTurns()).size(), 1);

    // Gives the wipe a message to remove, since deleteAll() has already emptied the table.
    test::await(db.appendMessage("s", msg("m2", "more", 2)));
    test::await(db.wipeForUserSwitch());
    EXPECT_TRUE(test::await(db.loadMessages("s")).isEmpty());
    EXPECT_TRUE(test::await(db.loadPendingTurns()).isEmpty());
    EXPECT_TRUE(test::await(db.searchMessages("more")).isEmpty());
}

TEST_F(ChatDatabaseTest, AVersion1FileUpgradesKeepingItsRows) {
    test::await(db.close());
    const QString path = home.path() + "/old.db";
    // The first layout: no tool columns and no queue table. The upgrade has to add both and carry
    // the row over.
    rawSql(path, {
        "CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, agent_id TEXT, role TEXT NOT NULL, "
        "type TEXT NOT NULL, content TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, is_typing INTEGER NOT NULL DEFAULT 0, "
        "delegation_target_agent_id TEXT)",
        "CREATE INDEX idx_messages_session_time ON messages(session_id, timestamp_ms)",
        "INSERT INTO messages (id, session_id, agent_id, role, type, content, timestamp_ms, delegation_target_agent_id) "
        "VALUES ('old', 's', 'ag', 'agent', 'delegation', 'from v1', 42, 'ag-2')",
        "PRAGMA user_version = 1",
    });
    ChatDatabase upgraded(path);
    test::await(upgraded.open());
    ASSERT_TRUE(upgraded.isOpen());
    const auto loaded = test::await(upgraded.loadMessages("s"));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].content, "from v1");
    EXPECT_EQ(loaded[0].type, MessageType::delegation);
    EXPECT_EQ(loaded[0].delegationTargetAgentId, QString("ag-2"));
    // The column did not exist when the row was written; its default of 0 reads back as false.
    EXPECT_FALSE(loaded[0].toolIsError);
    EXPECT_EQ(loaded[0].toolName, std::nullopt);
    EXPECT_GT(test::await(upgraded.enqueuePendingTurn("a", "c", "user", QDateTime::currentDateTime())), 0);
    test::await(upgraded.close());

    const QString name = "inspect";
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", name);
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec("PRAGMA user_version") && q.next());
        // Compared with the constant, not a literal, so this check still holds when the schema
        // version is raised.
        EXPECT_EQ(q.value(0).toInt(), ChatDatabase::schemaVersion);
        ASSERT_TRUE(q.exec("SELECT tool_is_error FROM messages WHERE id = 'old'") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        ASSERT_TRUE(q.exec("SELECT name FROM sqlite_master WHERE name = 'idx_pending_turns_enqueued'") && q.next());
        raw.close();
    }
    QSqlDatabase::removeDatabase(name);

    // A version-2 file gains only the queue.
    const QString v2 = home.path() + "/v2.db";
    // This layout already has the tool columns. Adding them again would fail in SQLite as a
    // duplicate column, so the upgrade must start from the file's own version and skip the earlier
    // step.
    rawSql(v2, {
        "CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, agent_id TEXT, role TEXT NOT NULL, "
        "type TEXT NOT NULL, content TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, is_typing INTEGER NOT NULL DEFAULT 0, "
        "delegation_target_agent_id TEXT, tool_name TEXT, tool_input TEXT, tool_output TEXT, "
        "tool_is_error INTEGER NOT NULL DEFAULT 0)",
        "INSERT INTO messages (id, session_id, role, type, content, timestamp_ms, tool_name, tool_is_error) "
        "VALUES ('t', 's', 'agent', 'toolCall', 'x', 1, 'clock', 1)",
        "PRAGMA user_version = 2",
    });
    ChatDatabase fromV2(v2);
    test::await(fromV2.open());
    const auto v2Loaded = test::await(fromV2.loadMessages("s"));
    ASSERT_EQ(v2Loaded.size(), 1);
    // The stored flag and name are kept, so the existing tool columns were not rebuilt or reset.
    EXPECT_TRUE(v2Loaded[0].toolIsError);
    EXPECT_EQ(v2Loaded[0].toolName, QString("clock"));
    EXPECT_GT(test::await(fromV2.enqueuePendingTurn("a", "c", "user", QDateTime::currentDateTime())), 0);
}

TEST_F(ChatDatabaseTest, AFailedUpgradeRollsBackAndLeavesTheStoreInert) {
    test::await(db.close());
    const QString path = home.path() + "/half.db";
    // A version-1 file that already has one of the new columns: the upgrade fails midway.
    rawSql(path, {
        "CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, role TEXT NOT NULL, type TEXT NOT NULL, "
        "content TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, is_typing INTEGER NOT NULL DEFAULT 0, tool_output TEXT)",
        "PRAGMA user_version = 1",
    });
    ChatDatabase broken(path);
    test::LogCapture logs;
    test::await(broken.open());
    // Only a complete upgrade makes the store usable; a half-changed layout is not opened.
    EXPECT_FALSE(broken.isOpen());
    EXPECT_TRUE(logs.contains("[ERROR] [ChatDB] Failed to open chat database"));
    const QString name = "after";
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", name);
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec("PRAGMA user_version") && q.next());
        // The version number stays at 1 together with the old columns, so the file still describes
        // itself correctly.
        EXPECT_EQ(q.value(0).toInt(), 1);
        // LIMIT 0 fetches no rows but still describes the columns, and indexOf() gives -1 for a
        // name that is not among them.
        ASSERT_TRUE(q.exec("SELECT * FROM messages LIMIT 0"));
        EXPECT_EQ(q.record().indexOf("tool_name"), -1);  // rolled back
        raw.close();
    }
    QSqlDatabase::removeDatabase(name);
}

TEST(ChatDatabaseInertTest, AFileThatCannotBeOpenedMakesEveryOperationSilentlyNeutral) {
    test::TempHome home;
    const QString path = home.path() + "/garbage.db";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One repeated byte gives a file without the header SQLite expects. SQLite may notice this
    // only when it first reads the file, so open() has to fail at that point too.
    f.write(QByteArray(8192, '\x5a'));
    f.close();

    ChatDatabase db(path);
    test::LogCapture logs;
    test::await(db.open());
    EXPECT_FALSE(db.isOpen());
    ASSERT_EQ(logs.lines(), (QStringList{"[INFO] [ChatDB] Opening chat database at " + path,
                                         "[ERROR] [ChatDB] Failed to open chat database"}));
    EXPECT_FALSE(logs.entries()[1].error.isEmpty());
    // Empties the capture so the last check covers just the operations below and not the failed
    // opening.
    logs.clear();

    test::await(db.appendMessage("s", msg("m", "c", 1)));
    EXPECT_TRUE(test::await(db.loadMessages("s")).isEmpty());
    EXPECT_TRUE(test::await(db.searchMessages("c")).isEmpty());
    test::await(db.deleteAll());
    test::await(db.wipeForUserSwitch());
    // -1 stands for "not queued"; real ids are above zero, so the two cannot be confused.
    EXPECT_EQ(test::await(db.enqueuePendingTurn("a", "c", "user", QDateTime::currentDateTime())), -1);
    EXPECT_TRUE(test::await(db.loadPendingTurns()).isEmpty());
    test::await(db.incrementPendingTurnAttempts(1));
    test::await(db.deletePendingTurn(1));
    test::await(db.close());
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join("\n").toStdString();
}

TEST(StoreProvidersTest, OneInstanceEachAndTheChatDatabaseClosesWithItsLastHolder) {
    test::TempHome home;
    Container c;
    auto &storage = c.read(localStorageProvider);
    // The storage is initialized before the flag is set, since the JSON store writes into this
    // same storage, as the next check shows.
    test::await(storage.initialize());
    auto &json = c.read(jsonStoreProvider);
    test::await(json.setFlag("repo.teams.seeded.v1"));
    EXPECT_EQ(storage.getBool("repo.teams.seeded.v1"), true);
    EXPECT_EQ(&c.read(jsonStoreProvider), &json);
    EXPECT_EQ(&c.read(secureStorageProvider), &c.read(secureStorageProvider));

    // Takes shared ownership, unlike the plain references above, so this handle counts as a
    // holder. The provider hands the store out closed; opening is left to the caller.
    auto db = c.hold(chatDatabaseProvider);
    EXPECT_FALSE(db->isOpen());
    test::await(db->open());
    ASSERT_TRUE(db->isOpen());
    // Neither an invalidation nor the container's disposal closes it under a holder...
    c.invalidate(chatDatabaseProvider);
    EXPECT_TRUE(db->isOpen());
    c.dispose();
    EXPECT_TRUE(db->isOpen());
    const qsizetype connections = QSqlDatabase::connectionNames().size();
    // Copied while the store exists, because the path is still needed after the last handle is
    // gone.
    const QString file = db->filePath();
    // ...the last holder letting go does: no connection to its file is left
    // (its own, its writer's).
    db.reset();
    // Fewer connections than before proves that some were removed; the loop then checks that none
    // of those left points at this file. Passing false looks a connection up without opening it.
    EXPECT_LT(QSqlDatabase::connectionNames().size(), connections);
    for (const QString &name : QSqlDatabase::connectionNames())
        EXPECT_NE(QSqlDatabase::database(name, false).databaseName(), file) << name.toStdString();
}

// A tool call carries its text in its own fields; its content may be a null
// text, which must still be stored (as "").
TEST_F(ChatDatabaseTest, StoresAMessageWithoutContent) {
    Message tool = msg("t1", "", 1000, MessageRole::agent);
    // Qt binds a null QString as SQL NULL, which a NOT NULL content column refuses, so the store
    // has to turn it into an empty text first.
    tool.content = QString();
    tool.type = MessageType::toolCall;
    tool.toolName = "calculator";
    test::await(db.appendMessage("s1", tool));
    const auto loaded = test::await(db.loadMessages("s1"));
    ASSERT_EQ(ids(loaded), QStringList{"t1"});
    EXPECT_EQ(loaded[0].content, "");
    EXPECT_EQ(loaded[0].toolName, QString("calculator"));
}

} // namespace chat_database_test
