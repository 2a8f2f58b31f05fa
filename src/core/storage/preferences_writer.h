#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

namespace corvanell {

// The preferences store's writes that nobody waits for: texts under keys,
// written to the file by a thread of its own over a connection of its own,
// so the thread that hands them over never waits on the disk. Values of one
// key handed over in a row are written once, the newest. The thread starts
// with the first value handed over.
//
// Every value handed over is in the file once `flush` returns, once the
// writer is destroyed, once another store over the same file flushes the
// file (`flushFile`, which a store's `initialize` calls) and before the
// application object is gone (a post routine flushes every writer).
class PreferencesWriter {
public:
    explicit PreferencesWriter(QString filePath);
    // Writes what was handed over, then stops the thread.
    ~PreferencesWriter();
    PreferencesWriter(const PreferencesWriter &) = delete;
    PreferencesWriter &operator=(const PreferencesWriter &) = delete;

    // Hands `text` over, to be stored under `key` as text.
    void put(const QString &key, QString text);
    // Before the caller writes `key` itself: drops the value of `key` still
    // waiting and waits for one being written now, so that neither lands
    // after the caller's write.
    void settle(const QString &key);
    // Waits until every value handed over is written (or failed, logged).
    void flush();
    // For the store's own writes on the caller's thread: while held, the
    // writer does not write. Two connections writing at once would make one
    // of them wait on SQLite's busy handler, which sleeps in steps of up to
    // tens of milliseconds; this lock hands over as soon as the writer's
    // transaction ends.
    [[nodiscard]] std::unique_lock<std::mutex> holdFile();

    // Flushes every writer of the file at `filePath` in this process.
    static void flushFile(const QString &filePath);

private:
    void run();

    const QString m_path;
    std::mutex m_mutex;
    std::mutex m_fileMutex;  // held by whoever writes the file through this store
    std::condition_variable m_changed;
    QHash<QString, QString> m_waiting;  // key -> newest text
    QStringList m_order;                // keys waiting, in the order first handed over
    QStringList m_writing;              // keys of the batch being written now
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace corvanell
