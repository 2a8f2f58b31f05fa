#pragma once

#include "core/utils/background.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>

class QSqlQuery;

namespace corvanell {

// Append-only logs of records (one JSON text per row, in the order written)
// in tables of the chat database file. They are one user's data: the chat
// database's user-switch wipe empties them.
//
// Every read and write runs on a thread of the log's own, over a connection
// of its own, one piece of work at a time in the order asked, so the caller's
// thread never waits on the disk and a later write never overtakes an
// earlier one. WAL lets the chat database's other connections work meanwhile.
class RecordLog {
public:
    // The tables a log may use, created (when missing) by every connection
    // that opens the file, the chat database's included.
    static const QStringList &tables();
    // Creates the log tables that are missing. Throws on a database failure.
    static void createTables(QSqlQuery &query);
    // Empties every log table (inside the caller's transaction). Throws.
    static void deleteAll(QSqlQuery &query);

    explicit RecordLog(QString filePath);
    // Lets the work already asked for finish, then closes the connection.
    ~RecordLog();
    RecordLog(const RecordLog &) = delete;
    RecordLog &operator=(const RecordLog &) = delete;

    // Runs `work(db)` on the log's thread with its open connection (opened,
    // and the tables made, by the first piece of work) and resumes the caller
    // on its own thread with the value, or rethrows what the work (or the
    // opening) threw. The work must own what it reads: capture by value.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, QSqlDatabase &>> run(Work work) {
        using T = std::invoke_result_t<Work, QSqlDatabase &>;
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        post([promise, work = std::move(work)](QSqlDatabase &db) mutable {
            try {
                promise->addResult(work(db));
            } catch (...) {  // handed to the awaiting caller
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        T result = co_await awaitFuture(std::move(future));
        co_return result;
    }

    // Runs `work(db)` on the log's thread, in order with the rest, without
    // waiting for it: what it throws is logged. Work queued before the log
    // is destroyed still runs, unless a wipe came between (below).
    void write(std::function<void(QSqlDatabase &)> work);

    // Called by a wipe before it empties the tables: every `write` handed to
    // any log before this call and not yet run is dropped; one running now
    // finishes first. So a user's records still queued when the next user's
    // sign-in wipes the file never land after the wipe. (The app keeps one
    // such file; the cut applies to every log in the process.)
    static void dropQueuedWrites();

    // For use inside `run` and `write`. Each throws on a database failure.
    //
    // Appends `records` to `table` in order, in one transaction; then, when
    // `keepNewest` > 0, deletes all but the newest `keepNewest` rows.
    static void append(QSqlDatabase &db, const QString &table, const QList<QByteArray> &records,
                       qsizetype keepNewest = 0);
    // Every record of `table`, oldest first (only the newest `newest` when > 0).
    static QList<QByteArray> read(QSqlDatabase &db, const QString &table, qsizetype newest = 0);
    // Moves a list kept elsewhere (a JSON array's text) into `table` once:
    // its elements are appended, in order, in the same transaction that
    // notes `source` as imported, so an import that is repeated (a restart
    // before the old copy was removed) adds nothing. Gives whether the text
    // was imported now. Elements that are not objects are skipped.
    static bool importOnce(QSqlDatabase &db, const QString &table, const QString &source, const QString &jsonArrayText);

    // The log's thread (tests).
    const QThread *thread() const { return &m_thread; }

    struct Connection;

private:
    void post(std::function<void(QSqlDatabase &)> work);

    // A thread of its own, not the shared pool: the SQLite connection must
    // stay on the thread that opened it, and writes keep their order.
    QThread m_thread;
    QObject *m_worker = nullptr;  // lives on m_thread
    std::shared_ptr<Connection> m_connection;  // used on m_thread only
};

} // namespace corvanell
