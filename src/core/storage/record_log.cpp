/*
 * Keeps JSON records as rows in SQLite tables and does the work on one dedicated thread. `post`
 * queues a callable to a worker object on that thread and hands it the connection, which is opened
 * on first use and kept. `write` adds a wipe check and logging on top, while `append`, `read` and
 * `importOnce` act on the connection passed in, so they belong inside posted work. A wipe must
 * call `dropQueuedWrites` before emptying the tables, because a process-wide counter decides which
 * queued writes still run.
 */
#include "core/storage/record_log.h"

#include "core/storage/private_files.h"
#include "core/storage/sql_query.h"
#include "core/storage/sql_transaction.h"
#include "core/storage/storage_log.h"
#include "core/utils/logger.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace corvanell {

namespace {
const AppLogger recordLogLog(lcStorage, "RecordLog");

using sql_query::exec;
using sql_query::fail;

// SQL cannot bind a table name, so names are pasted into the statements; this check lets only
// those from `tables()` through and throws otherwise.
void checkTable(const QString &table) {
    if (!RecordLog::tables().contains(table)) throw std::invalid_argument("not a record log table: " + table.toStdString());
}

void insertAll(QSqlDatabase &db, const QString &table, const QList<QByteArray> &records) {
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO %1 (record) VALUES (?)").arg(table))) fail(q);
    for (const QByteArray &record : records) {
        q.bindValue(0, QString::fromUtf8(record));
        exec(q);
    }
}
} // namespace

const QStringList &RecordLog::tables() {
    // The usage log and the routing log of the analytics screen.
    static const QStringList names{QStringLiteral("usage_records"), QStringLiteral("routing_records")};
    return names;
}

void RecordLog::createTables(QSqlQuery &q) {
    for (const QString &table : tables())
        exec(q, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "record TEXT NOT NULL)")
                    .arg(table));
    exec(q, QStringLiteral("CREATE TABLE IF NOT EXISTS record_log_imports (source TEXT PRIMARY KEY)"));
}

void RecordLog::deleteAll(QSqlQuery &q) {
    for (const QString &table : tables()) exec(q, QStringLiteral("DELETE FROM %1").arg(table));
    // With the marks gone too, a source imported before the wipe can be imported again.
    exec(q, QStringLiteral("DELETE FROM record_log_imports"));
}

struct RecordLog::Connection {
    QString path;
    // Qt registers connections by name for the whole process, and adding a name again replaces the
    // earlier one, so each log gets a unique name.
    QString name = QStringLiteral("corvanell.records.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool opened = false;

    QSqlDatabase open() {
        if (opened) return QSqlDatabase::database(name, false);
        makePrivateFolder(QFileInfo(path).absolutePath());
        preparePrivateDatabaseFile(path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            const std::string error = db.lastError().text().toStdString();
            close();
            throw std::runtime_error(error);
        }
        QSqlQuery q(db);
        exec(q, QStringLiteral("PRAGMA journal_mode=WAL"));
        // In WAL mode this syncs at checkpoints, not at every commit: a power cut may lose the
        // latest commits but leaves the file consistent.
        exec(q, QStringLiteral("PRAGMA synchronous=NORMAL"));
        inTransaction(db, [&] { createTables(q); });
        opened = true;
        return db;
    }

    void close() {
        opened = false;
        if (!QSqlDatabase::contains(name)) return;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

RecordLog::RecordLog(QString filePath) : m_worker(new QObject), m_connection(std::make_shared<Connection>()) {
    m_connection->path = std::move(filePath);
    m_thread.setObjectName(QStringLiteral("record-log"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

// The blocking call queues behind earlier work and closes the connection on the thread that used
// it. Destroying the log from that same thread would deadlock here.
RecordLog::~RecordLog() {
    // Work already queued runs first (writes reach the file).
    QMetaObject::invokeMethod(m_worker, [connection = m_connection] { connection->close(); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void RecordLog::post(std::function<void(QSqlDatabase &)> work) {
    QMetaObject::invokeMethod(
        m_worker,
        [connection = m_connection, work = std::move(work)] {
            QSqlDatabase db;
            try {
                db = connection->open();
            } catch (const std::exception &e) {
                recordLogLog.error(QStringLiteral("Cannot open the record log"), e);
                // The work still runs, on a closed connection: its first
                // statement fails and the caller gets that failure.
            }
            // Outside the try: callables from `run` and `write` catch what their work throws, as
            // an exception must not escape into the thread's event loop.
            work(db);
        },
        Qt::QueuedConnection);
}

namespace {
// Counts the wipes; a write runs only in the count it was handed over in.
// Held while a write runs, so a wipe waits for it and then deletes it.
QMutex writeEpochMutex;
quint64 writeEpoch = 0;
} // namespace

void RecordLog::dropQueuedWrites() {
    const QMutexLocker lock(&writeEpochMutex);
    ++writeEpoch;
}

void RecordLog::write(std::function<void(QSqlDatabase &)> work) {
    quint64 epoch = 0;
    {
        const QMutexLocker lock(&writeEpochMutex);
        epoch = writeEpoch;
    }
    post([work = std::move(work), epoch](QSqlDatabase &db) {
        // Held until the work ends; QMutex is not recursive, so work calling `write` or
        // `dropQueuedWrites` itself would deadlock.
        const QMutexLocker lock(&writeEpochMutex);
        // A write handed over at epoch 0 finds 1 here after one wipe and is dropped; one handed
        // over after that wipe carries 1 and runs.
        if (epoch != writeEpoch) {
            recordLogLog.info(QStringLiteral("A write queued before a wipe was dropped"));
            return;
        }
        try {
            work(db);
        } catch (const std::exception &e) {  // nobody waits for it: logged
            recordLogLog.error(QStringLiteral("Writing to the record log failed"), e);
        }
    });
}

void RecordLog::append(QSqlDatabase &db, const QString &table, const QList<QByteArray> &records, qsizetype keepNewest) {
    checkTable(table);
    inTransaction(db, [&] {
        insertAll(db, table, records);
        if (keepNewest > 0) {
            QSqlQuery q(db);
            // With ids 1 to 5 and `keepNewest` 3, offset 2 in descending order lands on id 3, so 1
            // and 2 go. With fewer rows than `keepNewest` the subquery gives NULL, the comparison
            // is never true and nothing is deleted.
            if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE id < (SELECT id FROM %1 ORDER BY id DESC LIMIT 1 OFFSET ?)")
                               .arg(table)))
                fail(q);
            q.addBindValue(keepNewest - 1);
            exec(q);
        }
    });
}

QList<QByteArray> RecordLog::read(QSqlDatabase &db, const QString &table, qsizetype newest) {
    checkTable(table);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (newest > 0) {
        // The inner query picks the newest rows and the outer one restores writing order: ids 1 to
        // 5 with `newest` 2 give 4, then 5.
        if (!q.prepare(QStringLiteral("SELECT record FROM (SELECT id, record FROM %1 ORDER BY id DESC LIMIT ?) ORDER BY id")
                           .arg(table)))
            fail(q);
        q.addBindValue(newest);
    } else if (!q.prepare(QStringLiteral("SELECT record FROM %1 ORDER BY id").arg(table))) {
        fail(q);
    }
    exec(q);
    QList<QByteArray> out;
    while (q.next()) out.append(q.value(0).toString().toUtf8());
    return out;
}

bool RecordLog::importOnce(QSqlDatabase &db, const QString &table, const QString &source, const QString &jsonArrayText) {
    checkTable(table);
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT 1 FROM record_log_imports WHERE source = ?"))) fail(q);
    q.addBindValue(source);
    exec(q);
    if (q.next()) return false;
    q.finish();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(jsonArrayText.toUtf8(), &error);
    QList<QByteArray> records;
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        // Unreadable, it read as empty before; it is noted as imported so it is not tried again.
        recordLogLog.warning(QStringLiteral("Unreadable list in ") + source + QStringLiteral(", imported as empty"));
    } else {
        const QJsonArray array = doc.array();
        records.reserve(array.size());
        for (const auto &element : array) {
            if (element.isObject()) records.append(QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact));
        }
    }
    inTransaction(db, [&] {
        insertAll(db, table, records);
        QSqlQuery mark(db);
        if (!mark.prepare(QStringLiteral("INSERT INTO record_log_imports (source) VALUES (?)"))) fail(mark);
        mark.addBindValue(source);
        exec(mark);
    });
    // True also when the text was unreadable and added no rows, because the source was marked all
    // the same.
    return true;
}

} // namespace corvanell
