#pragma once

#include "core/di/container.h"
#include "shared/models/message.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QSqlDatabase;
class QSqlQuery;

namespace corvanell {

class ChatSearchReader;
class RecordLog;

struct ChatSearchHit {
    QString sessionId;
    Message message;
};

// Where a stored message sits in its conversation's order: its place
// (`placedAt`, else its time) and then the order it was first stored in.
struct ChatMessagePosition {
    qint64 placeMs = 0;
    qint64 rowid = 0;
};

// A stretch of a conversation read a page at a time, oldest first; `oldest`
// is where its first message sits (none for an empty page), `hasOlder`
// whether messages come before it.
struct ChatMessagePage {
    QList<Message> messages;
    std::optional<ChatMessagePosition> oldest;
    bool hasOlder = false;
};

// What a conversation holds before some place, for a reader that keeps only
// a window of it: how many of those messages its history takes
// (`inChatHistory`), and the first `headSize` of them (oldest first).
struct ChatMessagesBefore {
    qsizetype counted = 0;
    QList<Message> head;
};

// Whether a conversation's history (what a model turn is sent) takes the
// message: not a typing bubble, a failed reply or a tool call card, and
// either text with a character other than white space (`QChar::isSpace`) or
// an attachment. `ChatDatabase::countMessagesBefore` counts in SQL by this
// same rule, its white space being exactly the characters `QChar::isSpace`
// takes.
bool inChatHistory(const Message &message);

// A chat turn waiting to be indexed by the compute backend's memory.
struct PendingTurn {
    qint64 id = 0;
    QString agentId;
    QString role;
    QString content;
    std::optional<QString> turnId;
    QDateTime timestamp;  // a UTC instant
};

// The chat messages in one SQLite file ("corvanell_chat.db" in the app data
// folder, schema version 5 in PRAGMA user_version), plus the queue of turns
// still to be indexed. Every operation catches and logs its own failure and
// gives a neutral result; when the file could not be opened every operation
// does nothing, silently, and gives the neutral result.
//
// Version 4 adds the search index: an FTS5 trigram table over
// `messages.content` (external content, kept in step by triggers) and an
// index on `timestamp_ms`. When that step fails it is rolled back and the
// file stays at version 3: everything works, search scans the table. On a
// file that already holds messages the step only makes the index; its rows
// are filled on a pool thread after `open` (a batch per transaction, carried
// on at the next start when stopped), and search scans until it is complete.
//
// Version 5 (on top of 4) keeps what a conversation shows beyond the text:
// a message's place (`order_ms`, for a message placed at another time than
// its own, see `Message::placedAt`), its action cards (`proposals`, JSON) and
// its attachments (`message_attachments`: everything but the bytes, and an
// image's preview). When that step fails it is rolled back and the file stays
// at version 4: messages are stored as before, without those.
// How the search index of an upgraded file is filled: on a pool thread from
// the turn of the event loop after `open` (the app), or only when asked
// (`continueSearchIndexBuild`, tests); rows per transaction.
struct SearchIndexBuild {
    bool inBackground = true;
    int batchRows = 1000;
};

class ChatDatabase {
public:
    static constexpr int schemaVersion = 5;
    // An image attachment is stored as a preview whose shorter side is at
    // most this many pixels (its longer side at most three times that).
    static constexpr int kPreviewSide = 320;

    // `filePath` empty: "corvanell_chat.db" under the app data location.
    explicit ChatDatabase(QString filePath = {}, SearchIndexBuild build = {});
    ~ChatDatabase();
    ChatDatabase(const ChatDatabase &) = delete;
    ChatDatabase &operator=(const ChatDatabase &) = delete;

    QCoro::Task<> open();
    bool isOpen() const { return m_open; }
    QString filePath() const { return m_path; }

    // Typing placeholders are never stored; a message with a known id
    // replaces it (its attachments and cards included). Stored (image
    // previews made first) on the writer's thread, in the order of the calls:
    // a message handed over before another is stored before it, whether or
    // not anyone awaits the first. Completes once the message is in the file;
    // `close` (and the destructor) still stores what was handed over.
    QCoro::Task<> appendMessage(QString sessionId, Message message);
    // In conversation order: by place (`placedAt`, else the timestamp), then
    // in the order first stored.
    QCoro::Task<QList<Message>> loadMessages(QString sessionId);
    // The `limit` messages just before `before` in conversation order (none:
    // the newest), oldest first. Read on a pool thread over a read-only
    // connection of its own, so opening a long conversation never holds up
    // the caller's thread and reads no more than one page.
    QCoro::Task<ChatMessagePage> loadMessagePage(QString sessionId, int limit,
                                                 std::optional<ChatMessagePosition> before = std::nullopt);
    // Of the messages before `before` (all of them when none), how many the
    // history takes (`inChatHistory`) and the first `headSize` of those (read
    // whole): one count and one short read in SQL, in one read transaction,
    // on a pool thread over a read-only connection of its own. No row is
    // decoded but the head's, so a long conversation costs its caller nothing.
    QCoro::Task<ChatMessagesBefore> countMessagesBefore(QString sessionId, std::optional<ChatMessagePosition> before,
                                                        int headSize);
    // What a reader showing the newest messages and sending a history from
    // the ends needs first: pages of `limit` from the newest back, until
    // they hold `historyWanted` messages the history takes (or reach the
    // start), as one page, from one read transaction on a pool thread over a
    // read-only connection of its own. What comes before them is counted
    // apart (`countMessagesBefore`): the count reads every older row, tens
    // of milliseconds in a long conversation, and the rows should not wait
    // for it.
    QCoro::Task<ChatMessagePage> loadConversationEnd(QString sessionId, int limit, qsizetype historyWanted);
    // Literal, ASCII-case-insensitive substring search of `searchableQuery`;
    // newest first, at most 100. Runs on a thread of its own over a second,
    // read-only connection, so a search never holds up the caller's thread.
    QCoro::Task<QList<ChatSearchHit>> searchMessages(QString query);
    // Whether the file has the complete search index (version 4).
    bool hasSearchIndex() const { return m_indexReady->load(); }
    // Fills the search index of an upgraded file: `batches` more batches of
    // rows (all when negative), on a pool thread. Completes with whether the
    // index is complete. A build that fails is logged; searches go on
    // scanning and the next start carries on.
    QCoro::Task<bool> continueSearchIndexBuild(int batches);
    // Whether the file keeps places, cards and attachments (version 5).
    bool keepsMessageDetails() const { return m_details; }
    // Deletes every message (after the messages handed over before); the
    // pending turns stay.
    QCoro::Task<> deleteAll();
    // Deletes every message AND every pending turn, so one user's queued chat
    // text is never sent later under the next user's token; the record logs
    // kept in this file (`RecordLog`: usage and routing) go too. Completes with
    // whether both are gone (true when the file never opened: nothing is held).
    // Runs after every message handed over before it, so none lands after it.
    QCoro::Task<bool> wipeForUserSwitch();

    // The new entry's id, or -1.
    QCoro::Task<qint64> enqueuePendingTurn(QString agentId, QString content, QString role, QDateTime timestamp,
                                           std::optional<QString> turnId = std::nullopt);
    // The 25 oldest queued turns, oldest first.
    QCoro::Task<QList<PendingTurn>> loadPendingTurns();
    QCoro::Task<> incrementPendingTurnAttempts(qint64 id);
    QCoro::Task<> deletePendingTurn(qint64 id);
    // Drops every queued turn of the agent; false when the delete failed
    // (true when the file never opened: nothing is queued).
    QCoro::Task<bool> deletePendingTurnsOf(QString agentId);

    QCoro::Task<> close();
    // The same, at once (container disposal).
    void closeNow();

private:
    QString m_path;
    QString m_connection;
    bool m_open = false;
    SearchIndexBuild m_build;
    // Shared with the search reader and the build's thread.
    std::shared_ptr<std::atomic<bool>> m_indexReady = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_stopBuild = std::make_shared<std::atomic<bool>>(false);
    bool m_indexBuilding = false;
    QFuture<bool> m_buildRun;
    bool m_details = false;
    // Every change to the messages (stores, deletes, the wipe) runs there,
    // one at a time in the order handed over, on a thread and connection of
    // its own: the caller's thread never waits on the disk.
    std::unique_ptr<RecordLog> m_writer;
    std::shared_ptr<ChatSearchReader> m_reader;  // made by the first search
};

// What a search looks for: the query without NUL characters (SQLite ends a
// pattern at the first one), trimmed.
QString searchableQuery(const QString &query);

// The search itself, on any open connection to a chat database file: the
// trimmed, non-empty query; `indexed` when the file has the search index.
// Throws on a database failure.
QList<ChatSearchHit> searchChatMessages(const QSqlDatabase &db, const QString &trimmedQuery, bool indexed);

inline const Provider<ChatDatabase> chatDatabaseProvider{"chatDatabase", [](Ref &ref) {
    auto db = std::make_unique<ChatDatabase>();
    ref.onDispose([raw = db.get()] { raw->closeNow(); });
    return db;
}};

} // namespace corvanell
