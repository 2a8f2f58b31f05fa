#include "core/utils/keyed_serial_queue.h"

#include "core/utils/detach.h"

namespace corvanell {

void KeyedSerialQueue::enqueue(const QString &key, Job job) {
    QList<Job> &jobs = (*m_queue)[key];
    const bool idle = jobs.isEmpty();
    jobs.append(std::move(job));
    if (idle) detach(drain(m_queue, key, m_tag), m_tag);
}

int KeyedSerialQueue::pending() const {
    int n = 0;
    for (const auto &jobs : *m_queue) n += int(jobs.size());
    return n;
}

QCoro::Task<> KeyedSerialQueue::drain(std::shared_ptr<Queue> queue, QString key, const char *tag) {
    // The running job stays first until it ends, so a job queued meanwhile
    // waits behind it rather than starting a drain of its own.
    for (;;) {
        const auto it = queue->constFind(key);
        if (it == queue->cend() || it->isEmpty()) {
            queue->remove(key);
            co_return;
        }
        const Job job = it->first();
        try {
            co_await job();
        } catch (...) {  // one job's failure must not stall the jobs behind it
            AppLogger(tag).error(QStringLiteral("queued job failed"), currentExceptionText());
        }
        (*queue)[key].removeFirst();
    }
}

} // namespace corvanell
