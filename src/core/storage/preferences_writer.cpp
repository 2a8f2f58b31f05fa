/*
 * Writes preference texts on a background thread, in batches. Callers leave the newest text per
 * key under m_mutex, and the first one starts the thread. The thread takes everything waiting as
 * one batch, writes it in one transaction under m_fileMutex, then wakes whoever waits in flush or
 * settle. One condition variable serves the thread and those callers, so changes are announced
 * with notify_all. A process-wide registry finds the writers of a file.
 */
#include "core/storage/preferences_writer.h"

#include "core/storage/sql_query.h"
#include "core/storage/sql_transaction.h"
#include "core/storage/storage_log.h"
#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QMultiHash>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <exception>
#include <stdexcept>

namespace corvanell {

namespace {
const AppLogger preferencesWriterLog(lcStorage, "PreferencesWriter");

// Every live writer by its file, so that a store opening a file first finds
// what other stores still have to write to it.
struct WriterRegistry {
    // Held throughout the flushes below, so a writer cannot finish its destructor while another
    // thread is flushing it.
    std::mutex mutex;
    QMultiHash<QString, PreferencesWriter *> writers;
};
WriterRegistry &writerRegistry() {
    static WriterRegistry r;
    return r;
}

QString writerFileKey(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

void flushEveryWriter() {
    WriterRegistry &r = writerRegistry();
    const std::lock_guard lock(r.mutex);
    for (PreferencesWriter *writer : std::as_const(r.writers)) writer->flush();
}

} // namespace

PreferencesWriter::PreferencesWriter(QString filePath) : m_path(std::move(filePath)) {
    // The application object's destructor writes what is still waiting,
    // while Qt and its SQL driver are up.
    static std::once_flag postRoutine;
    // Registered once per process, however many writers are made, as the routine walks the whole
    // registry.
    std::call_once(postRoutine, [] { qAddPostRoutine(flushEveryWriter); });
    WriterRegistry &r = writerRegistry();
    const std::lock_guard lock(r.mutex);
    r.writers.insert(writerFileKey(m_path), this);
}

PreferencesWriter::~PreferencesWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The loop ends only when stopping is set and no key waits, so this wait covers the remaining
    // writes. The registry entry goes afterwards: until then flushFile can still find this writer
    // and wait for it.
    if (m_thread) m_thread->wait();
    WriterRegistry &r = writerRegistry();
    const std::lock_guard lock(r.mutex);
    r.writers.remove(writerFileKey(m_path), this);
}

void PreferencesWriter::put(const QString &key, QString text) {
    {
        const std::lock_guard lock(m_mutex);
        // m_order and m_waiting hold the same keys, each once. Putting a=1, b=2, a=3 leaves the
        // order a, b with a=3. A key in the batch being written may also be waiting again with a
        // newer text.
        if (!m_waiting.contains(key)) m_order.append(key);
        m_waiting.insert(key, std::move(text));
        if (!m_thread) {
            m_thread.reset(QThread::create([this] { run(); }));
            m_thread->setObjectName(QStringLiteral("corvanell-preferences-writer"));
            m_thread->start();
        }
    }
    m_changed.notify_all();
}

void PreferencesWriter::settle(const QString &key) {
    std::unique_lock lock(m_mutex);
    if (m_waiting.remove(key)) m_order.removeOne(key);
    m_changed.wait(lock, [&] { return !m_writing.contains(key); });
}

void PreferencesWriter::flush() {
    std::unique_lock lock(m_mutex);
    // Both lists have to be empty: a batch already taken has left m_order but may not be in the
    // file yet.
    m_changed.wait(lock, [&] { return m_order.isEmpty() && m_writing.isEmpty(); });
}

std::unique_lock<std::mutex> PreferencesWriter::holdFile() { return std::unique_lock(m_fileMutex); }

void PreferencesWriter::flushFile(const QString &filePath) {
    WriterRegistry &r = writerRegistry();
    const std::lock_guard lock(r.mutex);
    const QList<PreferencesWriter *> writers = r.writers.values(writerFileKey(filePath));
    for (PreferencesWriter *writer : writers) writer->flush();
}

void PreferencesWriter::run() {
    const QString name =
        QStringLiteral("corvanell.prefs.writer.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // Made inside run because the connection has to be created and used on the writer's own
        // thread.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        bool open = db.open();
        if (open) {
            try {
                QSqlQuery q(db);
                sql_query::exec(q, QStringLiteral("PRAGMA synchronous=NORMAL"));
                // As the store's own connection: a replaced value is overwritten on the disk.
                sql_query::exec(q, QStringLiteral("PRAGMA secure_delete=ON"));
            } catch (const std::exception &e) {
                preferencesWriterLog.error(QStringLiteral("Failed to set up the preferences writer"), e);
                open = false;
            }
        } else {
            preferencesWriterLog.error(QStringLiteral("Failed to open the preferences file for writing"),
                                       db.lastError().text());
        }
        // The loop runs even when opening failed: batches are then taken and dropped, so flush,
        // settle and the destructor still return.
        for (;;) {
            QList<QPair<QString, QString>> batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stopping || !m_order.isEmpty(); });
                if (m_order.isEmpty()) break;  // stopping, and nothing is left to write
                for (const QString &key : std::as_const(m_order)) batch.append({key, m_waiting.take(key)});
                // Done under the same lock that emptied m_waiting, so flush and settle see a key
                // as waiting or as being written, with no gap between.
                m_writing = std::exchange(m_order, {});
            }
            if (open) {
                // m_mutex is free by now, so put does not wait for the disk.
                const std::lock_guard file(m_fileMutex);
                try {
                    inTransaction(db, [&] {
                        QSqlQuery q(db);
                        if (!q.prepare(QStringLiteral(
                                "INSERT OR REPLACE INTO preferences (key, kind, value) VALUES (?, 'text', ?)")))
                            sql_query::fail(q);
                        for (const auto &[key, text] : std::as_const(batch)) {
                            q.bindValue(0, key);
                            q.bindValue(1, text);
                            sql_query::exec(q);
                        }
                    });
                } catch (const std::exception &e) {  // the values stay in memory: a key's next save writes it again
                    preferencesWriterLog.error(QStringLiteral("Failed to store ") + QString::number(batch.size()) +
                                                   QStringLiteral(" value(s)"),
                                               e);
                }
            }
            {
                const std::lock_guard lock(m_mutex);
                // Cleared after a failed batch as well, or flush and settle would keep waiting.
                m_writing.clear();
            }
            m_changed.notify_all();
        }
        db.close();
    }
    // Outside the block, since db must be destroyed before its connection is removed.
    QSqlDatabase::removeDatabase(name);
}

} // namespace corvanell
