#pragma once

#include "core/storage/chat_database.h"

#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The chat database's searches, on a thread of their own over a second
// connection to the same file (WAL lets it read while the main connection
// writes). The connection opens at the first search, query-only. Searches run
// one at a time in the order asked; the caller's thread only waits.
class ChatSearchReader {
public:
    // `indexed`: whether the file's search index is complete, read at each search.
    ChatSearchReader(QString filePath, std::shared_ptr<const std::atomic<bool>> indexed);
    // Lets the search under way finish, then closes the connection on its thread.
    ~ChatSearchReader();
    ChatSearchReader(const ChatSearchReader &) = delete;
    ChatSearchReader &operator=(const ChatSearchReader &) = delete;

    // `trimmedQuery` not empty. Failures are logged and give no hits.
    QCoro::Task<QList<ChatSearchHit>> search(QString trimmedQuery);

    // How many searches have run on the reader's thread (tests).
    int searchesRun() const;
    // The reader's thread (tests).
    const QThread *thread() const { return &m_thread; }

    struct Connection;

private:
    // A thread of its own, not the shared pool: the SQLite connection (and
    // the worker object) must stay on the thread that opened it.
    QThread m_thread;
    QObject *m_worker = nullptr;  // lives on m_thread
    std::shared_ptr<Connection> m_connection;  // used on m_thread only
};

} // namespace corvanell
