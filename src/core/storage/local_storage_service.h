#pragma once

#include "core/di/container.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class PreferencesWriter;

// The key/value preferences store: texts and booleans under string keys, kept
// in one SQLite table ("preferences.db" in the app data folder). Everything is
// read into memory by `initialize`, so reads answer at once; writes go through
// to the file before they complete. Every operation but `initialize` needs
// `initialize` to have completed (std::logic_error otherwise).
class LocalStorageService {
public:
    // `filePath` empty: "preferences.db" under the app data location.
    explicit LocalStorageService(QString filePath = {});
    ~LocalStorageService();
    LocalStorageService(const LocalStorageService &) = delete;
    LocalStorageService &operator=(const LocalStorageService &) = delete;

    // Opens the file (creating it) and loads every value. A second call throws
    // std::logic_error; a file that cannot be opened throws std::runtime_error.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_open; }

    // Loads the SQLite driver (its plugin and library) without opening
    // anything, so that a later `initialize` opens the file at once. For
    // time the UI thread would otherwise spend waiting.
    static void loadDriver();

    std::optional<QString> getString(const QString &key) const;
    // Completes with whether the value was stored.
    QCoro::Task<bool> setString(QString key, QString value);
    // Holds `value` under `key` at once (every read gives it from now on) and
    // writes it to the file on a thread of the store's own, without waiting:
    // for a value saved again at each thing a user does often, whose write
    // must not hold up the screen. Of values handed over for one key in a
    // row, the newest is written. A later setString, setBool or remove of the
    // key is never overtaken by it. What is handed over is in the file once
    // `flush` returns, once the store is destroyed, before another store over
    // the same file has initialized, and before the application object is
    // gone. A failed write is logged; the value stays in memory.
    void setStringInBackground(QString key, QString value);
    // Waits until every value handed to setStringInBackground is in the file.
    void flush();

    // A key holding text reads as absent here, and a boolean key as absent
    // through getString.
    std::optional<bool> getBool(const QString &key) const;
    QCoro::Task<bool> setBool(QString key, bool value);

    // Removing a missing key succeeds.
    QCoro::Task<bool> remove(QString key);

    // Every key held, sorted.
    QStringList keys() const;
    // Empties the file's journal, so removed values are gone from the disk.
    void truncateJournal();

    QString filePath() const { return m_path; }

private:
    struct Value {
        bool isBool = false;
        QString text;
        bool flag = false;
    };
    void requireOpen(const char *operation) const;
    bool writeRow(const QString &key, const Value &value);

    QString m_path;
    QString m_connection;
    bool m_open = false;
    QHash<QString, Value> m_values;
    std::unique_ptr<PreferencesWriter> m_writer;  // made by the first setStringInBackground
};

inline const Provider<LocalStorageService> localStorageProvider{"localStorage", [](Ref &) {
    return std::make_unique<LocalStorageService>();
}};

} // namespace corvanell
