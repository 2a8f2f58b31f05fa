#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

// Background jobs run one at a time per key, in the order they were queued;
// jobs of different keys run side by side, and nobody waits for any of them.
// For writes that travel as separate requests and must not overtake each
// other at the far end (an upload, then the delete of the same row).
//
// A job is a function that starts a coroutine. Pass what the coroutine needs
// as its arguments (copied into its frame), never as a lambda's captures: a
// capturing lambda coroutine reads its captures from a closure that is gone
// after its first suspension.
class KeyedSerialQueue {
public:
    using Job = std::function<QCoro::Task<>()>;

    // `tag` names the queue in the log line of a job that throws.
    explicit KeyedSerialQueue(const char *tag) : m_tag(tag) {}

    void enqueue(const QString &key, Job job);
    // Jobs queued and not yet finished, over every key.
    int pending() const;

private:
    using Queue = QHash<QString, QList<Job>>;
    static QCoro::Task<> drain(std::shared_ptr<Queue> queue, QString key, const char *tag);

    const char *m_tag;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

} // namespace corvanell
