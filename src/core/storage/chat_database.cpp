#include "core/storage/chat_database.h"

#include "core/utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUuid>
#include <stdexcept>

namespace corvanell {

namespace {
const AppLogger log("ChatDB");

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

QString defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("corvanell_chat.db"));
}

[[noreturn]] void fail(const QSqlQuery &q) { throw std::runtime_error(q.lastError().text().toStdString()); }

void exec(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql)) fail(q);
}
void exec(QSqlQuery &q) {
    if (!q.exec()) fail(q);
}

// Runs `steps` in one transaction that is rolled back on any failure.
template <class Fn>
void inTransaction(QSqlDatabase &db, Fn steps) {
    if (!db.transaction()) throw std::runtime_error(db.lastError().text().toStdString());
    try {
        steps();
        if (!db.commit()) throw std::runtime_error(db.lastError().text().toStdString());
    } catch (...) {
        db.rollback();
        throw;
    }
}

QVariant textOrNull(const std::optional<QString> &s) {
    return s ? QVariant(*s) : QVariant(QMetaType::fromType<QString>());
}

std::optional<QString> optionalText(const QVariant &v) {
    if (v.isNull()) return std::nullopt;
    return v.toString();
}

QString requiredText(const QSqlRecord &r, const char *column) {
    const QVariant v = r.value(QLatin1String(column));
    if (v.isNull() || v.typeId() != QMetaType::QString)
        throw std::runtime_error(std::string("column ") + column + " is not text");
    return v.toString();
}

qint64 requiredInteger(const QSqlRecord &r, const char *column) {
    const QVariant v = r.value(QLatin1String(column));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (v.isNull() || !ok || v.typeId() == QMetaType::QString) throw std::runtime_error(std::string("column ") + column + " is not an integer");
    return n;
}

bool isOne(const QSqlRecord &r, const char *column) {
    const QVariant v = r.value(QLatin1String(column));
    return !v.isNull() && v.typeId() != QMetaType::QString && v.toLongLong() == 1;
}

// A stored enumeration name; anything but text reads as no name.
QJsonValue nameOf(const QVariant &v) {
    if (v.isNull() || v.typeId() != QMetaType::QString) return QJsonValue();
    return QJsonValue(v.toString());
}

Message messageFromRow(const QSqlRecord &r) {
    Message m;
    m.id = requiredText(r, "id");
    m.content = requiredText(r, "content");
    m.role = enumFromName(messageRoleNames, nameOf(r.value(QStringLiteral("role"))), MessageRole::system);
    m.type = enumFromName(messageTypeNames, nameOf(r.value(QStringLiteral("type"))), MessageType::text);
    m.timestamp = QDateTime::fromMSecsSinceEpoch(requiredInteger(r, "timestamp_ms"));
    m.isTyping = isOne(r, "is_typing");
    m.toolIsError = isOne(r, "tool_is_error");
    m.agentId = optionalText(r.value(QStringLiteral("agent_id")));
    m.delegationTargetAgentId = optionalText(r.value(QStringLiteral("delegation_target_agent_id")));
    m.toolName = optionalText(r.value(QStringLiteral("tool_name")));
    m.toolInput = optionalText(r.value(QStringLiteral("tool_input")));
    m.toolOutput = optionalText(r.value(QStringLiteral("tool_output")));
    return m;
}

QString escapeLike(QString text) {
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('%'), QLatin1String("\\%"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return text;
}
} // namespace

ChatDatabase::ChatDatabase(QString filePath)
    : m_path(filePath.isEmpty() ? defaultPath() : std::move(filePath)),
      m_connection(QStringLiteral("corvanell.chat.") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

ChatDatabase::~ChatDatabase() { closeNow(); }

QCoro::Task<> ChatDatabase::open() {
    if (m_open) co_return;
    log.info(QStringLiteral("Opening chat database at ") + m_path);
    try {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            throw std::runtime_error("the SQLite driver is not available");
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        exec(q, QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(q, QStringLiteral("PRAGMA user_version"));
        if (!q.next()) throw std::runtime_error("cannot read the schema version");
        const int version = q.value(0).toInt();
        q.finish();
        const QString setVersion = QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion);
        if (version == 0) {
            inTransaction(db, [&] {
                for (const char *sql : kCreateStatements) exec(q, QString::fromLatin1(sql));
                exec(q, setVersion);
            });
        } else if (version < schemaVersion) {
            if (version < 2) {
                inTransaction(db, [&] {
                    for (const char *sql : kUpgradeTo2) exec(q, QString::fromLatin1(sql));
                    exec(q, QStringLiteral("PRAGMA user_version = 2"));
                });
            }
            inTransaction(db, [&] {
                exec(q, QString::fromLatin1(kCreateStatements[2]));
                exec(q, QString::fromLatin1(kCreateStatements[3]));
                exec(q, setVersion);
            });
        }
        m_open = true;
    } catch (const std::exception &e) {
        log.error(QStringLiteral("Failed to open chat database"), e);
        closeNow();
    }
}

QCoro::Task<> ChatDatabase::appendMessage(QString sessionId, Message message) {
    if (!m_open || message.isTyping) co_return;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO messages (id, session_id, agent_id, role, type, content, timestamp_ms, is_typing, "
            "delegation_target_agent_id, tool_name, tool_input, tool_output, tool_is_error) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"));
        q.addBindValue(message.id);
        q.addBindValue(sessionId);
        q.addBindValue(textOrNull(message.agentId));
        q.addBindValue(enumName(messageRoleNames, message.role));
        q.addBindValue(enumName(messageTypeNames, message.type));
        q.addBindValue(message.content);
        q.addBindValue(message.timestamp.toMSecsSinceEpoch());
        q.addBindValue(textOrNull(message.delegationTargetAgentId));
        q.addBindValue(textOrNull(message.toolName));
        q.addBindValue(textOrNull(message.toolInput));
        q.addBindValue(textOrNull(message.toolOutput));
        q.addBindValue(message.toolIsError ? 1 : 0);
        exec(q);
    } catch (const std::exception &e) {
        log.error(QStringLiteral("appendMessage failed for ") + sessionId, e);
    }
}

QCoro::Task<QList<Message>> ChatDatabase::loadMessages(QString sessionId) {
    QList<Message> out;
    if (!m_open) co_return out;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT * FROM messages WHERE session_id = ? AND is_typing = 0 ORDER BY timestamp_ms ASC"));
        q.addBindValue(sessionId);
        exec(q);
        while (q.next()) out.append(messageFromRow(q.record()));
    } catch (const std::exception &e) {
        log.error(QStringLiteral("loadMessages failed for ") + sessionId, e);
        out.clear();
    }
    co_return out;
}

QCoro::Task<QList<ChatSearchHit>> ChatDatabase::searchMessages(QString query) {
    QList<ChatSearchHit> out;
    if (!m_open) co_return out;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) co_return out;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT * FROM messages WHERE content LIKE ? ESCAPE '\\' AND is_typing = 0 "
                                 "ORDER BY timestamp_ms DESC LIMIT ?"));
        q.addBindValue(QLatin1Char('%') + escapeLike(trimmed) + QLatin1Char('%'));
        q.addBindValue(100);
        exec(q);
        while (q.next()) {
            const QSqlRecord r = q.record();
            out.append(ChatSearchHit{requiredText(r, "session_id"), messageFromRow(r)});
        }
    } catch (const std::exception &e) {
        log.error(QStringLiteral("searchMessages failed"), e);
        out.clear();
    }
    co_return out;
}

QCoro::Task<> ChatDatabase::deleteAll() {
    if (!m_open) co_return;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        exec(q, QStringLiteral("DELETE FROM messages"));
    } catch (const std::exception &e) {
        log.error(QStringLiteral("deleteAll failed"), e);
    }
}

QCoro::Task<> ChatDatabase::wipeForUserSwitch() {
    if (!m_open) co_return;
    try {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        inTransaction(db, [&] {
            exec(q, QStringLiteral("DELETE FROM messages"));
            exec(q, QStringLiteral("DELETE FROM pending_turns"));
        });
    } catch (const std::exception &e) {
        log.error(QStringLiteral("wipeForUserSwitch failed"), e);
    }
}

QCoro::Task<qint64> ChatDatabase::enqueuePendingTurn(QString agentId, QString content, QString role,
                                                     QDateTime timestamp, std::optional<QString> turnId) {
    if (!m_open) co_return -1;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral("INSERT INTO pending_turns (agent_id, role, content, turn_id, timestamp_ms, "
                                 "enqueued_at_ms) VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(agentId);
        q.addBindValue(role);
        q.addBindValue(content);
        q.addBindValue(textOrNull(turnId));
        q.addBindValue(timestamp.toMSecsSinceEpoch());
        q.addBindValue(QDateTime::currentMSecsSinceEpoch());
        exec(q);
        co_return q.lastInsertId().toLongLong();
    } catch (const std::exception &e) {
        log.error(QStringLiteral("enqueuePendingTurn failed"), e);
    }
    co_return -1;
}

QCoro::Task<QList<PendingTurn>> ChatDatabase::loadPendingTurns() {
    QList<PendingTurn> out;
    if (!m_open) co_return out;
    try {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        exec(q, QStringLiteral("SELECT id, agent_id, role, content, turn_id, timestamp_ms FROM pending_turns "
                               "ORDER BY enqueued_at_ms ASC, id ASC LIMIT 25"));
        while (q.next()) {
            const QSqlRecord r = q.record();
            PendingTurn t;
            t.id = requiredInteger(r, "id");
            t.agentId = requiredText(r, "agent_id");
            t.role = requiredText(r, "role");
            t.content = requiredText(r, "content");
            t.turnId = optionalText(r.value(QStringLiteral("turn_id")));
            t.timestamp = QDateTime::fromMSecsSinceEpoch(requiredInteger(r, "timestamp_ms"), Qt::UTC);
            out.append(std::move(t));
        }
    } catch (const std::exception &e) {
        log.error(QStringLiteral("loadPendingTurns failed"), e);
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
        log.error(QStringLiteral("incrementPendingTurnAttempts failed"), e);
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
        log.error(QStringLiteral("deletePendingTurn failed"), e);
    }
}

QCoro::Task<> ChatDatabase::close() {
    closeNow();
    co_return;
}

void ChatDatabase::closeNow() {
    m_open = false;
    if (!QSqlDatabase::contains(m_connection)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

} // namespace corvanell
