/*
 * Runs chat searches away from the caller's thread by posting each one to a worker object's event
 * loop and handing the hits back through a promise. Connection holds the path, the index flag and
 * the Qt connection's name; every queued call shares ownership of it. The database opens on that
 * thread at the first search, and the destructor closes it there before stopping the thread.
 */
#include "core/storage/chat_search_reader.h"

#include "core/storage/storage_log.h"
#include "core/utils/background.h"
#include "core/utils/logger.h"

#include <QPromise>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>
#include <stdexcept>

namespace corvanell {

namespace {
const AppLogger chatSearchReaderLog(lcStorage, "ChatDB");
} // namespace

struct ChatSearchReader::Connection {
    QString path;
    std::shared_ptr<const std::atomic<bool>> indexed;
    // Qt keeps connections in a process-wide registry by name, so the random part keeps two
    // readers from replacing each other's connection.
    QString name = QStringLiteral("corvanell.chat.search.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool opened = false;
    std::atomic<int> runs{0};

    void open() {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
        // Stays false when opening throws, so the next search tries again.
        opened = true;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA query_only = 1"))) throw std::runtime_error(q.lastError().text().toStdString());
    }

    QList<ChatSearchHit> search(const QString &trimmed) {
        // Counted before the attempt, so a failed search counts too.
        ++runs;
        try {
            if (!opened) open();
            return searchChatMessages(QSqlDatabase::database(name, false), trimmed, indexed && indexed->load());
        } catch (const std::exception &e) {
            chatSearchReaderLog.error(QStringLiteral("searchMessages failed"), e);
        }
        return {};
    }

    void close() {
        // True when no search ever ran, as nothing was registered then.
        if (!QSqlDatabase::contains(name)) return;
        {
            // The inner scope destroys this handle before removeDatabase, which needs the
            // connection to be out of use.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        opened = false;
    }
};

ChatSearchReader::ChatSearchReader(QString filePath, std::shared_ptr<const std::atomic<bool>> indexed)
    : m_worker(new QObject), m_connection(std::make_shared<Connection>()) {
    m_connection->path = std::move(filePath);
    m_connection->indexed = std::move(indexed);
    m_thread.setObjectName(QStringLiteral("chat-search"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ChatSearchReader::~ChatSearchReader() {
    // Searches already queued run first (their callers get their hits).
    QMetaObject::invokeMethod(m_worker, [connection = m_connection] { connection->close(); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Safe to delete from here only because wait() has seen the thread end.
    delete m_worker;
}

int ChatSearchReader::searchesRun() const { return m_connection->runs.load(); }

QCoro::Task<QList<ChatSearchHit>> ChatSearchReader::search(QString trimmedQuery) {
    // Shared because QPromise can't be copied, while the queued lambda may be.
    auto promise = std::make_shared<QPromise<QList<ChatSearchHit>>>();
    QFuture<QList<ChatSearchHit>> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        m_worker,
        [promise, connection = m_connection, trimmedQuery] {
            promise->addResult(connection->search(trimmedQuery));
            promise->finish();
        },
        Qt::QueuedConnection);
    QList<ChatSearchHit> hits = co_await awaitFuture(std::move(future));
    co_return hits;
}

} // namespace corvanell
