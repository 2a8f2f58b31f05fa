#include "core/storage/chat_database.h"

#include "core/storage/chat_search_reader.h"
#include "core/storage/private_files.h"
#include "core/storage/sql_transaction.h"
#include "core/storage/record_log.h"
#include "core/storage/sql_query.h"
#include "core/storage/sqlite_journal.h"
#include "core/storage/storage_log.h"
#include "core/utils/background.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTimer>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvanell {

namespace {
const AppLogger chatDatabaseLog(lcStorage, "ChatDB");

const char *const kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, agent_id TEXT, "
    "role TEXT NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, "
    "is_typing INTEGER NOT NULL DEFAULT 0, delegation_target_agent_id TEXT, tool_name TEXT, tool_input TEXT, "
    "tool_output TEXT, tool_is_error INTEGER NOT NULL DEFAULT 0);",
    "CREATE INDEX IF NOT EXISTS idx_messages_session_time ON messages(session_id, timestamp_ms);",
    "CREATE TABLE IF NOT EXISTS pending_turns (id INTEGER PRIMARY KEY AUTOINCREMENT, agent_id TEXT NOT NULL, "
    "role TEXT NOT NULL, content TEXT NOT NULL, turn_id TEXT, timestamp_ms INTEGER NOT NULL, "
    "enqueued_at_ms INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0);",
    "CREATE INDEX IF NOT EXISTS idx_pending_turns_enqueued ON pending_turns(enqueued_at_ms);",
};

const char *const kUpgradeTo2[] = {
    "ALTER TABLE messages ADD COLUMN tool_name TEXT;",
    "ALTER TABLE messages ADD COLUMN tool_input TEXT;",
    "ALTER TABLE messages ADD COLUMN tool_output TEXT;",
    "ALTER TABLE messages ADD COLUMN tool_is_error INTEGER NOT NULL DEFAULT 0;",
};

// Version 4: the search index. The trigram table holds no text of its own
// (it reads `messages`) and no positions (detail=none: half the size, and a
// query asks for each of its trigrams instead of the phrase); its rows share
// the rowid of their message. Writers
// keep rowids stable (an upsert, never INSERT OR REPLACE, which would delete
// the row without firing the delete trigger), and the file is never vacuumed.
const char *const kSearchIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS idx_messages_time ON messages(timestamp_ms);",
    "CREATE VIRTUAL TABLE messages_fts USING fts5(content, content='messages', content_rowid='rowid', "
    "tokenize='trigram', detail=none);",
    "CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages BEGIN "
    "INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content); END;",
    "CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN "
    "INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content); END;",
    "CREATE TRIGGER messages_fts_update AFTER UPDATE OF content ON messages WHEN old.content IS NOT new.content BEGIN "
    "INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content); "
    "INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content); END;",
    "INSERT INTO messages_fts(messages_fts) VALUES ('rebuild');",
};
const int kDeleteTrigger = 3;

// Version 4 on a file that already holds messages: the index is made empty
// and filled on a pool thread, a batch of rows per transaction, after the
// window shows; searches scan until it is complete. `messages_fts_build`
// holds the rows still to index (rowids from `next_rowid` to `last_rowid`,
// the newest row when the build began). Meanwhile the triggers keep only the
// rows already indexed in step (below `next_rowid`, or newer than
// `last_rowid`); a row still to index is read with its text as it is when
// its batch comes. A restart carries on from `next_rowid`.
const char *const kIndexBuildStatements[] = {
    "CREATE VIRTUAL TABLE messages_fts USING fts5(content, content='messages', content_rowid='rowid', "
    "tokenize='trigram', detail=none);",
    "CREATE TABLE messages_fts_build (next_rowid INTEGER NOT NULL, last_rowid INTEGER NOT NULL);",
    "INSERT INTO messages_fts_build SELECT coalesce(min(rowid), 1), coalesce(max(rowid), 0) FROM messages;",
    "CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages "
    "WHEN (SELECT new.rowid < next_rowid OR new.rowid > last_rowid FROM messages_fts_build) BEGIN "
    "INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content); END;",
    "CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages "
    "WHEN (SELECT old.rowid < next_rowid OR old.rowid > last_rowid FROM messages_fts_build) BEGIN "
    "INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content); END;",
    "CREATE TRIGGER messages_fts_update AFTER UPDATE OF content ON messages WHEN old.content IS NOT new.content "
    "AND (SELECT old.rowid < next_rowid OR old.rowid > last_rowid FROM messages_fts_build) BEGIN "
    "INSERT INTO messages_fts(messages_fts, rowid, content) VALUES ('delete', old.rowid, old.content); "
    "INSERT INTO messages_fts(rowid, content) VALUES (new.rowid, new.content); END;",
};

// Version 5: what a conversation shows beyond the text. `order_ms` is null
// for a message at its own time; the load orders by the index's expression.
// Attachment rows of a message go when the message is replaced (the trigger)
// and with every message (deleteAll, wipeForUserSwitch).
const char *const kMessageDetailsStatements[] = {
    "ALTER TABLE messages ADD COLUMN order_ms INTEGER;",
    "ALTER TABLE messages ADD COLUMN proposals TEXT;",
    "CREATE INDEX idx_messages_session_order ON messages(session_id, coalesce(order_ms, timestamp_ms));",
    "CREATE TABLE message_attachments (message_id TEXT NOT NULL, position INTEGER NOT NULL, id TEXT NOT NULL, "
    "kind TEXT NOT NULL, display_name TEXT NOT NULL, media_type TEXT NOT NULL, size_bytes INTEGER NOT NULL, "
    "page_count INTEGER, preview BLOB, preview_media_type TEXT, PRIMARY KEY (message_id, position));",
    "CREATE TRIGGER message_attachments_replaced AFTER UPDATE ON messages BEGIN "
    "DELETE FROM message_attachments WHERE message_id = old.id; END;",
};

const int kOrderIndex = 2;

// An image whose preview would be itself is kept as it came up to this size.
constexpr qsizetype kPreviewKeepBytes = 256 * 1024;

// A search first reads this many of the newest messages: a query with 100
// hits among them is answered there (common words), anything rarer goes to
// the trigram index.
constexpr int kRecentWindow = 20'000;
constexpr int kSearchLimit = 100;

QString defaultChatDatabasePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("corvanell_chat.db"));
}

using sql_query::exec;
using sql_query::fail;

QVariant textOrNull(const std::optional<QString> &s) {
    return s ? QVariant(*s) : QVariant(QMetaType::fromType<QString>());
}

std::optional<QString> optionalText(const QVariant &v) {
    if (v.isNull()) return std::nullopt;
    return v.toString();
}

// Column positions of a result, looked up once per query.
struct Columns {
    explicit Columns(const QSqlRecord &r)
        : id(r.indexOf(QStringLiteral("id"))), sessionId(r.indexOf(QStringLiteral("session_id"))),
          agentId(r.indexOf(QStringLiteral("agent_id"))), role(r.indexOf(QStringLiteral("role"))),
          type(r.indexOf(QStringLiteral("type"))), content(r.indexOf(QStringLiteral("content"))),
          timestampMs(r.indexOf(QStringLiteral("timestamp_ms"))), isTyping(r.indexOf(QStringLiteral("is_typing"))),
          delegationTarget(r.indexOf(QStringLiteral("delegation_target_agent_id"))),
          toolName(r.indexOf(QStringLiteral("tool_name"))), toolInput(r.indexOf(QStringLiteral("tool_input"))),
          toolOutput(r.indexOf(QStringLiteral("tool_output"))), toolIsError(r.indexOf(QStringLiteral("tool_is_error"))),
          turnId(r.indexOf(QStringLiteral("turn_id"))), orderMs(r.indexOf(QStringLiteral("order_ms"))),
          proposals(r.indexOf(QStringLiteral("proposals"))) {}
    int id, sessionId, agentId, role, type, content, timestampMs, isTyping, delegationTarget, toolName, toolInput,
        toolOutput, toolIsError, turnId, orderMs, proposals;
};

QVariant at(const QSqlQuery &q, int column) { return column < 0 ? QVariant() : q.value(column); }

QString requiredText(const QSqlQuery &q, int column, const char *name) {
    const QVariant v = at(q, column);
    if (v.isNull() || v.typeId() != QMetaType::QString)
        throw std::runtime_error(std::string("column ") + name + " is not text");
    return v.toString();
}

qint64 requiredInteger(const QSqlQuery &q, int column, const char *name) {
    const QVariant v = at(q, column);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (v.isNull() || !ok || v.typeId() == QMetaType::QString)
        throw std::runtime_error(std::string("column ") + name + " is not an integer");
    return n;
}

bool isOne(const QSqlQuery &q, int column) {
    const QVariant v = at(q, column);
    return !v.isNull() && v.typeId() != QMetaType::QString && v.toLongLong() == 1;
}

// A stored enumeration name; anything but text reads as no name.
QJsonValue nameOf(const QVariant &v) {
    if (v.isNull() || v.typeId() != QMetaType::QString) return QJsonValue();
    return QJsonValue(v.toString());
}

QString textOf(const OrderedJson &j, const char *key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw std::runtime_error(std::string(key) + " is not text");
    return toQString(*it);
}

OrderedJson mapOf(const OrderedJson &j, const char *key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return OrderedJson::object();
    if (!it->is_object()) throw std::runtime_error(std::string(key) + " is not a map");
    return *it;
}

template <class E, std::size_t N>
E nameFromJson(const std::array<EnumName<E>, N> &names, const OrderedJson &j, const char *key) {
    const QString name = textOf(j, key);
    for (const auto &entry : names)
        if (name == entry.name) return entry.value;
    throw std::runtime_error(std::string(key) + " is not a known name");
}

// The stored cards of a message (written by MessageActionProposal::toJson).
// A card that cannot be read is left out, with a warning.
QList<MessageActionProposal> proposalsFromText(const QString &text, const QString &messageId) {
    QList<MessageActionProposal> out;
    OrderedJson list;
    try {
        list = parseOrderedJson(text);
        if (!list.is_array()) throw std::runtime_error("not a list");
    } catch (const std::exception &e) {
        chatDatabaseLog.warning(QStringLiteral("Unreadable action cards of message ") + messageId + QStringLiteral(": ") +
                    QString::fromUtf8(e.what()));
        return out;
    }
    for (const OrderedJson &j : list) {
        try {
            if (!j.is_object()) throw std::runtime_error("not a map");
            MessageActionProposal p;
            p.id = textOf(j, "id");
            p.kind = nameFromJson(proposalKindNames, j, "kind");
            p.title = textOf(j, "title");
            p.description = textOf(j, "description");
            p.payload = mapOf(j, "payload");
            p.modifyOptions = mapOf(j, "modifyOptions");
            p.state = nameFromJson(proposalStateNames, j, "state");
            if (const auto it = j.find("executedPayload"); it != j.end() && !it->is_null()) p.executedPayload = *it;
            out.append(std::move(p));
        } catch (const std::exception &e) {
            chatDatabaseLog.warning(QStringLiteral("Unreadable action card of message ") + messageId + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QString proposalsText(const QList<MessageActionProposal> &proposals) {
    OrderedJson list = OrderedJson::array();
    for (const auto &p : proposals) list.push_back(p.toJson());
    return toCompactText(list);
}

Message messageFromRow(const QSqlQuery &q, const Columns &c) {
    Message m;
    m.id = requiredText(q, c.id, "id");
    m.content = requiredText(q, c.content, "content");
    m.role = enumFromName(messageRoleNames, nameOf(at(q, c.role)), MessageRole::system);
    m.type = enumFromName(messageTypeNames, nameOf(at(q, c.type)), MessageType::text);
    m.timestamp = QDateTime::fromMSecsSinceEpoch(requiredInteger(q, c.timestampMs, "timestamp_ms"));
    m.isTyping = isOne(q, c.isTyping);
    m.toolIsError = isOne(q, c.toolIsError);
    m.agentId = optionalText(at(q, c.agentId));
    m.delegationTargetAgentId = optionalText(at(q, c.delegationTarget));
    m.toolName = optionalText(at(q, c.toolName));
    m.toolInput = optionalText(at(q, c.toolInput));
    m.toolOutput = optionalText(at(q, c.toolOutput));
    if (const QVariant order = at(q, c.orderMs); !order.isNull())
        m.placedAt = QDateTime::fromMSecsSinceEpoch(order.toLongLong());
    if (const QVariant cards = at(q, c.proposals); !cards.isNull())
        m.proposals = proposalsFromText(cards.toString(), m.id);
    return m;
}

// An attachment as stored: the record without its bytes, and for an image
// its preview (none when the image cannot be decoded).
struct StoredAttachment {
    MessageAttachment attachment;  // bytes empty
    QByteArray preview;
    QString previewMediaType;
};

// The size of an image's preview: the shorter side at most kPreviewSide, the
// longer at most three times that, the proportions kept.
QSize previewSize(const QSize &size) {
    const int shorter = std::min(size.width(), size.height());
    const int longer = std::max(size.width(), size.height());
    const double factor = std::min({1.0, double(ChatDatabase::kPreviewSide) / shorter,
                                    3.0 * ChatDatabase::kPreviewSide / longer});
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
                 std::max(1, int(std::lround(size.height() * factor))));
}

// An image small in pixels and in bytes is its own preview; a larger one is
// scaled down and encoded as PNG (with transparency) or JPEG.
void makePreview(StoredAttachment &stored, const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        const QSize target = previewSize(size);
        if (target == size && bytes.size() <= kPreviewKeepBytes && reader.canRead()) {
            stored.preview = bytes;
            stored.previewMediaType = stored.attachment.mediaType;
            return;
        }
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) return;
    if (const QSize target = previewSize(image.size()); target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const bool png = image.hasAlphaChannel();
    QImageWriter writer(&out, png ? "png" : "jpeg");
    if (!png) writer.setQuality(80);
    if (!writer.write(png ? image : image.convertToFormat(QImage::Format_RGB32))) return;
    stored.preview = out.data();
    stored.previewMediaType = png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QList<StoredAttachment> storedAttachments(const QList<MessageAttachment> &attachments) {
    QList<StoredAttachment> out;
    for (const MessageAttachment &a : attachments) {
        StoredAttachment stored{a, {}, {}};
        stored.attachment.bytes.clear();
        if (a.kind == MessageAttachmentKind::image && !a.bytes.isEmpty()) makePreview(stored, a.bytes);
        out.append(std::move(stored));
    }
    return out;
}

void insertAttachments(QSqlDatabase &db, const QString &messageId, const QList<StoredAttachment> &attachments) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM message_attachments WHERE message_id = ?"));
    q.addBindValue(messageId);
    exec(q);
    q.prepare(QStringLiteral("INSERT INTO message_attachments (message_id, position, id, kind, display_name, "
                             "media_type, size_bytes, page_count, preview, preview_media_type) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const StoredAttachment &s = attachments[i];
        const MessageAttachment &a = s.attachment;
        q.addBindValue(messageId);
        q.addBindValue(qint64(i));
        q.addBindValue(a.id.isNull() ? QStringLiteral("") : a.id);
        q.addBindValue(enumName(messageAttachmentKindNames, a.kind));
        q.addBindValue(a.displayName.isNull() ? QStringLiteral("") : a.displayName);
        q.addBindValue(a.mediaType.isNull() ? QStringLiteral("") : a.mediaType);
        q.addBindValue(a.sizeBytes);
        q.addBindValue(a.pageCount ? QVariant(*a.pageCount) : QVariant(QMetaType::fromType<int>()));
        q.addBindValue(s.preview.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(s.preview));
        q.addBindValue(s.preview.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s.previewMediaType));
        exec(q);
    }
}

// The attachments of a session's messages, in order, by message id. An
// attachment row that cannot be read is left out, with a warning.
// `messageIds` given: only the attachments of those messages.
QHash<QString, QList<MessageAttachment>> loadAttachments(const QSqlDatabase &db, const QString &sessionId,
                                                         const QStringList *messageIds = nullptr) {
    QHash<QString, QList<MessageAttachment>> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (messageIds) {
        if (messageIds->isEmpty()) return out;
        QStringList marks;
        marks.fill(QStringLiteral("?"), messageIds->size());
        q.prepare(QStringLiteral("SELECT message_id, id, kind, display_name, media_type, size_bytes, page_count, "
                                 "preview, preview_media_type FROM message_attachments WHERE message_id IN (") +
                  marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY message_id, position"));
        for (const QString &id : *messageIds) q.addBindValue(id);
    } else {
        q.prepare(QStringLiteral("SELECT message_id, id, kind, display_name, media_type, size_bytes, page_count, "
                                 "preview, preview_media_type FROM message_attachments WHERE message_id IN "
                                 "(SELECT id FROM messages WHERE session_id = ?) ORDER BY message_id, position"));
        q.addBindValue(sessionId);
    }
    exec(q);
    while (q.next()) {
        const QString messageId = q.value(0).toString();
        try {
            MessageAttachment a;
            a.id = requiredText(q, 1, "id");
            const QString kind = requiredText(q, 2, "kind");
            const auto known = std::find_if(messageAttachmentKindNames.begin(), messageAttachmentKindNames.end(),
                                            [&](const auto &entry) { return kind == entry.name; });
            if (known == messageAttachmentKindNames.end()) throw std::runtime_error("unknown attachment kind");
            a.kind = known->value;
            a.displayName = requiredText(q, 3, "display_name");
            a.mediaType = requiredText(q, 4, "media_type");
            a.sizeBytes = requiredInteger(q, 5, "size_bytes");
            if (!q.value(6).isNull()) a.pageCount = int(requiredInteger(q, 6, "page_count"));
            if (const QVariant preview = q.value(7); !preview.isNull()) {
                a.bytes = preview.toByteArray();
                if (const QVariant type = q.value(8); !type.isNull()) a.mediaType = type.toString();
            }
            out[messageId].append(std::move(a));
        } catch (const std::exception &e) {
            chatDatabaseLog.warning(QStringLiteral("Unreadable attachment of message ") + messageId + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QString escapeLike(QString text) {
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('%'), QLatin1String("\\%"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return text;
}

// Every trigram of the query, each an FTS5 string, all required. The index
// keeps no positions, so this finds rows that hold the trigrams anywhere;
// LIKE then keeps those that hold the query itself.
QString trigramQuery(const QString &text) {
    const QList<uint> chars = text.toUcs4();
    QStringList terms;
    for (qsizetype i = 0; i + 3 <= chars.size(); ++i) {
        QString term = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + i), 3);
        term.replace(QLatin1Char('"'), QLatin1String("\"\""));
        term = QLatin1Char('"') + term + QLatin1Char('"');
        if (!terms.contains(term)) terms << term;
    }
    return terms.join(QLatin1String(" AND "));
}

void collectHits(QSqlQuery &q, QList<ChatSearchHit> &out) {
    const Columns columns(q.record());
    while (q.next())
        out.append(ChatSearchHit{requiredText(q, columns.sessionId, "session_id"), messageFromRow(q, columns)});
}

// Deletes every message. With the index, the row trigger is set aside and the
// index emptied at once: one trigram delete per row would take minutes at a
// million messages. Run inside a transaction.
void deleteMessages(QSqlQuery &q, bool indexed, bool details) {
    if (details) exec(q, QStringLiteral("DELETE FROM message_attachments"));
    if (!indexed) {
        exec(q, QStringLiteral("DELETE FROM messages"));
        return;
    }
    exec(q, QStringLiteral("DROP TRIGGER messages_fts_delete"));
    exec(q, QStringLiteral("DELETE FROM messages"));
    exec(q, QStringLiteral("INSERT INTO messages_fts(messages_fts) VALUES ('delete-all')"));
    exec(q, QString::fromLatin1(kSearchIndexStatements[kDeleteTrigger]));
}
} // namespace

namespace {
bool hasTable(QSqlQuery &q, const QString &name) {
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"));
    q.addBindValue(name);
    exec(q);
    const bool found = q.next();
    q.finish();
    return found;
}

// Indexes up to `batches` batches of the rows still to index (all when
// negative), each in its own write transaction, then puts the index's own
// triggers and time index in place. Stops early when `stop` is set. Gives
// whether the index is complete. Throws on a database failure.
bool buildSearchIndex(QSqlDatabase &db, int batchRows, int batches, const std::atomic<bool> &stop) {
    QSqlQuery q(db);
    for (int done = 0; batches < 0 || done <= batches; ++done) {
        if (stop.load()) return false;
        // IMMEDIATE: the write lock from the start, so that the rows read are
        // the rows indexed (the app's own connection waits on its busy timeout).
        exec(q, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if (!hasTable(q, QStringLiteral("messages_fts_build"))) {
                exec(q, QStringLiteral("COMMIT"));
                return true;
            }
            exec(q, QStringLiteral("SELECT next_rowid, last_rowid FROM messages_fts_build"));
            if (!q.next()) throw std::runtime_error("the search index build lost its place");
            const qint64 next = q.value(0).toLongLong();
            const qint64 last = q.value(1).toLongLong();
            q.finish();
            if (next > last) {
                // Every row is in: the index's own triggers from now on.
                for (const char *name : {"messages_fts_insert", "messages_fts_delete", "messages_fts_update"})
                    exec(q, QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name)));
                exec(q, QString::fromLatin1(kSearchIndexStatements[0]));
                for (int i = 2; i <= 4; ++i) exec(q, QString::fromLatin1(kSearchIndexStatements[i]));
                // The message-details step left its order index to this point.
                exec(q, QStringLiteral("PRAGMA user_version"));
                const bool details = q.next() && q.value(0).toInt() >= 5;
                q.finish();
                if (details) {
                    exec(q, QString::fromLatin1(kMessageDetailsStatements[kOrderIndex])
                                .replace(QLatin1String("CREATE INDEX "), QLatin1String("CREATE INDEX IF NOT EXISTS ")));
                }
                exec(q, QStringLiteral("DROP TABLE messages_fts_build"));
                exec(q, QStringLiteral("COMMIT"));
                return true;
            }
            if (batches >= 0 && done == batches) {
                exec(q, QStringLiteral("COMMIT"));
                return false;
            }
            q.prepare(QStringLiteral("SELECT rowid FROM messages WHERE rowid >= ? AND rowid <= ? ORDER BY rowid "
                                     "LIMIT 1 OFFSET ?"));
            q.addBindValue(next);
            q.addBindValue(last);
            q.addBindValue(batchRows - 1);
            exec(q);
            const qint64 end = q.next() ? q.value(0).toLongLong() : last;
            q.finish();
            q.prepare(QStringLiteral("INSERT INTO messages_fts(rowid, content) SELECT rowid, content FROM messages "
                                     "WHERE rowid >= ? AND rowid <= ?"));
            q.addBindValue(next);
            q.addBindValue(end);
            exec(q);
            q.prepare(QStringLiteral("UPDATE messages_fts_build SET next_rowid = ?"));
            q.addBindValue(end + 1);
            exec(q);
            exec(q, QStringLiteral("COMMIT"));
        } catch (...) {  // rolled back, then rethrown
            QSqlQuery rollback(db);
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
    return false;
}
} // namespace

QString searchableQuery(const QString &query) {
    QString text = query;
    text.remove(QChar(0));
    return text.trimmed();
}

QList<ChatSearchHit> searchChatMessages(const QSqlDatabase &db, const QString &trimmed, bool indexed) {
    QList<ChatSearchHit> out;
    const QString pattern = QLatin1Char('%') + escapeLike(trimmed) + QLatin1Char('%');
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (indexed) {
        // The newest messages, newest first, stopping at the 100th hit:
        // enough for a common word. The window is every message from the
        // time of the window's oldest one on (a prefix of the result order).
        q.prepare(QStringLiteral("SELECT timestamp_ms FROM messages ORDER BY timestamp_ms DESC LIMIT 1 OFFSET ?"));
        q.addBindValue(kRecentWindow - 1);
        exec(q);
        const bool windowIsEverything = !q.next();
        const qint64 windowStart = windowIsEverything ? 0 : q.value(0).toLongLong();
        q.finish();
        if (!windowIsEverything) {
            q.prepare(QStringLiteral("SELECT * FROM messages WHERE timestamp_ms >= ? AND content LIKE ? ESCAPE '\\' "
                                     "AND is_typing = 0 ORDER BY timestamp_ms DESC, rowid DESC LIMIT ?"));
            q.addBindValue(windowStart);
            q.addBindValue(pattern);
            q.addBindValue(kSearchLimit);
            exec(q);
            collectHits(q, out);
            if (out.size() >= kSearchLimit) return out;
            out.clear();
        }
        // The index narrows the rows; LIKE keeps its exact meaning (the
        // trigrams fold case beyond ASCII, so they find a few more).
        if (!windowIsEverything && trimmed.toUcs4().size() >= 3) {
            q.prepare(QStringLiteral(
                "WITH hits(row_id) AS MATERIALIZED (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?) "
                "SELECT m.* FROM hits CROSS JOIN messages AS m ON m.rowid = hits.row_id "
                "WHERE m.content LIKE ? ESCAPE '\\' AND m.is_typing = 0 "
                "ORDER BY m.timestamp_ms DESC, m.rowid DESC LIMIT ?"));
            q.addBindValue(trigramQuery(trimmed));
            q.addBindValue(pattern);
            q.addBindValue(kSearchLimit);
            exec(q);
            collectHits(q, out);
            return out;
        }
    }
    // Under three characters (no trigram), a small table, or no index: every row.
    q.prepare(QStringLiteral("SELECT * FROM messages WHERE content LIKE ? ESCAPE '\\' AND is_typing = 0 "
                             "ORDER BY timestamp_ms DESC, rowid DESC LIMIT ?"));
    q.addBindValue(pattern);
    q.addBindValue(kSearchLimit);
    exec(q);
    collectHits(q, out);
    return out;
}

bool inChatHistory(const Message &m) {
    if (m.isTyping || m.failed || m.type == MessageType::toolCall) return false;
    return !m.attachments.isEmpty() ||
           std::any_of(m.content.cbegin(), m.content.cend(), [](QChar c) { return !c.isSpace(); });
}

ChatDatabase::ChatDatabase(QString filePath, SearchIndexBuild build)
    : m_path(filePath.isEmpty() ? defaultChatDatabasePath() : std::move(filePath)),
      m_connection(QStringLiteral("corvanell.chat.") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_build(build) {}

ChatDatabase::~ChatDatabase() { closeNow(); }


QCoro::Task<> ChatDatabase::open() {
    if (m_open) co_return;
    m_stopBuild = std::make_shared<std::atomic<bool>>(false);
    chatDatabaseLog.info(QStringLiteral("Opening chat database at ") + m_path);
    try {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            throw std::runtime_error("the SQLite driver is not available");
        makePrivateFolder(QFileInfo(m_path).absolutePath());
        preparePrivateDatabaseFile(m_path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        exec(q, QStringLiteral("PRAGMA journal_mode=WAL"));
        // With WAL this never corrupts the file; a power cut may lose the last commits.
        exec(q, QStringLiteral("PRAGMA synchronous=NORMAL"));
        exec(q, QStringLiteral("PRAGMA user_version"));
        if (!q.next()) throw std::runtime_error("cannot read the schema version");
        const int version = q.value(0).toInt();
        q.finish();
        if (version == 0) {
            inTransaction(db, [&] {
                for (const char *sql : kCreateStatements) exec(q, QString::fromLatin1(sql));
                exec(q, QStringLiteral("PRAGMA user_version = 3"));
            });
        } else if (version < 3) {
            if (version < 2) {
                inTransaction(db, [&] {
                    for (const char *sql : kUpgradeTo2) exec(q, QString::fromLatin1(sql));
                    exec(q, QStringLiteral("PRAGMA user_version = 2"));
                });
            }
            inTransaction(db, [&] {
                exec(q, QString::fromLatin1(kCreateStatements[2]));
                exec(q, QString::fromLatin1(kCreateStatements[3]));
                exec(q, QStringLiteral("PRAGMA user_version = 3"));
            });
        }
        // The index exists from version 4 on; it may still be filling.
        bool indexTable = version >= 4;
        bool building = indexTable && hasTable(q, QStringLiteral("messages_fts_build"));
        if (!indexTable) {
            // The messages are safe without the index: a failure here is
            // rolled back, logged, and tried again at the next start.
            try {
                exec(q, QStringLiteral("SELECT EXISTS (SELECT 1 FROM messages)"));
                const bool empty = q.next() && q.value(0).toInt() == 0;
                q.finish();
                inTransaction(db, [&] {
                    // An empty table is indexed at once; otherwise the rows
                    // are indexed in the background (kIndexBuildStatements).
                    if (empty) {
                        for (const char *sql : kSearchIndexStatements) exec(q, QString::fromLatin1(sql));
                    } else {
                        for (const char *sql : kIndexBuildStatements) exec(q, QString::fromLatin1(sql));
                    }
                    exec(q, QStringLiteral("PRAGMA user_version = 4"));
                });
                indexTable = true;
                building = !empty;
            } catch (const std::exception &e) {
                chatDatabaseLog.error(QStringLiteral("Search index upgrade failed; searching without it"), e);
            }
        }
        m_indexReady->store(indexTable && !building);
        m_details = version >= 5;
        if (indexTable && !m_details) {
            // Likewise: a failure leaves the file at version 4, storing the
            // text of messages only, and the step is tried at the next start.
            try {
                inTransaction(db, [&] {
                    for (int i = 0; i < int(std::size(kMessageDetailsStatements)); ++i) {
                        // While the search index fills, its build also makes the
                        // order index at the end (the load is right without it).
                        if (i == kOrderIndex && building) continue;
                        exec(q, QString::fromLatin1(kMessageDetailsStatements[i]));
                    }
                    exec(q, QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
                });
                m_details = true;
            } catch (const std::exception &e) {
                chatDatabaseLog.error(QStringLiteral("Message details upgrade failed; storing messages without attachments, "
                                         "action cards and places"),
                          e);
            }
        }
        // The record logs' tables (analytics) live in this file too; their
        // own connection also makes them when missing.
        try {
            inTransaction(db, [&] { RecordLog::createTables(q); });
        } catch (const std::exception &e) {
            chatDatabaseLog.error(QStringLiteral("Creating the record log tables failed"), e);
        }
        m_open = true;
        m_indexBuilding = building;
        // The writer's connection opens now, on its thread, not with the
        // first message stored.
        m_writer = std::make_unique<RecordLog>(m_path);
        m_writer->write([](QSqlDatabase &) {});
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("Failed to open chat database"), e);
        closeNow();
    }
    if (m_open && m_indexBuilding && m_build.inBackground) {
        // After the window shows: the build shares the disk with the start.
        QTimer::singleShot(0, [stop = m_stopBuild, self = this] {
            if (!stop->load()) detach(self->continueSearchIndexBuild(-1), "ChatDB", Swallow::Silently);
        });
    }
}

QCoro::Task<bool> ChatDatabase::continueSearchIndexBuild(int batches) {
    if (!m_open || !m_indexBuilding) co_return m_indexReady->load();
    if (m_indexReady->load()) co_return true;
    // One build at a time: a call while one runs waits for it instead.
    if (m_buildRun.isValid() && !m_buildRun.isFinished()) {
        QFuture<bool> running = m_buildRun;
        const bool complete = co_await awaitFuture(std::move(running));
        co_return complete;
    }
    QFuture<bool> future = startInBackground([path = m_path, rows = m_build.batchRows, batches, stop = m_stopBuild,
                                              ready = m_indexReady] {
        const QString name = QStringLiteral("corvanell.chat.index.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        bool complete = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            try {
                if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
                QSqlQuery pragma(db);
                exec(pragma, QStringLiteral("PRAGMA synchronous=NORMAL"));
                complete = buildSearchIndex(db, rows, batches, *stop);
                if (complete) {
                    ready->store(true);
                    chatDatabaseLog.info(QStringLiteral("Search index complete"));
                }
            } catch (const std::exception &e) {
                // Searches go on scanning; the build carries on at the next start.
                chatDatabaseLog.error(QStringLiteral("Search index build failed; searching without it"), e);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return complete;
    });
    m_buildRun = future;
    // Nothing of this object is used past the wait: it may be gone by then.
    const bool complete = co_await awaitFuture(std::move(future));
    co_return complete;
}

namespace {

// Stores one message on `db` (a message with a known id is replaced, its
// attachments and cards included), making image previews first. Throws on a
// database failure.
void insertMessage(QSqlDatabase &db, bool details, const QString &sessionId, const Message &message) {
    const QList<StoredAttachment> attachments =
        details && !message.attachments.isEmpty() ? storedAttachments(message.attachments) : QList<StoredAttachment>();
    QSqlQuery q(db);
    const QString detailColumns = details ? QStringLiteral(", order_ms, proposals") : QString();
    const QString detailValues = details ? QStringLiteral(", ?, ?") : QString();
    const QString detailUpdates =
        details ? QStringLiteral(", order_ms = excluded.order_ms, proposals = excluded.proposals") : QString();
    if (!q.prepare(QStringLiteral("INSERT INTO messages (id, session_id, agent_id, role, type, content, timestamp_ms, "
                                  "is_typing, delegation_target_agent_id, tool_name, tool_input, tool_output, "
                                  "tool_is_error") +
                   detailColumns + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?") + detailValues +
                   QStringLiteral(
                       ") ON CONFLICT(id) DO UPDATE SET session_id = excluded.session_id, agent_id = excluded.agent_id, "
                       "role = excluded.role, type = excluded.type, content = excluded.content, "
                       "timestamp_ms = excluded.timestamp_ms, is_typing = 0, "
                       "delegation_target_agent_id = excluded.delegation_target_agent_id, "
                       "tool_name = excluded.tool_name, tool_input = excluded.tool_input, "
                       "tool_output = excluded.tool_output, tool_is_error = excluded.tool_is_error") +
                   detailUpdates))
        fail(q);
    auto insert = [&] {
        q.addBindValue(message.id);
        q.addBindValue(sessionId);
        q.addBindValue(textOrNull(message.agentId));
        q.addBindValue(enumName(messageRoleNames, message.role));
        q.addBindValue(enumName(messageTypeNames, message.type));
        // An empty QString binds as NULL; tool-call rows and empty replies have no text.
        q.addBindValue(message.content.isNull() ? QStringLiteral("") : message.content);
        q.addBindValue(message.timestamp.toMSecsSinceEpoch());
        q.addBindValue(textOrNull(message.delegationTargetAgentId));
        q.addBindValue(textOrNull(message.toolName));
        q.addBindValue(textOrNull(message.toolInput));
        q.addBindValue(textOrNull(message.toolOutput));
        q.addBindValue(message.toolIsError ? 1 : 0);
        if (details) {
            q.addBindValue(message.placedAt ? QVariant(message.placedAt->toMSecsSinceEpoch())
                                            : QVariant(QMetaType::fromType<qint64>()));
            q.addBindValue(message.proposals.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                       : QVariant(proposalsText(message.proposals)));
        }
        exec(q);
        q.finish();
    };
    if (attachments.isEmpty()) {
        // A replaced message's attachments go with it (the trigger).
        insert();
    } else {
        inTransaction(db, [&] {
            insert();
            insertAttachments(db, message.id, attachments);
        });
    }
}

} // namespace

QCoro::Task<> ChatDatabase::appendMessage(QString sessionId, Message message) {
    if (!m_open || message.isTyping) co_return;
    // Handed to the writer now, before this call first waits: messages land
    // in the order they were handed over, also when nobody awaits a store.
    // Nothing of this object is used past the wait.
    auto work = [sessionId, message = std::move(message), details = m_details](QSqlDatabase &db) {
        insertMessage(db, details, sessionId, message);
        return true;
    };
    try {
        co_await m_writer->run(std::move(work));
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("appendMessage failed for ") + sessionId, e);
    }
}

QCoro::Task<QList<Message>> ChatDatabase::loadMessages(QString sessionId) {
    QList<Message> out;
    if (!m_open) co_return out;
    try {
        const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Rows of one place keep the order they were first stored in: the
        // tool calls of a turn come before its reply, stored after them.
        q.prepare(m_details ? QStringLiteral("SELECT * FROM messages WHERE session_id = ? AND is_typing = 0 "
                                             "ORDER BY coalesce(order_ms, timestamp_ms) ASC, rowid ASC")
                            : QStringLiteral("SELECT * FROM messages WHERE session_id = ? AND is_typing = 0 "
                                             "ORDER BY timestamp_ms ASC, rowid ASC"));
        q.addBindValue(sessionId);
        exec(q);
        const Columns columns(q.record());
        while (q.next()) out.append(messageFromRow(q, columns));
        q.finish();
        if (m_details && !out.isEmpty()) {
            QHash<QString, QList<MessageAttachment>> attachments = loadAttachments(db, sessionId);
            if (!attachments.isEmpty())
                for (Message &m : out)
                    if (const auto it = attachments.find(m.id); it != attachments.end()) m.attachments = std::move(*it);
        }
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("loadMessages failed for ") + sessionId, e);
        out.clear();
    }
    co_return out;
}

namespace {

// A read-only connection of one pool task to the file, closed with it.
class PageConnection {
public:
    explicit PageConnection(const QString &path)
        : m_name(QStringLiteral("corvanell.chat.page.") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
        if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    }
    ~PageConnection() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// The place a row sorts by: with places kept, `order_ms` when set.
QString placeColumn(bool details) {
    return details ? QStringLiteral("coalesce(order_ms, timestamp_ms)") : QStringLiteral("timestamp_ms");
}

// "… AND (place, rowid) < (?, ?)" for rows before `before`.
QString beforeClause(bool details, const std::optional<ChatMessagePosition> &before) {
    if (!before) return {};
    const QString place = placeColumn(details);
    return QStringLiteral(" AND (") + place + QStringLiteral(" < ? OR (") + place +
           QStringLiteral(" = ? AND rowid < ?))");
}

void bindBefore(QSqlQuery &q, const std::optional<ChatMessagePosition> &before) {
    if (!before) return;
    q.addBindValue(before->placeMs);
    q.addBindValue(before->placeMs);
    q.addBindValue(before->rowid);
}

ChatMessagePage readMessagePage(const QSqlDatabase &db, bool details, const QString &sessionId, int limit,
                                const std::optional<ChatMessagePosition> &before) {
    ChatMessagePage page;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One more than asked: whether older messages exist.
    q.prepare(QStringLiteral("SELECT *, rowid AS row_position, ") + placeColumn(details) +
              QStringLiteral(" AS place_position FROM messages WHERE session_id = ? AND is_typing = 0") +
              beforeClause(details, before) + QStringLiteral(" ORDER BY ") + placeColumn(details) +
              QStringLiteral(" DESC, rowid DESC LIMIT ?"));
    q.addBindValue(sessionId);
    bindBefore(q, before);
    q.addBindValue(limit + 1);
    exec(q);
    const Columns columns(q.record());
    const int rowColumn = q.record().indexOf(QStringLiteral("row_position"));
    const int placeColumnIndex = q.record().indexOf(QStringLiteral("place_position"));
    QList<Message> newestFirst;
    while (q.next()) {
        if (newestFirst.size() == limit) {
            page.hasOlder = true;
            break;
        }
        newestFirst.append(messageFromRow(q, columns));
        page.oldest = ChatMessagePosition{q.value(placeColumnIndex).toLongLong(), q.value(rowColumn).toLongLong()};
    }
    q.finish();
    page.messages.reserve(newestFirst.size());
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) page.messages.append(std::move(*it));
    if (details && !page.messages.isEmpty()) {
        QStringList ids;
        for (const Message &m : std::as_const(page.messages)) ids << m.id;
        QHash<QString, QList<MessageAttachment>> attachments = loadAttachments(db, sessionId, &ids);
        for (Message &m : page.messages)
            if (const auto it = attachments.find(m.id); it != attachments.end()) m.attachments = std::move(*it);
    }
    return page;
}

// The white space of `inChatHistory`: every character `QChar::isSpace`
// takes, for SQLite's trim (which reads it as a set of characters).
const QString &historyBlanks() {
    static const QString blanks = [] {
        QString out;
        for (char32_t c = 1; c <= 0xFFFF; ++c)
            if (QChar(char16_t(c)).isSpace()) out += QChar(char16_t(c));
        return out;
    }();
    return blanks;
}

// "… AND …" keeping the rows `inChatHistory` takes (typing rows are left
// out by every read); binds with `bindHistory`.
QString historyClause(bool details) {
    return QStringLiteral(" AND type IS NOT ? AND (trim(content, ?) <> ''") +
           (details ? QStringLiteral(" OR EXISTS (SELECT 1 FROM message_attachments a WHERE a.message_id = "
                                     "messages.id))")
                    : QStringLiteral(")"));
}

void bindHistory(QSqlQuery &q) {
    q.addBindValue(enumName(messageTypeNames, MessageType::toolCall));
    q.addBindValue(historyBlanks());
}

// The count and the head of `readMessagesBefore`, inside the caller's read
// transaction.
ChatMessagesBefore countBefore(QSqlDatabase &db, bool details, const QString &sessionId,
                               const std::optional<ChatMessagePosition> &before, int headSize) {
    ChatMessagesBefore out;
    const QString where = QStringLiteral(" FROM messages WHERE session_id = ? AND is_typing = 0") +
                          beforeClause(details, before) + historyClause(details);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT count(*)") + where);
    q.addBindValue(sessionId);
    bindBefore(q, before);
    bindHistory(q);
    exec(q);
    if (q.next()) out.counted = q.value(0).toLongLong();
    q.finish();
    if (out.counted == 0 || headSize <= 0) return out;
    q.prepare(QStringLiteral("SELECT *") + where + QStringLiteral(" ORDER BY ") + placeColumn(details) +
              QStringLiteral(" ASC, rowid ASC LIMIT ?"));
    q.addBindValue(sessionId);
    bindBefore(q, before);
    bindHistory(q);
    q.addBindValue(headSize);
    exec(q);
    const Columns columns(q.record());
    while (q.next()) out.head.append(messageFromRow(q, columns));
    q.finish();
    if (details && !out.head.isEmpty()) {
        QStringList ids;
        for (const Message &m : std::as_const(out.head)) ids << m.id;
        QHash<QString, QList<MessageAttachment>> attachments = loadAttachments(db, sessionId, &ids);
        for (Message &m : out.head) m.attachments = attachments.value(m.id);
    }
    return out;
}

ChatMessagesBefore readMessagesBefore(const QSqlDatabase &connection, bool details, const QString &sessionId,
                                      const std::optional<ChatMessagePosition> &before, int headSize) {
    ChatMessagesBefore out;
    QSqlDatabase db = connection;
    // The count and the head from one snapshot of the file: a message stored
    // between the two never makes them disagree.
    inTransaction(db, [&] { out = countBefore(db, details, sessionId, before, headSize); });
    return out;
}

ChatMessagePage readConversationEnd(const QSqlDatabase &connection, bool details, const QString &sessionId,
                                   int limit, qsizetype historyWanted) {
    ChatMessagePage out;
    QSqlDatabase db = connection;
    // The pages from one snapshot: a message stored meanwhile is in all of
    // them or in none.
    inTransaction(db, [&] {
        ChatMessagePage page = readMessagePage(db, details, sessionId, limit, std::nullopt);
        qsizetype counted = std::count_if(page.messages.cbegin(), page.messages.cend(), inChatHistory);
        while (page.hasOlder && page.oldest && counted < historyWanted) {
            ChatMessagePage older = readMessagePage(db, details, sessionId, limit, page.oldest);
            counted += std::count_if(older.messages.cbegin(), older.messages.cend(), inChatHistory);
            older.messages.append(page.messages);
            page.messages = std::move(older.messages);
            if (older.oldest) page.oldest = older.oldest;
            page.hasOlder = older.hasOlder && older.oldest;
        }
        out = std::move(page);
    });
    return out;
}

} // namespace

QCoro::Task<ChatMessagePage> ChatDatabase::loadMessagePage(QString sessionId, int limit,
                                                           std::optional<ChatMessagePosition> before) {
    if (!m_open || limit <= 0) co_return ChatMessagePage{};
    const QString path = m_path;
    const bool details = m_details;
    // Named, not a temporary of the awaited expression: GCC 12 destroys
    // such temporaries twice.
    auto work = [path, details, sessionId, limit, before] {
        PageConnection connection(path);
        return readMessagePage(connection.db(), details, sessionId, limit, before);
    };
    try {
        ChatMessagePage page = co_await runInBackground(std::move(work));
        co_return page;
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("loadMessagePage failed for ") + sessionId, e);
    }
    co_return ChatMessagePage{};
}

QCoro::Task<ChatMessagesBefore> ChatDatabase::countMessagesBefore(QString sessionId,
                                                                  std::optional<ChatMessagePosition> before,
                                                                  int headSize) {
    if (!m_open) co_return ChatMessagesBefore{};
    const QString path = m_path;
    const bool details = m_details;
    auto work = [path, details, sessionId, before, headSize] {
        PageConnection connection(path);
        return readMessagesBefore(connection.db(), details, sessionId, before, headSize);
    };
    try {
        ChatMessagesBefore found = co_await runInBackground(std::move(work));
        co_return found;
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("countMessagesBefore failed for ") + sessionId, e);
    }
    co_return ChatMessagesBefore{};
}

QCoro::Task<ChatMessagePage> ChatDatabase::loadConversationEnd(QString sessionId, int limit,
                                                               qsizetype historyWanted) {
    if (!m_open || limit <= 0) co_return ChatMessagePage{};
    const QString path = m_path;
    const bool details = m_details;
    auto work = [path, details, sessionId, limit, historyWanted] {
        PageConnection connection(path);
        return readConversationEnd(connection.db(), details, sessionId, limit, historyWanted);
    };
    try {
        ChatMessagePage end = co_await runInBackground(std::move(work));
        co_return end;
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("loadConversationEnd failed for ") + sessionId, e);
    }
    co_return ChatMessagePage{};
}

QCoro::Task<QList<ChatSearchHit>> ChatDatabase::searchMessages(QString query) {
    QList<ChatSearchHit> out;
    if (!m_open) co_return out;
    const QString trimmed = searchableQuery(query);
    if (trimmed.isEmpty()) co_return out;
    if (!m_reader) m_reader = std::make_shared<ChatSearchReader>(m_path, m_indexReady);
    // The frame holds the reader, not this database, across the wait.
    const std::shared_ptr<ChatSearchReader> reader = m_reader;
    out = co_await reader->search(trimmed);
    co_return out;
}

QCoro::Task<> ChatDatabase::deleteAll() {
    if (!m_open) co_return;
    // On the writer, after the messages handed to it before.
    auto work = [indexReady = m_indexReady, details = m_details](QSqlDatabase &db) {
        QSqlQuery q(db);
        inTransaction(db, [&] { deleteMessages(q, indexReady->load(), details); });
        return true;
    };
    try {
        co_await m_writer->run(std::move(work));
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("deleteAll failed"), e);
    }
}

QCoro::Task<bool> ChatDatabase::wipeForUserSwitch() {
    if (!m_open) co_return true;
    // On the writer, after the messages handed to it before: none of them
    // lands after the wipe.
    auto work = [indexReady = m_indexReady, details = m_details](QSqlDatabase &db) {
        QSqlQuery q(db);
        // The deleted text is overwritten in the file, and the journal that
        // still holds it is folded in and emptied: nothing of the previous
        // user stays readable on disk while the next one is signed in.
        exec(q, QStringLiteral("PRAGMA secure_delete=ON"));
        try {
            // Records still queued on a log's thread would land after the wipe.
            RecordLog::dropQueuedWrites();
            inTransaction(db, [&] {
                deleteMessages(q, indexReady->load(), details);
                exec(q, QStringLiteral("DELETE FROM pending_turns"));
                RecordLog::createTables(q);
                RecordLog::deleteAll(q);
            });
        } catch (...) {  // the writer's connection goes on without it
            q.exec(QStringLiteral("PRAGMA secure_delete=OFF"));
            throw;
        }
        exec(q, QStringLiteral("PRAGMA secure_delete=OFF"));
        truncateJournal(q, chatDatabaseLog, "chat database");
        return true;
    };
    try {
        co_await m_writer->run(std::move(work));
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("wipeForUserSwitch failed"), e);
        co_return false;
    }
    co_return true;
}

QCoro::Task<qint64> ChatDatabase::enqueuePendingTurn(QString agentId, QString content, QString role,
                                                     QDateTime timestamp, std::optional<QString> turnId) {
    if (!m_open) co_return -1;
    // On the writer, in order with the messages handed over before (a turn
    // queues its text right after handing over the message): the caller's
    // thread neither writes nor waits for the writer to let go of the file.
    auto work = [agentId = std::move(agentId), role = std::move(role), content = std::move(content),
                 turnId = textOrNull(turnId), timestampMs = timestamp.toMSecsSinceEpoch(),
                 enqueuedAtMs = QDateTime::currentMSecsSinceEpoch()](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO pending_turns (agent_id, role, content, turn_id, timestamp_ms, "
                                 "enqueued_at_ms) VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(agentId);
        q.addBindValue(role);
        q.addBindValue(content);
        q.addBindValue(turnId);
        q.addBindValue(timestampMs);
        q.addBindValue(enqueuedAtMs);
        exec(q);
        return q.lastInsertId().toLongLong();
    };
    qint64 id = -1;
    try {
        id = co_await m_writer->run(std::move(work));
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("enqueuePendingTurn failed"), e);
    }
    co_return id;
}

QCoro::Task<QList<PendingTurn>> ChatDatabase::loadPendingTurns() {
    QList<PendingTurn> out;
    if (!m_open) co_return out;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        exec(q, QStringLiteral("SELECT id, agent_id, role, content, turn_id, timestamp_ms FROM pending_turns "
                               "ORDER BY enqueued_at_ms ASC, id ASC LIMIT 25"));
        const Columns c(q.record());
        while (q.next()) {
            PendingTurn t;
            t.id = requiredInteger(q, c.id, "id");
            t.agentId = requiredText(q, c.agentId, "agent_id");
            t.role = requiredText(q, c.role, "role");
            t.content = requiredText(q, c.content, "content");
            t.turnId = optionalText(at(q, c.turnId));
            t.timestamp = QDateTime::fromMSecsSinceEpoch(requiredInteger(q, c.timestampMs, "timestamp_ms"), Qt::UTC);
            out.append(std::move(t));
        }
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("loadPendingTurns failed"), e);
        out.clear();
    }
    co_return out;
}

QCoro::Task<> ChatDatabase::incrementPendingTurnAttempts(qint64 id) {
    if (!m_open) co_return;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral("UPDATE pending_turns SET attempts = attempts + 1 WHERE id = ?"));
        q.addBindValue(id);
        exec(q);
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("incrementPendingTurnAttempts failed"), e);
    }
}

QCoro::Task<> ChatDatabase::deletePendingTurn(qint64 id) {
    if (!m_open) co_return;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral("DELETE FROM pending_turns WHERE id = ?"));
        q.addBindValue(id);
        exec(q);
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("deletePendingTurn failed"), e);
    }
}

QCoro::Task<bool> ChatDatabase::deletePendingTurnsOf(QString agentId) {
    if (!m_open) co_return true;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral("DELETE FROM pending_turns WHERE agent_id = ?"));
        q.addBindValue(agentId);
        exec(q);
        co_return true;
    } catch (const std::exception &e) {
        chatDatabaseLog.error(QStringLiteral("deletePendingTurnsOf failed"), e);
    }
    co_return false;
}

QCoro::Task<> ChatDatabase::close() {
    closeNow();
    co_return;
}

void ChatDatabase::closeNow() {
    m_open = false;
    // A build under way stops after its batch (the next start carries on).
    m_stopBuild->store(true);
    if (m_buildRun.isValid()) m_buildRun.waitForFinished();
    // Messages handed to the writer are stored before it closes.
    m_writer.reset();
    m_reader.reset();  // a search under way keeps its reader until it ends
    if (!QSqlDatabase::contains(m_connection)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

} // namespace corvanell
