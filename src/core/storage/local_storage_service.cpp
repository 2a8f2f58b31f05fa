/*
 * Keeps preferences in a memory map backed by one SQLite table. Initializing reads every row into
 * the map, and later reads touch only the map. Direct writes run SQL on the caller's thread and
 * change the map once the row is stored; background writes change the map first and pass the text
 * to a PreferencesWriter, which has its own connection. A Qt SQL connection belongs to the thread
 * that made it, so whatever runs SQL here needs the thread that ran initialize.
 */
#include "core/storage/local_storage_service.h"

#include "core/storage/preferences_writer.h"
#include "core/storage/sqlite_journal.h"
#include "core/storage/storage_log.h"
#include "core/storage/stored_keys.h"

#include "core/storage/private_files.h"
#include "core/utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>

namespace corvanell {

namespace {
const AppLogger localStorageServiceLog(lcStorage, "LocalStorage");

// These words are stored in the kind column of existing files. PreferencesWriter spells 'text' out
// in its own INSERT, so a change here must be made there too.
const QString kKindText = QStringLiteral("text");
const QString kKindBool = QStringLiteral("bool");

QString defaultPreferencesPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("preferences.db"));
}

void execOrThrow(QSqlQuery &q, const QString &sql) {
    if (!q.exec(sql)) throw std::runtime_error(q.lastError().text().toStdString());
}
} // namespace

// Connection names are shared by the whole process, and adding a name again replaces the earlier
// connection, so a UUID keeps two stores over one file apart.
LocalStorageService::LocalStorageService(QString filePath)
    : m_path(filePath.isEmpty() ? defaultPreferencesPath() : std::move(filePath)),
      m_connection(QStringLiteral("corvanell.prefs.") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

LocalStorageService::~LocalStorageService() {
    // What was handed to the writer lands before the connection closes.
    m_writer.reset();
    if (QSqlDatabase::contains(m_connection)) {
        {
            // The inner block ends this handle before removeDatabase, which expects no use of the
            // connection to remain. Passing false fetches the connection without opening it.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

void LocalStorageService::requireOpen(const char *operation) const {
    if (!m_open)
        throw std::logic_error(std::string("LocalStorageService.") + operation + " used before initialize");
}

void LocalStorageService::loadDriver() {
    // Adding a connection makes Qt load the driver plugin, while no file is named or opened. The
    // temporary handle dies at its closing brace, before the name is removed.
    const QString name = QStringLiteral("corvanell-driver-load");
    { QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name); }
    QSqlDatabase::removeDatabase(name);
}

QCoro::Task<> LocalStorageService::initialize() {
    if (m_open || QSqlDatabase::contains(m_connection))
        throw std::logic_error("LocalStorageService is already initialized");
    makePrivateFolder(QFileInfo(m_path).absolutePath());
    preparePrivateDatabaseFile(m_path);
    // An earlier store over this file (a restart in the same process) may
    // still be writing what it was handed: this one reads it all.
    PreferencesWriter::flushFile(m_path);
    // Rows gather in a local map, so m_values and m_open change only after the whole load has
    // succeeded.
    QHash<QString, Value> values;
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());

        QSqlQuery q(db);
        q.setForwardOnly(true);
        // WAL mode is recorded in the file, so the writer's connection finds it there; synchronous
        // and secure_delete hold per connection, and the writer sets them again.
        execOrThrow(q, QStringLiteral("PRAGMA journal_mode=WAL"));
        execOrThrow(q, QStringLiteral("PRAGMA synchronous=NORMAL"));
        // A removed value (a user's data at a switch) is overwritten, not
        // left in a free page.
        execOrThrow(q, QStringLiteral("PRAGMA secure_delete=ON"));
        execOrThrow(q, QStringLiteral("CREATE TABLE IF NOT EXISTS preferences ("
                                      "key TEXT PRIMARY KEY, kind TEXT NOT NULL, value TEXT)"));
        execOrThrow(q, QStringLiteral("SELECT key, kind, value FROM preferences"));
        while (q.next()) {
            Value v;
            // A row of kind bool loads as true for the value 1 and as false for any other. Every
            // other kind loads as text.
            v.isBool = q.value(1).toString() == kKindBool;
            if (v.isBool) {
                v.flag = q.value(2).toString() == QLatin1String("1");
            } else {
                v.text = q.value(2).toString();
            }
            values.insert(q.value(0).toString(), std::move(v));
        }
    } catch (...) {  // cleaned up, then rethrown
        // Leave nothing behind, so that a later call may try again.
        {
            // The handles of the try block are already destroyed here, so the connection can be
            // removed once this one is gone too.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
        throw;
    }
    m_values = std::move(values);
    m_open = true;
    localStorageServiceLog.info(QStringLiteral("Local storage initialized"));
    co_return;
}

bool LocalStorageService::writeRow(const QString &key, const Value &value) {
    std::unique_lock<std::mutex> file;
    // Settling comes before taking the file lock: settle may wait for a batch that itself needs
    // the lock, so the other order could block both threads for good. Without a writer the lock
    // stays empty, as this store then has no second connection.
    if (m_writer) {
        m_writer->settle(key);
        file = m_writer->holdFile();
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO preferences (key, kind, value) VALUES (?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value.isBool ? kKindBool : kKindText);
    q.addBindValue(value.isBool ? (value.flag ? QStringLiteral("1") : QStringLiteral("0")) : value.text);
    if (!q.exec()) {
        localStorageServiceLog.error(QStringLiteral("Failed to store ") + key, q.lastError().text());
        return false;
    }
    // The map follows the file: after a failed write, reads still give what the map held before.
    m_values.insert(key, value);
    return true;
}

std::optional<QString> LocalStorageService::getString(const QString &key) const {
    requireOpen("getString");
    checkUserKeyRead(key);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->isBool) return std::nullopt;
    return it->text;
}

QCoro::Task<bool> LocalStorageService::setString(QString key, QString value) {
    requireOpen("setString");
    Value v;
    v.text = std::move(value);
    co_return writeRow(key, v);
}

void LocalStorageService::setStringInBackground(QString key, QString value) {
    requireOpen("setStringInBackground");
    if (!m_writer) m_writer = std::make_unique<PreferencesWriter>(m_path);
    Value v;
    v.text = value;
    m_values.insert(key, std::move(v));
    m_writer->put(key, std::move(value));
}

void LocalStorageService::flush() {
    if (m_writer) m_writer->flush();
}

std::optional<bool> LocalStorageService::getBool(const QString &key) const {
    requireOpen("getBool");
    checkUserKeyRead(key);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || !it->isBool) return std::nullopt;
    return it->flag;
}

QCoro::Task<bool> LocalStorageService::setBool(QString key, bool value) {
    requireOpen("setBool");
    Value v;
    v.isBool = true;
    v.flag = value;
    co_return writeRow(key, v);
}

QCoro::Task<bool> LocalStorageService::remove(QString key) {
    requireOpen("remove");
    // Same order as in writeRow. Were the key's waiting text not dropped first, the writer could
    // insert the row again after this delete.
    std::unique_lock<std::mutex> file;
    if (m_writer) {
        m_writer->settle(key);
        file = m_writer->holdFile();
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec()) {
        localStorageServiceLog.error(QStringLiteral("Failed to remove ") + key, q.lastError().text());
        co_return false;
    }
    m_values.remove(key);
    co_return true;
}

QStringList LocalStorageService::keys() const {
    requireOpen("keys");
    QStringList out = m_values.keys();
    out.sort();
    return out;
}

void LocalStorageService::truncateJournal() {
    requireOpen("truncateJournal");
    // Waiting texts go to the file first; the lock then keeps the writer off the file while the
    // journal is emptied.
    flush();
    std::unique_lock<std::mutex> file;
    if (m_writer) file = m_writer->holdFile();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The qualifier is needed: inside the class, the plain name finds this member, not the free
    // function.
    corvanell::truncateJournal(q, localStorageServiceLog, "preferences");
}

} // namespace corvanell
